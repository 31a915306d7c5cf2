#!/bin/bash
# Makes the release from a build folder: the Windows Installer package
# rustdesk-id-VERSION-x64.msi (scripts/make-msi.sh) of rustdesk-id.exe,
# README.md and LICENSE, and the ZIP of the same files and a build record,
# in one folder inside the ZIP, each with a .sha256 file beside it. The
# texts have Windows line ends (CRLF) in both. The same commit built with
# the same Debian packages gives the same MSI and ZIP, byte for byte: fixed
# times, order, modes and no extra fields with owners or local times.
# Usage: scripts/package.sh BUILD_DIR OUT_DIR
# The times are $SOURCE_DATE_EPOCH when set, else the commit's time, else (a
# source archive without git) a fixed date.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
exe=$build/rustdesk-id.exe
[ -f "$exe" ] || { echo "no $exe: build it first" >&2; exit 1; }
name=rustdesk-id-$version-win64

# Only this folder's own .git counts: an unpacked archive may lie inside
# some other repository.
if [ -e "$source/.git" ] && git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  commit=$(git -C "$source" rev-parse HEAD)
  git -C "$source" diff --quiet HEAD -- || commit="$commit, with uncommitted changes"
  time=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct HEAD)}
else
  commit="unknown (built from a source folder without git)"
  # 2026-01-01 00:00:00 UTC.
  time=${SOURCE_DATE_EPOCH:-1767225600}
fi
exe_hash=$(sha256sum "$exe" | cut -d' ' -f1)

staging=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-package.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$exe" "$staging/$name/"
# Notepad before Windows 10 version 1809 shows a text with bare line feeds
# as one line.
crlf() { sed -e 's/\r$//' -e 's/$/\r/'; }
for text in README.md LICENSE; do
  crlf <"$source/$text" >"$staging/$name/$text"
done

msi=rustdesk-id-$version-x64.msi
rm -f "$out/$msi.sha256"
"$source/scripts/make-msi.sh" "$staging/$name" "$version" "$commit" "$time" "$out"
(cd "$out" && sha256sum "$msi" >"$msi.sha256")
msi_hash=$(cut -d' ' -f1 "$out/$msi.sha256")

{
  echo "rustdesk-id $version"
  echo "commit: $commit"
  echo "rustdesk-id.exe SHA-256: $exe_hash"
  echo "$msi SHA-256: $msi_hash"
  echo "built on Debian with these packages:"
  dpkg-query -W -f='  ${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix-runtime binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake zip \
    wixl libmsi0 libgcab-1.0-0
  echo "To rebuild: check out the commit and run scripts/release.sh on Debian 12 with"
  echo "these packages; the .exe, the MSI and this ZIP come out the same, byte for byte."
} | crlf >"$staging/$name/BUILD-INFO.txt"

rm -f "$out/$name.zip.sha256"
(cd "$staging" && "$source/cmake/reproducible-zip.sh" "$out/$name.zip" "$time" "$name"/*)
(cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "$out/$msi: SHA-256 $msi_hash"
echo "$out/$name.zip: SHA-256 $(cut -d' ' -f1 "$out/$name.zip.sha256")"
echo "rustdesk-id.exe inside: SHA-256 $exe_hash"
