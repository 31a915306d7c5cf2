#!/bin/bash
# Whether a README names this build's two .exes: its table's row for
# VERSION, "| VERSION | `<sha-256>` | `<sha-256>` |", must be there once and
# name HASH (rustdesk-id.exe) and RECORDER (rustdesk-id-record.exe), and
# every SHA-256 outside the table (the PowerShell sample repeats the first)
# must be HASH too. Says what to change otherwise, and exits with 1.
# Usage: scripts/check-readme-hash.sh README VERSION HASH RECORDER
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 README VERSION HASH RECORDER" >&2; exit 2; }
readme=$1
version=$2
built=$3
recorder=$4

stale=0
pattern=$(printf '%s' "$version" | sed 's/[.[\*^$/]/\\&/g')
named=$(sed -n "s/^| $pattern | \`\([0-9a-f]\{64\}\)\` |.*/\1/p" "$readme" | sort -u)
if [ -z "$named" ]; then
  echo "$readme's table has no row for rustdesk-id.exe $version; this build is $built: add one."
  stale=1
elif [ "$named" != "$built" ]; then
  echo "$readme names SHA-256 ${named//$'\n'/ and } for rustdesk-id.exe" \
    "$version; this build is $built: update the README's table."
  stale=1
fi
named=$(sed -n "s/^| $pattern | \`[0-9a-f]\{64\}\` | \`\([0-9a-f]\{64\}\)\` |.*/\1/p" "$readme" | sort -u)
if [ "$named" != "$recorder" ]; then
  echo "$readme names ${named:-no SHA-256} for rustdesk-id-record.exe $version (the row's last" \
    "column); this build is $recorder: update the README's table."
  stale=1
fi
for other in $(grep -v "^| " "$readme" | grep -o "[0-9a-f]\{64\}" | grep -vx "$built" | sort -u); do
  echo "$readme also names SHA-256 $other outside the table: update it to $built."
  stale=1
done
exit "$stale"
