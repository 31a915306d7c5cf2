#!/bin/bash
# cmake/wine-run.sh with stand-ins for Wine's loader and server: a Wine that
# aborts while making the prefix (as Debian 13's Wine 10 does when it sees
# TMPDIR) is named in one line with its own message and the step, and one
# that works runs the program with its exit status. Either way nothing is
# left in the temporary folder, and Wine never sees TMPDIR. Stopping the
# server ends a program of the prefix that outlived it, and no other.
# Usage: wine_run_test.sh WINE_RUN SCRATCH
set -euo pipefail
wine_run=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
trap 'rm -rf "$scratch"' EXIT

# The stand-in loader: wineboot makes a server folder in /tmp, as Debian's
# Wine does, and names it in the prefix; then it does what $FAKE_WINE says.
# A program "exit-N" exits with N.
cat >"$scratch/wine" <<'STAND_IN'
#!/bin/bash
[ -z "${TMPDIR+set}" ] || { echo "Wine saw TMPDIR=$TMPDIR" >&2; exit 99; }
if [ "$1" = wineboot ]; then
  mkdir -p "$WINEPREFIX"
  echo "wine: created the configuration directory '$WINEPREFIX'" >&2
  folder=$(mktemp -d /tmp/wine-XXXXXX)
  basename "$folder" >"$WINEPREFIX/wineserver"
  echo "$folder" >>"$FAKE_WINE_FOLDERS"
  if [ "$FAKE_WINE" = abort ]; then
    echo "free(): invalid pointer" >&2
    kill -ABRT $$
  fi
  exit 0
fi
exit "${1#exit-}"
STAND_IN
# With no server running, as here, Wine's wineserver -k fails.
printf '#!/bin/sh\nexit 1\n' >"$scratch/wineserver"
chmod +x "$scratch/wine" "$scratch/wineserver"

failures=0
fail() {
  echo "$what: $*"
  failures=$((failures + 1))
}

# case | FAKE_WINE | arguments | status | what stderr must hold, '|' between
while IFS=';' read -r what fake arguments expected words; do
  : >"$scratch/folders"
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  env -u WINEPREFIX TMPDIR="$scratch/tmp" FAKE_WINE="$fake" FAKE_WINE_FOLDERS="$scratch/folders" \
    RUSTDESK_ID_WINE="$scratch/wine" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
    "$wine_run" $arguments >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, not $expected"
  if [ -n "$words" ]; then
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "stderr is not one line: $(cat "$scratch/err")"
    IFS='|' read -r -a list <<<"$words"
    for word in "${list[@]}"; do
      grep -q -F -- "$word" "$scratch/err" || fail "stderr does not say \"$word\": $(cat "$scratch/err")"
    done
  else
    [ ! -s "$scratch/err" ] || fail "stderr: $(cat "$scratch/err")"
  fi
  left=$(ls -A "$scratch/tmp")
  [ -z "$left" ] || fail "left in TMPDIR: $left"
  while read -r folder; do
    [ ! -e "$folder" ] || { fail "left Wine's server folder $folder"; rm -rf "$folder"; }
  done <"$scratch/folders"
done <<'CASES'
Wine aborts while making the prefix;abort;program.exe;1;Wine cannot start: free(): invalid pointer|exited with 134|making a Wine prefix to run program.exe
Wine works;works;exit-3;3;
CASES

what="--boot, Wine aborts"
mkdir -p "$scratch/prefix"
status=0
WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp" FAKE_WINE=abort FAKE_WINE_FOLDERS="$scratch/folders" \
  RUSTDESK_ID_WINE="$scratch/wine" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
  "$wine_run" --boot "making the prefix for a test" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q -F "free(): invalid pointer (" "$scratch/err" && grep -q -F "making the prefix for a test)" "$scratch/err" ||
  fail "stderr: $(cat "$scratch/err")"
WINEPREFIX="$scratch/prefix" RUSTDESK_ID_WINESERVER="$scratch/wineserver" "$wine_run" --stop-server ||
  fail "--stop-server fails when no server runs"
while read -r folder; do [ ! -e "$folder" ] || { fail "--stop-server left $folder"; rm -rf "$folder"; }; done <"$scratch/folders"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "left in TMPDIR: $(ls -A "$scratch/tmp")"

what="--stop-server, a Wine program that outlived its server"
# Wine's programs are those run from the loader's folder: here a copy of
# sleep beside the stand-in loader. One has this prefix, one another.
cp "$(command -v sleep)" "$scratch/wine-program"
WINEPREFIX="$scratch/prefix" "$scratch/wine-program" 60 &
ours=$!
WINEPREFIX="$scratch/another-prefix" "$scratch/wine-program" 60 &
theirs=$!
WINEPREFIX="$scratch/prefix" RUSTDESK_ID_WINE="$scratch/wine" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
  "$wine_run" --stop-server || fail "--stop-server failed"
wait "$ours" && fail "the prefix's program still ran"
kill -0 "$theirs" 2>/dev/null || fail "another prefix's program was ended"
kill "$theirs" 2>/dev/null && wait "$theirs" || true

[ "$failures" -eq 0 ]
