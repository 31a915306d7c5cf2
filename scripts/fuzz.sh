#!/bin/bash
# Builds the libFuzzer targets and runs each for a bounded time (default 60 s)
# on a scratch copy of its seed corpus, so fuzz/corpus/ stays as committed.
# Exits non-zero when any target finds a crash; the input it found is left
# in build/fuzz/runs/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
seconds=${1:-60}

# clang and its libFuzzer runtime come on top of what the other builds need;
# the runtime's package is named after the release's clang (14 on Debian 12,
# 19 on Debian 13).
scripts/install-deps.sh clang
scripts/install-deps.sh "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

cmake --preset fuzz
cmake --build --preset fuzz

failed=()
for target in path_join_fuzzer trim_and_valid_id_fuzzer command_line_fuzzer; do
  run=build/fuzz/runs/$target
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp fuzz/corpus/$target/* "$run/corpus/"
  echo "== $target: $seconds s"
  if ! build/fuzz/$target -max_total_time="$seconds" -dict=fuzz/$target.dict \
      -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$run/log"
  fi
  # The run count and the coverage reached, for the record.
  grep -E '^Done [0-9]+ runs' "$run/log" || true
  grep -E '^#[0-9]+.*cov:' "$run/log" | tail -n 1 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]} (inputs in build/fuzz/runs/)"
  exit 1
fi
echo "No crash in any target."
