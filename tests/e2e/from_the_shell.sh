#!/bin/bash
# The program started from a shell, as a script or an administrator would:
# its standard output redirected to a file, and on a console (a
# pseudo-terminal, where the line goes through WriteConsoleW). Every run has
# arguments, which must change nothing; stderr must stay empty and the exit
# status must be 0.
# Usage: from_the_shell.sh WINE_RUNNER REPORTER_EXE INSTALLED_BASE
# INSTALLED_BASE holds RustDesk\RustDesk.exe, the stand-in for the application.
set -uo pipefail
runner=$1
reporter=$2
installed=$3
scratch=$(mktemp -d)
# One Wine prefix for all the runs, stopped and removed at the end; by
# --boot's watcher should this script be killed (a CTest time-out).
export WINEPREFIX=$scratch/prefix
trap '"$runner" --stop-server; rm -rf "$scratch"' EXIT
"$runner" --boot "$scratch" "making the Wine prefix for the runs from the shell" || exit 1

windowsPath() { printf 'Z:%s' "$1" | tr / '\\'; }
# Wine sets ProgramFiles in every program it starts from Linux, so cmd sets
# it, and takes out ProgramW6432, which Wine would copy over it.
installedCommand="set ProgramW6432=&& set ProgramFiles=$(windowsPath "$installed")&& $(windowsPath "$reporter") --get-id"
# The stand-in prints this, with a CR LF after it.
export FAKE_RUSTDESK_STDOUT=3132333435363738390d0a

failed=0
fail() { echo "$1"; failed=1; }

# $1 case, $2 expected line, $3 file with the bytes, $4 stderr file, $5 exit status
check() {
  printf '%s\n' "$2" >"$scratch/expected"
  [ "$5" -eq 0 ] || fail "$1: exit status $5, expected 0"
  cmp -s "$3" "$scratch/expected" || { fail "$1: expected \"$2\" and a line feed, got:"; od -c "$3"; }
  [ ! -s "$4" ] || { fail "$1: stderr is not empty:"; cat "$4"; }
}

# On a console the terminal also receives Wine's cursor escapes and a CR
# before each LF; what remains is what the administrator reads.
onConsole() {
  script -qec "$1" /dev/null </dev/null >"$scratch/terminal"
  local status=$?
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$scratch/terminal" >"$scratch/screen"
  return "$status"
}

"$runner" "$reporter" --get-id "an argument" </dev/null >"$scratch/out" 2>"$scratch/err"
check "nothing installed, to a file" RUSTDESK_NOT_FOUND "$scratch/out" "$scratch/err" $?

"$runner" cmd /c "$installedCommand > $(windowsPath "$scratch/out")" </dev/null 2>"$scratch/err"
check "installed, to a file through cmd" 123456789 "$scratch/out" "$scratch/err" $?

: >"$scratch/err"  # a terminal has one stream for both
onConsole "'$runner' '$reporter' --get-id"
check "nothing installed, on a console" RUSTDESK_NOT_FOUND "$scratch/screen" "$scratch/err" $?

onConsole "'$runner' cmd /c '$installedCommand'"
check "installed, on a console" 123456789 "$scratch/screen" "$scratch/err" $?

exit "$failed"
