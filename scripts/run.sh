#!/bin/bash
# Builds rustdesk-id.exe and runs it under Wine, in a Wine prefix of its own,
# twice: as it is (Wine has no RustDesk: RUSTDESK_NOT_FOUND), then with a
# stand-in for RustDesk installed where RustDesk installs itself, so that the
# tool finds it, runs it and prints the ID it gives. The stand-in is the
# tests' fake_rustdesk.exe, which prints a sample ID; it is no RustDesk.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target rustdesk-id fake_rustdesk

wine_run=$PWD/cmake/wine-run.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-run.XXXXXX")
export WINEPREFIX=$scratch/prefix
trap '"$wine_run" --stop-server; rm -rf "$scratch"' EXIT
trap 'exit 143' HUP INT TERM
# Should this script be killed, --boot's watcher cleans up.
"$wine_run" --boot "$scratch" "making the Wine prefix for scripts/run.sh"

echo "build/windows/rustdesk-id.exe, with no RustDesk in Wine, says:"
"$wine_run" build/windows/rustdesk-id.exe

# What the stand-in prints, in hex: a sample ID and a line end.
sample=123456789
FAKE_RUSTDESK_STDOUT=$(printf '%s\r\n' "$sample" | od -An -tx1 | tr -d ' \n')
export FAKE_RUSTDESK_STDOUT
installed="$WINEPREFIX/drive_c/Program Files/RustDesk"
mkdir -p "$installed"
cp build/windows/fake_rustdesk.exe "$installed/RustDesk.exe"
echo "Installed a stand-in for RustDesk (the tests' fake_rustdesk.exe, which prints the sample ID $sample)"
echo "as C:\\Program Files\\RustDesk\\RustDesk.exe; now rustdesk-id.exe says:"
"$wine_run" build/windows/rustdesk-id.exe
