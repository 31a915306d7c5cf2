#!/bin/sh
# The program run from a Linux shell through Wine, as a script would run it:
# arguments are ignored, and with nothing installed in a fresh Wine prefix
# stdout holds exactly "RUSTDESK_NOT_FOUND" and a line feed, stderr nothing,
# and the exit status is 0.
# Usage: from_the_shell.sh WINE_RUNNER REPORTER_EXE
set -u
runner=$1
reporter=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$runner" "$reporter" --get-id "an argument" </dev/null >"$scratch/out" 2>"$scratch/err"
status=$?
printf 'RUSTDESK_NOT_FOUND\n' >"$scratch/expected"

failed=0
if [ "$status" -ne 0 ]; then echo "exit status $status, expected 0"; failed=1; fi
if ! cmp -s "$scratch/out" "$scratch/expected"; then
  echo "stdout differs from RUSTDESK_NOT_FOUND and a line feed:"; od -c "$scratch/out"; failed=1
fi
if [ -s "$scratch/err" ]; then echo "stderr is not empty:"; cat "$scratch/err"; failed=1; fi
exit "$failed"
