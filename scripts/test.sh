#!/bin/bash
# Builds and runs every test: the portable logic natively under AddressSanitizer
# and UndefinedBehaviorSanitizer, then everything cross-built for Windows under
# Wine, where each test program gets a Wine prefix of its own. The two run
# whatever happens to the other; each stops at its first failed step. Ends
# with one line: every check passed, or the steps and tests that failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
# The same on any machine, whatever locale the caller has (or none): Wine
# needs a UTF-8 one for file names outside ASCII.
export LC_ALL=C.UTF-8

failed=()
powershell_note=
step() {
  local name=$1
  shift
  echo "== $name"
  "$@" && return 0
  failed+=("$name")
  return 1
}

# CTest's tests, with the names of those that failed.
test_step() {
  local name=$1 preset=$2 status=0
  echo "== $name"
  ctest --preset "$preset" || status=$?
  [ "$status" -ne 0 ] || return 0
  local names
  names=$(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
    paste -sd, - | sed 's/,/, /g')
  failed+=("$name${names:+ ($names)}")
  return 1
}

verdict() {
  if [ ${#failed[@]} -gt 0 ]; then
    printf -v list '%s; ' "${failed[@]}"
    echo "scripts/test.sh: FAILED: ${list%; }.$powershell_note"
    exit 1
  fi
  echo "scripts/test.sh: every check passed.$powershell_note"
}

step "install what is missing" scripts/install-deps.sh || verdict
# PowerShell 7 for the PowerShell scripts' tests, where the .NET SDK is;
# without it those tests are skipped, and the last line says so.
echo "== install PowerShell"
status=0
scripts/install-powershell.sh build/powershell-7.6.9 || status=$?
case $status in
  0) ;;
  3) powershell_note=" The PowerShell scripts' tests were skipped: there is no .NET SDK (dotnet) to install PowerShell 7.6.9 with." ;;
  *) failed+=("install PowerShell") ;;
esac
step "configure native" cmake --preset native &&
  step "build native" cmake --build --preset native &&
  test_step "test native" native
step "configure windows" cmake --preset windows &&
  step "build windows" cmake --build --preset windows &&
  test_step "test windows under Wine" windows
verdict
