#!/bin/sh
# A test that needs npm packages: fails with the one line the build left in
# NOTE when it could not fetch them (npm-ci.sh); otherwise runs the check.
# Usage: unless-npm-failed.sh NOTE COMMAND [ARGUMENT...]
set -eu
note=$1
shift
if [ -f "$note" ]; then
  cat "$note"
  exit 1
fi
exec "$@"
