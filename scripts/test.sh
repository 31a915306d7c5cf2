#!/bin/bash
# Builds and runs every test: the portable logic natively under AddressSanitizer
# and UndefinedBehaviorSanitizer, then everything cross-built for Windows under
# Wine, where each test program gets a Wine prefix of its own. Ends with one
# line: every check passed, or the step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The same on any machine, whatever locale the caller has (or none): Wine
# needs a UTF-8 one for file names outside ASCII.
export LC_ALL=C.UTF-8

step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "scripts/test.sh: FAILED at step \"$name\"."
    exit 1
  fi
}

step "install what is missing" scripts/install-deps.sh
step "configure native" cmake --preset native
step "build native" cmake --build --preset native
step "test native" ctest --preset native
step "configure windows" cmake --preset windows
step "build windows" cmake --build --preset windows
step "test windows under Wine" ctest --preset windows
echo "scripts/test.sh: every check passed."
