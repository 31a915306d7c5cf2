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
  [ "$preset" != windows ] || check_retries "$status"
  [ "$status" -ne 0 ] || return 0
  local names
  names=$(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
    paste -sd, - | sed 's/,/, /g')
  failed+=("$name${names:+ ($names)}")
  return 1
}

# The `windows` preset runs a failed test once more, for Wine's known
# start-up failures (cmake/wine-start-failures.sh). Each test that passed
# only on its retry is named on the last line, with the failure of its first
# try (whose output CTest showed above); one whose first try failed in any
# other way has failed.
retried=()
check_retries() {
  local status=$1 temporary=build/windows/Testing/Temporary lines test cause
  if ! lines=$(cmake/wine-start-failures.sh "$temporary/LastTest.log"); then
    failed+=("reading the Windows tests' retries from CTest's log")
    return
  fi
  while IFS=$'\t' read -r test cause; do
    [ -n "$test" ] || continue
    # Failed both times: named with the failed tests. (CTest leaves the list
    # of a past run's failures when none fails.)
    if [ "$status" -ne 0 ] && cut -d: -f2- "$temporary/LastTestsFailed.log" 2>/dev/null | grep -qxF -- "$test"; then
      continue
    fi
    if [ -n "$cause" ]; then
      retried+=("$test ($cause)")
    else
      failed+=("$test (passed only on a retry, after a failure that is not one of Wine's start-up failures)")
    fi
  done <<<"$lines"
}

verdict() {
  local note=$powershell_note
  if [ ${#retried[@]} -gt 0 ]; then
    printf -v note '%s, ' "${retried[@]}"
    note="$powershell_note Passed only on a retry: ${note%, }."
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    printf -v list '%s; ' "${failed[@]}"
    echo "scripts/test.sh: FAILED: ${list%; }.$note"
    exit 1
  fi
  echo "scripts/test.sh: every check passed.$note"
}

step "install what is missing" scripts/install-deps.sh || verdict
# PowerShell 7 for the PowerShell scripts' tests, where the .NET SDK is;
# without it those tests are skipped, and the last line says so.
echo "== install PowerShell"
scripts/install-powershell.sh build/powershell-7.6.9 || {
  [ $? -eq 3 ] || failed+=("install PowerShell")
  powershell_note=" The PowerShell scripts' tests were skipped: there is no .NET SDK (dotnet) to install PowerShell 7.6.9 with."
}
step "configure native" cmake --preset native &&
  step "build native" cmake --build --preset native &&
  test_step "test native" native
step "configure windows" cmake --preset windows &&
  step "build windows" cmake --build --preset windows &&
  test_step "test windows under Wine" windows
verdict
