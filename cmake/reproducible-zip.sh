#!/bin/sh
# Zips files so that the same files give the same ZIP, byte for byte, on any
# machine: entries in a fixed order, each with mode 0644 and the given time.
# A ZIP stores an entry's time as a local time (in two-second steps), hence
# TZ=UTC; -X leaves out owners and Unix times, -D the folder entries.
# Usage: reproducible-zip.sh ZIP EPOCH_SECONDS FILE...
# The entry names are the FILE arguments, relative to the current folder.
set -eu
zip=$1
time=$2
shift 2
chmod 0644 "$@"
touch -h -d "@$time" "$@"
rm -f "$zip"
printf '%s\n' "$@" | LC_ALL=C sort | TZ=UTC zip -X -D -9 -q "$zip" -@
