#!/bin/sh
# Runs a Windows program under Wine: the emulator CTest puts in front of every
# cross-built test, and the one place that starts Wine. Uses $WINEPREFIX when
# the caller made one for the run; otherwise makes a prefix of its own and
# removes it afterwards, with the Wine server's folder, and ends its Wine
# processes: however the script ends, a SIGKILL included.
# `wine-run.sh --boot FOLDER STEP` makes the prefix $WINEPREFIX; when Wine
# cannot start, it says so in one line, with Wine's own message and STEP.
# Once its caller has gone, however it ended, it ends that prefix's Wine
# processes and removes FOLDER, the caller's own (its EXIT trap's job, which
# a SIGKILL skips).
# `wine-run.sh --stop-server` stops the Wine server of $WINEPREFIX, and only
# that one, and removes its folder.
set -eu

# $RUSTDESK_ID_WINE and $RUSTDESK_ID_WINESERVER name other ones (the tests'
# stand-ins, say).
loader=${RUSTDESK_ID_WINE:-/usr/lib/wine/wine64}
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
wineserver=${RUSTDESK_ID_WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# Wine maps file names through the Linux locale: names outside ASCII need a
# UTF-8 one, whatever the caller's environment holds.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
# No Mono or Gecko installer prompts when a prefix is created, and no menu
# entries or file associations written under $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Debian's Wine keeps its server socket in a folder of its own,
# /run/user/UID/wine-XXXXXX, else $TMPDIR/wine-XXXXXX, else /tmp/wine-XXXXXX,
# and names it in $WINEPREFIX/wineserver. Debian 13's Wine 10 aborts with
# "free(): invalid pointer" in every program when it takes the $TMPDIR
# branch (it frees the string getenv returned). So Wine never sees TMPDIR:
# every Wine, 8 and 10 alike, then takes the same branch, and
# remove_server_folder clears up after it. Our own folders still go to the
# caller's $TMPDIR.
tmp=${TMPDIR:-/tmp}
unset TMPDIR
scratch=  # the run's own folder, once it makes one
# Wine 8's fontconfig writes a cache of the fonts it scanned to
# ~/.cache/fontconfig: in the prefix instead, which goes with it.
# Debian's Wine has no preloader to reserve the fixed address of its
# shared-user-data page: with address-space randomisation something else now
# and then lands there first, and that process fails to start (1359, "failed
# to map the shared user data"). setarch -R turns randomisation off for Wine
# and for every process it starts, which inherits the personality.
run_wine() { XDG_CACHE_HOME="$WINEPREFIX/.cache" setarch "$(uname -m)" -R "$loader" "$@"; }

# Once the server has gone: Wine leaves its folder behind.
remove_server_folder() {
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  case $name in wine-??????) ;; *) return 0 ;; esac
  for base in "/run/user/$(id -u)" /tmp; do
    if [ -d "$base/$name" ] && [ -O "$base/$name" ]; then rm -rf "${base:?}/$name"; fi
  done
}

# Field $2 (3 and on, as proc(5) counts them) of /proc/$1/stat in $field;
# fails once the process has gone. Field 2, the program's name, may hold
# spaces and brackets: everything up to its last ") " is skipped.
stat_field() {
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  # shellcheck disable=SC2086 # the fields are words
  set -- "$2" ${stat##*) }
  shift $(($1 - 2))
  field=$1
}

# Whether process $1 runs one of the files that follow: the very file, not
# a copy or another program of its folder. -ef (which dash has) costs no
# readlink run for each process.
runs_one_of() {
  exe=$1/exe
  shift
  for binary; do
    # shellcheck disable=SC3013
    [ "$exe" -ef "$binary" ] && return 0
  done
  return 1
}

# Wine processes of this prefix that outlived its server. A process that
# Wine was starting as the server was told to end can miss the news and wait
# on its pipe to the server for ever (seen under load: a winedevice.exe,
# parent gone, prefix removed): it is ended here. Only Wine's own: the
# server, and programs run by the loader (whose process is the loader, or
# the preloader beside it that the loader may start them with), with this
# very prefix in their environment, of this user; never this script or a
# parent of it, whatever the loader is (RUSTDESK_ID_WINE=/bin/sh, say).
end_stragglers() {
  wine_folder=$(dirname "$(realpath "$loader")")
  set --
  for binary in "$loader" "$wine_folder/wine-preloader" "$wine_folder/wine64-preloader" "$wineserver"; do
    [ ! -e "$binary" ] || set -- "$@" "$binary"
  done
  ours=" "
  # This very process: the script, or its watcher (below), whose $$ is the
  # script's. The read is the shell's own, so /proc/self is the shell.
  read -r process _ </proc/self/stat
  while [ "$process" -gt 1 ] && stat_field "$process" 4; do
    ours="$ours$process "
    process=$field
  done
  for process in /proc/[0-9]*; do
    id=${process#/proc/}
    case $ours in *" $id "*) continue ;; esac
    # Each read of /proc/ID/stat costs dash a system call a byte: first
    # the cheap checks.
    [ -O "$process" ] || continue
    runs_one_of "$process" "$@" || continue
    # Its start time, read before the checks and again just before the
    # kill: a process that ends meanwhile may leave its ID to another.
    stat_field "$id" 22 || continue
    started=$field
    runs_one_of "$process" "$@" &&
      grep -qzxF -- "WINEPREFIX=$WINEPREFIX" "$process/environ" 2>/dev/null &&
      stat_field "$id" 22 && [ "$field" = "$started" ] && kill -KILL "$id" 2>/dev/null
  done
  return 0
}

stop_server() {
  # -k ends the server and every Wine process of this prefix; -w returns once
  # it has gone. Neither may stop the clean-up: with no server they fail.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  end_stragglers
  remove_server_folder
}

# boot STEP: makes the prefix. Wine's own words go to a file, shown only when
# it fails: then the last thing Wine said (an abort's "free(): invalid
# pointer", say), its status and STEP, in one line.
boot() {
  # In the run's own folder, when it has one, so that it goes with it.
  said=$(mktemp "${scratch:-$tmp}/rustdesk-id-wineboot.XXXXXX")
  status=0
  run_wine wineboot --init >"$said" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    # Left out: the shell's own note of a signal ("Aborted"), which lands
    # in the same file.
    message=$(tr -d '\r' <"$said" | grep -v -E -e '^[[:space:]]*$' -e 'created the configuration directory' \
      -e '^(Aborted|Killed|Segmentation fault)( \(core dumped\))?$' | tail -n 1)
    rm -f "$said"
    echo "Wine cannot start: ${message:-it said nothing} ($loader wineboot --init exited with $status, $1)" >&2
    return 1
  fi
  rm -f "$said"
}

case "$*" in
  --stop-server)
    # Without a prefix the server would be the one of ~/.wine: not ours.
    [ -n "${WINEPREFIX:-}" ] || { echo "$0 --stop-server: WINEPREFIX is not set" >&2; exit 2; }
    stop_server
    exit 0
    ;;
esac

clean_up() {
  stop_server
  rm -rf "$scratch"
}

# Cleans up once process $1 (this script, or the caller of --boot) has gone,
# should it go with no word: CTest ends a test that outlives its time-out
# with SIGKILL, which no trap sees, sent to the test's process and to its
# children, found by their parent's ID. Wine's own processes are not among
# them: its server leaves its parent, and a Windows program's process is a
# grandchild that Wine lets go. Those would run on, with the prefix, for as
# long as they wait. So the watcher is let go as well (a child's child,
# whose parent exits at once), and checks each second whether that process
# still runs; its start time tells it from a new process that was given the
# same ID, and its state one that has ended but that its parent has not
# waited for yet. After a clean-up by the EXIT trap it finds nothing left to
# do.
watch() {
  stat_field "$1" 22 || return 0
  started=$field
  (
    (
      while stat_field "$1" 22 && [ "$field" = "$started" ] && stat_field "$1" 3 && [ "$field" != Z ]; do
        sleep 1
      done
      [ ! -d "$scratch" ] || clean_up
    ) </dev/null >/dev/null 2>&1 &
  )
}

if [ "${1:-}" = --boot ]; then
  [ $# -ge 3 ] && [ -n "${WINEPREFIX:-}" ] || { echo "Usage: WINEPREFIX=PREFIX $0 --boot FOLDER STEP" >&2; exit 2; }
  # The caller's folder, for the watcher to remove once the caller has gone.
  scratch=$2
  shift 2
  watch $PPID
  boot "$*" || exit 1
  exit 0
fi

if [ -z "${WINEPREFIX:-}" ]; then
  scratch=$(mktemp -d "$tmp/rustdesk-id-wine.XXXXXX")
  export WINEPREFIX="$scratch/prefix"
  watch $$
  # Runs on every way out but a signal, a failure included. A signal is left
  # to end the script at once, and the watcher to clean up: a trap for it
  # would run only once Wine's program had ended, which may be never.
  trap clean_up EXIT
  boot "making a Wine prefix to run $1" || exit 1
fi

run_wine "$@"
