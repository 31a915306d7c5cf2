#!/bin/sh
# Unpacks the test kit into a scratch folder and runs its run-tests.cmd from
# Wine's own cmd, as a person on Windows would. Passes when run-tests.cmd
# exits with 0 and its last line counts the tests with none failed; fails
# too when the exit status and the count disagree, and when the output shows
# what an administrator should not have to read: cmd taking a line apart, or
# a path of the Linux machine that built the kit.
# Usage: run_kit.sh CMAKE WINE_RUN KIT_ZIP KIT_NAME SCRATCH SOURCE_DIR BUILD_DIR
set -eu
cmake=$1
wine_run=$2
zip=$3
name=$4
scratch=$5
source_dir=$6
build_dir=$7

rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && "$cmake" -E tar xf "$zip")

status=0
(cd "$scratch/$name" && "$wine_run" cmd /c run-tests.cmd) >"$scratch/output" 2>&1 || status=$?
cat "$scratch/output"

# "Syntax error" is Wine's cmd; "... as an internal or external command" is
# both Wine's and Windows' words for a line that ran as a command.
unclean=$(grep -n -F -e 'Syntax error' -e 'as an internal or external command' \
  -e /usr/ -e "$source_dir/" -e "$build_dir/" "$scratch/output" || true)
if [ -n "$unclean" ]; then
  echo "run-tests.cmd's output has lines an administrator should not see:"
  printf '%s\n' "$unclean"
  exit 1
fi

last=$(tail -n 1 "$scratch/output" | tr -d '\r')
failed=$(printf '%s\n' "$last" | sed -n 's/^[0-9][0-9]* passed, \([0-9][0-9]*\) failed, [0-9][0-9]* skipped$/\1/p')
if [ -z "$failed" ]; then
  echo "run-tests.cmd did not end with its count (exit status $status)."
  exit 1
fi
if { [ "$failed" -eq 0 ] && [ "$status" -ne 0 ]; } || { [ "$failed" -ne 0 ] && [ "$status" -eq 0 ]; }; then
  echo "run-tests.cmd exited with $status after counting $failed failed."
  exit 1
fi
exit "$status"
