#!/bin/sh
# Runs a Windows program under Wine: the emulator CTest puts in front of every
# cross-built test. Uses $WINEPREFIX when the caller made one for the run;
# otherwise makes a prefix of its own and removes it afterwards.
# `wine-run.sh --stop-server` stops the Wine server of $WINEPREFIX.
set -eu

loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEDEBUG=-all
# No Mono or Gecko installer prompts when a prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ "$*" = --stop-server ]; then
  exec "$wineserver" -k
fi

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-wine.XXXXXX")
  export WINEPREFIX
  trap 'WINEPREFIX="$WINEPREFIX" "$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  "$loader" wineboot --init >/dev/null 2>&1
fi

"$loader" "$@"
