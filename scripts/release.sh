#!/bin/bash
# Makes a release: rustdesk-id.exe built afresh in build/release (nothing
# cached by another build reaches it), then dist/rustdesk-id-VERSION-x64.msi,
# dist/rustdesk-id-VERSION-win64.zip, the bill of materials
# dist/rustdesk-id-VERSION.cdx.json and a .sha256 for each
# (scripts/package.sh). Refuses, and leaves dist/ without this version's
# release files, when the README names another SHA-256 for this version's
# .exe than this build's: the README would then send every administrator's
# check astray. An ordinary commit changes the .exe without touching the
# README, so CI and scripts/check-reproducible.sh make a --snapshot instead:
# the same build, its files named as a test build.
# Only Debian 12 makes a release: its packages make the published hashes;
# elsewhere only --snapshot works.
# Usage: scripts/release.sh [--snapshot] [--sign FILE.p12 [--timestamp URL]]
# --sign signs the .exe and the MSI with the organisation's certificate
# (scripts/sign.sh): the password comes from $RUSTDESK_ID_SIGN_PASSWORD,
# read at once and taken out of the environment of everything this starts
# (scripts/signing-password.sh).
# A release run replaces only this version's release files in dist/, a
# snapshot only its snapshot files.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/signing-password.sh
source "$here/signing-password.sh"
usage="usage: $0 [--snapshot] [--sign FILE.p12 [--timestamp URL]]"
package_options=()
timestamp=()
p12=
snapshot=0
while [ $# -gt 0 ]; do
  case $1 in
    --snapshot) snapshot=1; package_options+=(--snapshot); shift ;;
    --sign)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      # Named from where the caller is; this script works from the root.
      p12=$(realpath -m -- "$2")
      package_options+=(--sign "$p12")
      shift 2
      ;;
    --timestamp)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      timestamp=(--timestamp "$2")
      shift 2
      ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ ${#timestamp[@]} -eq 0 ] || [ -n "$p12" ] || { echo "--timestamp needs --sign" >&2; exit 2; }
package_options+=("${timestamp[@]}")
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
# The published hashes are those of Debian 12's packages: another release's
# compiler makes another .exe. A snapshot can be made anywhere.
reference="Debian 12"
system=$(. /etc/os-release 2>/dev/null && echo "${NAME%% *} ${VERSION_ID:-}") || system="not Debian"
if [ "$snapshot" -eq 0 ] && [ "$system" != "$reference" ]; then
  echo "No release made: releases are built on $reference, whose packages make the published" \
    "hashes; this system is ${system:-unknown}. scripts/release.sh --snapshot makes a test" \
    "release here." >&2
  exit 1
fi
# Compiler flags from the environment would go into the cache and the .exe.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS

extra=()
[ -e .git ] && extra=(git)
scripts/install-deps.sh "${extra[@]}"
# A wrong password or file shows now, not after the build.
[ -z "$p12" ] || with_password scripts/sign.sh --subject "$p12" >/dev/null
cmake --preset release --fresh >/dev/null
cmake --build --preset release

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
built=$(sha256sum build/release/rustdesk-id.exe | cut -d' ' -f1)
# Whatever an earlier run of this kind left for this version is not this
# build's. The other kind's files are left alone: a snapshot must not take
# away the release files, perhaps signed, of its version.
for file in dist/rustdesk-id-"$version"[-.]*; do
  of_snapshot=0
  [[ ${file#dist/rustdesk-id-"$version"} == -snapshot[-.]* ]] && of_snapshot=1
  [ "$of_snapshot" -ne "$snapshot" ] || rm -f -- "$file"
done
# A snapshot is made whatever the README says; what it says is still shown.
if ! scripts/check-readme-hash.sh README.md "$version" "$built" && [ "$snapshot" -eq 0 ]; then
  echo "No release made: dist/ holds no release files of $version." \
    "For a test build, use --snapshot." >&2
  exit 1
fi
with_password scripts/package.sh build/release dist "${package_options[@]}"
[ "$snapshot" -eq 0 ] ||
  echo "A snapshot: a test build of this commit, not a release; its files say -snapshot-."
