#!/bin/sh
# Makes the bill of materials of the .exe built here, as scripts/package.sh
# does, and checks it with check_bill.mjs.
# Usage: check_bill.sh NODE THIRD_PARTY_SCRIPT MAP EXE VERSION BILL PACKAGES
set -eu
node=$1
"$node" "$2" bill "$3" "$4" "$5" "$6"
exec "$node" "$(dirname "$0")/check_bill.mjs" "$7" "$6" "$4"
