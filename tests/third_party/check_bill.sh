#!/bin/sh
# Makes the bill of materials of the programs built here and of the
# scripts, as scripts/package.sh does, and checks it with check_bill.mjs.
# Usage: check_bill.sh NODE THIRD_PARTY_SCRIPT VERSION BILL PACKAGES [--script FILE]... MAP EXE [MAP EXE]...
set -eu
node=$1
third_party=$2
version=$3
bill=$4
packages=$5
shift 5
# The scripts, shipped as they are, are checked as the programs are.
scripts=
options=
while [ "${1-}" = --script ]; do
  scripts="$scripts $2"
  options="$options --script $2"
  shift 2
done
# shellcheck disable=SC2086 # the scripts' paths hold no blanks
"$node" "$third_party" bill "$version" "$bill" $options "$@"
# The .exes alone: every second argument.
exes=
i=0
for argument in "$@"; do
  i=$((i + 1))
  [ $((i % 2)) -eq 1 ] || exes="$exes $argument"
done
# shellcheck disable=SC2086 # the .exes' paths hold no blanks
exec "$node" "$(dirname "$0")/check_bill.mjs" "$packages" "$bill" $exes $scripts
