#!/bin/bash
# run_kit.sh's verdict on what run-tests.cmd printed and its exit status,
# with a stand-in for the Wine runner that prints a given output: a clean
# count passes; a count that disagrees with the status, no count, or a line
# an administrator should not see fails, and that line is shown as it was
# printed, backslashes and all.
# Usage: run_kit_test.sh RUN_KIT CMAKE SCRATCH
set -euo pipefail
run_kit=$1
cmake=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/kit"
trap 'rm -rf "$scratch"' EXIT
echo "@echo off" >"$scratch/kit/run-tests.cmd"
(cd "$scratch" && "$cmake" -E tar cf kit.zip --format=zip kit)
# The stand-in runner: prints $KIT_OUTPUT with CR LF, as cmd does, and exits
# with $KIT_STATUS.
cat >"$scratch/wine-run" <<'STAND_IN'
#!/bin/sh
printf '%s\n' "$KIT_OUTPUT" | sed 's/$/\r/'
exit "$KIT_STATUS"
STAND_IN
chmod +x "$scratch/wine-run"

failures=0
# what | run-tests.cmd's last line | its exit status | run_kit.sh's status |
# what run_kit.sh's output must hold after run-tests.cmd's
while IFS='|' read -r what last status expected says; do
  output=0
  KIT_OUTPUT="==== e2e_tests.exe
$last" KIT_STATUS=$status "$run_kit" "$cmake" "$scratch/wine-run" "$scratch/kit.zip" kit \
    "$scratch/run" /nowhere/source /nowhere/build >"$scratch/out" 2>&1 || output=$?
  if [ "$output" -ne "$expected" ]; then
    echo "$what: exit status $output, not $expected: $(cat "$scratch/out")"
    failures=$((failures + 1))
  elif [ -n "$says" ] && ! tail -n +3 "$scratch/out" | grep -q -F -- "$says"; then
    echo "$what: does not say \"$says\": $(cat "$scratch/out")"
    failures=$((failures + 1))
  fi
done <<'CASES'
all passed|56 passed, 0 failed, 11 skipped|0|0|
one failed|56 passed, 1 failed, 11 skipped|1|1|
a failure counted, status 0|56 passed, 1 failed, 11 skipped|0|1|exited with 0 after counting 1 failed
no failure counted, status 1|56 passed, 0 failed, 11 skipped|1|1|exited with 1 after counting 0 failed
no count|e2e_tests.exe ended with status 3|1|1|did not end with its count
cmd's syntax error, shown as printed|C:\windows\System32\find.exe: Syntax error|0|1|2:C:\windows\System32\find.exe: Syntax error
CASES
[ "$failures" -eq 0 ]
