#!/bin/bash
# release.sh makes a release only when the README names this build's .exe:
# check-readme-hash.sh, on a table of README snippets, with the version 1.2.0
# and the build's SHA-256s NEW (rustdesk-id.exe) and REC (the recorder); OLD
# is another build's.
# Usage: check_readme_hash.sh CHECK_SCRIPT
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
new=$(printf '%064d' 1 | tr 0 a)
old=$(printf '%064d' 2 | tr 0 b)
rec=$(printf '%064d' 3 | tr 0 c)

# exit status | case | README lines, "\n" between them
while IFS='|' read -r expected what lines; do
  [ -n "$what" ] || continue
  printf '%b\n' "$lines" | sed "s/NEW/$new/g; s/OLD/$old/g; s/REC/$rec/g" >"$scratch/README.md"
  "$check" "$scratch/README.md" 1.2.0 "$new" "$rec" >"$scratch/out" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "$what: exit status $status, not $expected; the README:"
    cat "$scratch/README.md" "$scratch/out"
    failed=1
  elif [ "$status" -ne 0 ] && ! grep -q "$new\|$rec" "$scratch/out"; then
    echo "$what: the message does not name the hash to put in:"
    cat "$scratch/out"
    failed=1
  fi
done <<'EOF'
0|the row names this build|| Version | SHA | SHA |\n|---|---|---|\n| 1.2.0 | `NEW` | `REC` |
0|older rows name older builds|| 1.2.0 | `NEW` | `REC` |\n| 1.1.0 | `OLD` | `OLD` |\n| 1.0.0 | `OLD` | - |
0|the sample repeats this build|| 1.2.0 | `NEW` | `REC` |\n\n(Get-FileHash .\\rustdesk-id.exe).Hash -eq 'NEW'
1|the row names another build|| 1.2.0 | `OLD` | `REC` |
1|the row names another recorder|| 1.2.0 | `NEW` | `OLD` |
1|the row names no recorder|| 1.2.0 | `NEW` | - |
1|no row for this version|| 1.1.0 | `NEW` | `REC` |
1|no table at all|(Get-FileHash .\\rustdesk-id.exe).Hash -eq 'NEW'
1|a row for a version that only looks alike|| 1x2x0 | `NEW` | `REC` |
1|a row for a longer version|| 11.2.0 | `NEW` | `REC` |
1|two rows for this version|| 1.2.0 | `NEW` | `REC` |\n| 1.2.0 | `OLD` | `REC` |
1|the sample names another build|| 1.2.0 | `NEW` | `REC` |\n\n(Get-FileHash .\\rustdesk-id.exe).Hash -eq 'OLD'
EOF
[ "$failed" -eq 0 ] && echo "check-readme-hash.sh: releases only a build whose two .exes the README names"
exit "$failed"
