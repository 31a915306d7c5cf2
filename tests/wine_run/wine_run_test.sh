#!/bin/bash
# cmake/wine-run.sh with stand-ins for Wine's loader and server: a Wine that
# aborts while making the prefix (as Debian 13's Wine 10 does when it sees
# TMPDIR) is named in one line with its own message and the step, and one
# that works runs the program with its exit status. Either way nothing is
# left in the temporary folder, and Wine never sees TMPDIR. Stopping the
# server ends Wine's programs of the prefix that outlived it, and nothing
# else: not the script, whatever the loader is. A run ended from outside,
# as CTest ends a test at its time-out, leaves no process of its prefix and
# no prefix, nor does a script that made its prefix with --boot. Wine runs
# with address-space randomisation off, making the prefix and running the
# program alike.
# Every run names stand-ins for Wine's loader and server, never Wine's own:
# the clean-up, even one broken on purpose to see a case fail, then can end
# only the stand-ins' processes, not the Wine of other runs on the machine.
# Usage: wine_run_test.sh WINE_RUN SCRATCH
set -euo pipefail
wine_run=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
trap 'rm -rf "$scratch"' EXIT

# The stand-in loader: wineboot makes a server folder in /tmp, as Debian's
# Wine does, and names it in the prefix; then it does what $FAKE_WINE says.
# A program "exit-N" exits with N. ADDR_NO_RANDOMIZE is 0x0040000 in the
# personality.
cat >"$scratch/wine" <<'STAND_IN'
#!/bin/bash
[ -z "${TMPDIR+set}" ] || { echo "Wine saw TMPDIR=$TMPDIR" >&2; exit 99; }
read -r personality </proc/self/personality
(((0x$personality & 0x0040000) != 0)) || { echo "Wine runs with address-space randomisation" >&2; exit 98; }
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
  "$wine_run" --boot "$scratch/prefix" "making the prefix for a test" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q -F "free(): invalid pointer (" "$scratch/err" && grep -q -F "making the prefix for a test)" "$scratch/err" ||
  fail "stderr: $(cat "$scratch/err")"
WINEPREFIX="$scratch/prefix" RUSTDESK_ID_WINE="$scratch/wine" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
  "$wine_run" --stop-server || fail "--stop-server fails when no server runs"
while read -r folder; do [ ! -e "$folder" ] || { fail "--stop-server left $folder"; rm -rf "$folder"; }; done <"$scratch/folders"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "left in TMPDIR: $(ls -A "$scratch/tmp")"

# Stopping the server ends Wine's processes of the prefix that outlived it,
# and nothing else. The stand-in loader is a copy of sleep, so that what it
# runs shows it as its program, as Wine's processes show Wine's loader.
mkdir -p "$scratch/wine-folder"
cp "$(command -v sleep)" "$scratch/wine-folder/wine64"
cp "$(command -v sleep)" "$scratch/wine-folder/not-wine"
prefix=$scratch/prefix
# start N PROGRAM PREFIX [RUNNER...]: runs PROGRAM from the loader's folder
# with WINEPREFIX=PREFIX and waits until it runs; its exit status goes to
# $scratch/status-N (through a subshell: no "Killed" from bash).
start() {
  local n=$1 program=$scratch/wine-folder/$2 its_prefix=$3 tries=0
  shift 3
  (
    WINEPREFIX="$its_prefix" "$@" "$program" 300 &
    echo $! >"$scratch/pid-$n"
    status=0
    wait $! || status=$?
    echo "$status" >"$scratch/status-$n"
  ) 2>/dev/null &
  until [ -s "$scratch/pid-$n" ] && [ "/proc/$(cat "$scratch/pid-$n")/exe" -ef "$program" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 1200 ] || { fail "did not start"; return; }
    sleep 0.05
  done
}
# what | program | its WINEPREFIX | ended | whose: this user's, or (when
# this user may start one) another's
cases=$(
  cat <<CASES
the prefix's Wine program;wine64;$prefix;yes;mine
another prefix's Wine program;wine64;$scratch/another-prefix;no;mine
a Wine program of a prefix whose name starts with this one's;wine64;${prefix}2;no;mine
a program beside the loader that is not Wine, with the prefix;not-wine;$prefix;no;mine
another user's Wine program of the prefix;wine64;$prefix;no;nobody's
CASES
)
[ "$(id -u)" -eq 0 ] || cases=$(grep -v ";nobody's$" <<<"$cases")
n=0
while IFS=';' read -r what program its_prefix ended whose; do
  if [ "$whose" = mine ]; then
    start $n "$program" "$its_prefix"
  else
    start $n "$program" "$its_prefix" setpriv --reuid=65534 --regid=65534 --clear-groups
  fi
  n=$((n + 1))
done <<<"$cases"
what="--stop-server with Wine programs left"
status=0
WINEPREFIX="$prefix" RUSTDESK_ID_WINE="$scratch/wine-folder/wine64" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
  "$wine_run" --stop-server 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
[ ! -s "$scratch/err" ] || fail "stderr: $(cat "$scratch/err")"
n=0
while IFS=';' read -r what program its_prefix ended whose; do
  kill -TERM "$(cat "$scratch/pid-$n")" 2>/dev/null || true
  n=$((n + 1))
done <<<"$cases"
wait
n=0
while IFS=';' read -r what program its_prefix ended whose; do
  # 137: SIGKILL, from the clean-up; 143: SIGTERM, from here.
  case "$ended $(cat "$scratch/status-$n")" in
    "yes 137" | "no 143") ;;
    yes*) fail "was not ended" ;;
    *) fail "was ended" ;;
  esac
  n=$((n + 1))
done <<<"$cases"

# A loader in a shared folder (as /usr/bin is), or the very shell that runs
# the script: the clean-up ends neither the script nor the shell that
# started it, and finishes. The folder is a stand-in with copies of sh and
# true, the script run by that sh: a clean-up that went wrong here would end
# only processes of these copies, never another sh on the machine.
mkdir -p "$scratch/shared"
cp "$(realpath /bin/sh)" "$scratch/shared/sh"
cp "$(type -P true)" "$scratch/shared/true"
for loader in true sh; do
  what="--stop-server, the loader is a shared folder's $loader"
  mkdir -p "$prefix"
  folder=$(mktemp -d /tmp/wine-XXXXXX)
  basename "$folder" >"$prefix/wineserver"
  status=0
  # shellcheck disable=SC2016 # expanded by that shell
  WINEPREFIX="$prefix" RUSTDESK_ID_WINE="$scratch/shared/$loader" RUSTDESK_ID_WINESERVER="$scratch/wineserver" \
    "$scratch/shared/sh" -c '"$0" "$1" --stop-server; exit $?' "$scratch/shared/sh" "$wine_run" 2>"$scratch/err" ||
    status=$?
  [ "$status" -eq 0 ] || fail "exit status $status, not 0"
  [ ! -s "$scratch/err" ] || fail "stderr: $(cat "$scratch/err")"
  [ ! -e "$folder" ] || { fail "left Wine's server folder $folder"; rm -rf "$folder"; }
done

# A run ended from outside leaves nothing: no process of its prefix, no
# prefix, nothing in TMPDIR. CTest ends a test past its time-out with
# SIGKILL, to the test's process and its children: none of what Wine let go
# (its server, the Windows programs a program started). The stand-in loader
# lets a process go in the same way, then waits, while making the prefix or
# running the program as $FAKE_WINE_WAITS says; its stand-in server's -k
# ends the processes of the prefix, as Wine's does.
mkdir -p "$scratch/ended"
cat >"$scratch/ended/wine" <<'STAND_IN'
#!/bin/bash
mkdir -p "$WINEPREFIX"
[ "$1" = "$FAKE_WINE_WAITS" ] || exit 0
(sleep 300 & echo $! | tee -a "$WINEPREFIX/processes" >>"$FAKE_WINE_PROCESSES")
echo $$ | tee -a "$WINEPREFIX/processes" >>"$FAKE_WINE_PROCESSES"
exec sleep 300
STAND_IN
cat >"$scratch/ended/wineserver" <<'STAND_IN'
#!/bin/sh
[ "$1" != -k ] || [ ! -f "$WINEPREFIX/processes" ] || xargs kill -KILL <"$WINEPREFIX/processes" 2>/dev/null
exit 0
STAND_IN
chmod +x "$scratch/ended/wine" "$scratch/ended/wineserver"
# The run, as CTest starts it: wine-run.sh is the process it starts, or
# the script given, which makes its prefix with --boot as
# from_the_shell.sh does.
printf '#!/bin/sh\n[ $# -gt 0 ] || set -- %q program.exe\nexec env -u WINEPREFIX TMPDIR=%q FAKE_WINE_PROCESSES=%q RUSTDESK_ID_WINE=%q RUSTDESK_ID_WINESERVER=%q WINE_RUN=%q "$@"\n' \
  "$wine_run" "$scratch/tmp" "$scratch/ended/processes" "$scratch/ended/wine" "$scratch/ended/wineserver" "$wine_run" \
  >"$scratch/ended/run.sh"
cat >"$scratch/ended/boot.sh" <<'CALLER'
#!/bin/sh
scratch=$(mktemp -d "$TMPDIR/boot.XXXXXX")
export WINEPREFIX=$scratch/prefix
trap '"$WINE_RUN" --stop-server; rm -rf "$scratch"' EXIT
"$WINE_RUN" --boot "$scratch" "making the prefix for a test"
"$WINE_RUN" program.exe
CALLER
chmod +x "$scratch/ended/run.sh" "$scratch/ended/boot.sh"
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  echo 'project(ended NONE)'
  echo 'enable_testing()'
  echo "add_test(NAME run COMMAND \"$scratch/ended/run.sh\")"
  echo "add_test(NAME boot COMMAND \"$scratch/ended/run.sh\" \"$scratch/ended/boot.sh\")"
  echo 'set_tests_properties(run boot PROPERTIES TIMEOUT 2)'
} >"$scratch/ended/CMakeLists.txt"
cmake -S "$scratch/ended" -B "$scratch/ended/build" >/dev/null
# Processes listed that still run with a prefix of this test's.
running() {
  local id
  while read -r id; do
    grep -qzF "WINEPREFIX=$scratch/tmp/" "/proc/$id/environ" 2>/dev/null && echo "$id"
  done <"$scratch/ended/processes"
  return 0
}
# what | how it is ended | what the stand-in waits in | CTest's test
while IFS=';' read -r what how waits test; do
  : >"$scratch/ended/processes"
  export FAKE_WINE_WAITS=$waits
  if [ "$how" = ctest ]; then
    (cd "$scratch/ended/build" && ctest -R "^$test\$" >"$scratch/ended/ctest" 2>&1) || true
    grep -q -F "***Timeout" "$scratch/ended/ctest" || fail "CTest did not end it at its time-out: $(cat "$scratch/ended/ctest")"
  else
    # Under a parent that never waits for it (sleep, which the shell became),
    # so that once ended it stays a zombie.
    sh -c '"$0" & exec sleep 300' "$scratch/ended/run.sh" >/dev/null 2>&1 &
    tries=0
    until [ "$(running | wc -l)" -eq 2 ] || [ $tries -ge 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    # wine-run.sh: the parent of the stand-in loader, which lists itself
    # last. Signalled only once it is seen to be that script.
    parent=
    if [ "$(running | wc -l)" -eq 2 ] && read -r stat <"/proc/$(tail -n 1 "$scratch/ended/processes")/stat"; then
      read -r _ parent _ <<<"${stat##*) }"
    fi
    if [ -n "$parent" ] && grep -qzxF -- "$wine_run" "/proc/$parent/cmdline"; then
      kill "-$how" "$parent"
    else
      fail "did not start"
    fi
  fi
  # Up to a minute for the clean-up (the watcher looks each second, and
  # reads /proc slowly on a busy machine); what is left is named, then
  # ended and removed here. Not waited for first: a trap for the signal
  # would hold the script until its program ends.
  tries=0
  while [ -n "$(running)$(ls -A "$scratch/tmp")" ] && [ $tries -lt 300 ]; do
    sleep 0.2
    tries=$((tries + 1))
  done
  [ -z "$(running)" ] || { fail "left running: $(running | paste -sd' ')"; running | xargs -r kill -KILL; }
  [ -z "$(ls -A "$scratch/tmp")" ] || { fail "left in TMPDIR: $(ls -A "$scratch/tmp")"; rm -rf "${scratch:?}/tmp/"*; }
  if [ "$how" != ctest ]; then kill $! 2>/dev/null; wait $! || true; fi
done <<'CASES'
ended by CTest at its time-out, running the program;ctest;program.exe;run
ended by CTest at its time-out, making the prefix;ctest;wineboot;run
a --boot caller ended by CTest at its time-out, running the program;ctest;program.exe;boot
a --boot caller ended by CTest at its time-out, making the prefix;ctest;wineboot;boot
ended by SIGTERM, running the program, its parent not waiting;TERM;program.exe
ended by SIGKILL, running the program, its parent not waiting;KILL;program.exe
CASES
unset FAKE_WINE_WAITS

[ "$failures" -eq 0 ]
