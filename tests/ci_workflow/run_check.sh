#!/bin/sh
# The ci_workflow test: fails with the one line the build left in NOTE when
# it could not fetch the validator; otherwise runs the check.
# Usage: run_check.sh NOTE COMMAND [ARGUMENT...]
set -eu
note=$1
shift
if [ -f "$note" ]; then
  cat "$note"
  exit 1
fi
exec "$@"
