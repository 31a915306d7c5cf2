#!/bin/sh
# Runs a Windows program under Wine: the emulator CTest puts in front of every
# cross-built test. Uses $WINEPREFIX when the caller made one for the run;
# otherwise makes a prefix of its own and removes it afterwards, together
# with the Wine server's folder, which Wine makes in $TMPDIR.
# `wine-run.sh --stop-server` stops the Wine server of $WINEPREFIX, and only
# that one.
set -eu

loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# Wine maps file names through the Linux locale: names outside ASCII need a
# UTF-8 one, whatever the caller's environment holds.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
# No Mono or Gecko installer prompts when a prefix is created, and no menu
# entries or file associations written under $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ "$*" = --stop-server ]; then
  # -k ends the server and every Wine process of this prefix; -w returns once
  # it has gone, so the caller can remove its folders.
  "$wineserver" -k 2>/dev/null || true
  exec "$wineserver" -w
fi

if [ -z "${WINEPREFIX:-}" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-wine.XXXXXX")
  mkdir "$scratch/prefix" "$scratch/tmp"
  export WINEPREFIX="$scratch/prefix"
  # Debian's Wine puts its server socket in $TMPDIR/wine-XXXXXX/ and leaves
  # the folder behind: keep it in the scratch folder that is removed below.
  export TMPDIR="$scratch/tmp"
  trap '"$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null; rm -rf "$scratch"' EXIT
  # Stopped from outside (say, by a CTest time-out), clean up all the same.
  trap 'exit 143' HUP INT TERM
  "$loader" wineboot --init >/dev/null 2>&1
fi

"$loader" "$@"
