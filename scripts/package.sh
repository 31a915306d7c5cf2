#!/bin/bash
# Makes the release from a build folder: the Windows Installer package
# rustdesk-id-VERSION-x64.msi (scripts/make-msi.sh) of rustdesk-id.exe,
# rustdesk-id-record.exe, README.md, LICENSE, the third-party notices,
# the documents in docs/ and the scripts in powershell/, and the ZIP of
# the same files and a build record (which names the scripts' SHA-256 too),
# in one folder inside the ZIP, and the software bill of materials rustdesk-id-VERSION.cdx.json
# (scripts/third-party.mjs, from the two programs' linker maps), each with a
# .sha256 file beside it. All is made (and signed) in a staging folder, and
# moves into OUT_DIR only once everything has succeeded: a failure leaves
# OUT_DIR as it was. The texts have Windows line ends (CRLF) in both. The same commit built with
# the same Debian packages gives the same MSI and ZIP, byte for byte: fixed
# times, order, modes and no extra fields with owners or local times.
# Usage: scripts/package.sh BUILD_DIR OUT_DIR [--snapshot] [--sign FILE.p12 [--timestamp URL]]
# The times are $SOURCE_DATE_EPOCH when set, else the commit's time, else (a
# source archive without git) a fixed date; release.sh, which passes on no
# variable of its caller's, packs at the commit's time.
# --sign signs the .exe files, once, before they are packed (scripts/sign.sh; the
# password in $RUSTDESK_ID_SIGN_PASSWORD, or on descriptor N with
# --password-fd N), and the MSI. Signing is not
# reproducible, so the build record keeps the unsigned .exe's SHA-256 as
# the reference. --snapshot names the files, and the product in the MSI (the
# uninstall entry), as a test build, not a release; a build configured as
# a test build (RUSTDESK_ID_PRIVATE_BUILD, which release.sh --snapshot
# sets) is packed only so.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/signing-password.sh
source "$here/signing-password.sh"
usage="usage: $0 BUILD_DIR OUT_DIR [--snapshot] [--sign FILE.p12 [--timestamp URL]]"
dirs=()
p12=
timestamp=()
snapshot=
while [ $# -gt 0 ]; do
  case $1 in
    --sign | --timestamp)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      if [ "$1" = --sign ]; then p12=$(realpath -m -- "$2"); else timestamp=(--timestamp "$2"); fi
      shift 2
      ;;
    --snapshot) snapshot=-snapshot; shift ;;
    --password-fd)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      read_password_fd "$2"
      shift 2
      ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
[ ${#dirs[@]} -eq 2 ] || { echo "$usage" >&2; exit 2; }
[ ${#timestamp[@]} -eq 0 ] || [ -n "$p12" ] || { echo "--timestamp needs --sign" >&2; exit 2; }
set -- "${dirs[@]}"
source=$(cd "$(dirname "$0")/.." && pwd)
# The password and the file are checked before anything is made.
[ -z "$p12" ] || signer=$(with_password "$source/scripts/sign.sh" --subject "$p12")
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
exe=$build/rustdesk-id.exe
recorder=$build/rustdesk-id-record.exe
for file in "$exe" "$recorder"; do
  [ -f "$file" ] || { echo "no $file: build it first" >&2; exit 1; }
done
private=$(sed -n 's/^RUSTDESK_ID_PRIVATE_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$private" ] || [ -n "$snapshot" ] ||
  { echo "$build is a test build ($private): package it with --snapshot." >&2; exit 1; }
product_name=()
[ -z "$snapshot" ] || product_name=(--product-name "rustdesk-id (${private:-test build})")
name=rustdesk-id-$version$snapshot-win64

# Only this folder's own .git counts: an unpacked archive may lie inside
# some other repository.
if [ -e "$source/.git" ] && git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  commit=$(git -C "$source" rev-parse HEAD)
  # The release list, which release.sh adds a release to, is not packed.
  git -C "$source" diff --quiet HEAD -- . ':(exclude)RELEASES.md' ':(exclude)releases' ||
    commit="$commit, with uncommitted changes"
  time=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct HEAD)}
else
  commit="unknown (built from a source folder without git)"
  # 2026-01-01 00:00:00 UTC.
  time=${SOURCE_DATE_EPOCH:-1767225600}
fi
exe_hash=$(sha256sum "$exe" | cut -d' ' -f1)
recorder_hash=$(sha256sum "$recorder" | cut -d' ' -f1)

# In OUT_DIR, so that the moves at the end are renames: each file there is
# whole or absent.
staging=$(mktemp -d "$out/.rustdesk-id-package.XXXXXX")
trap 'rm -rf "$staging"' EXIT
# What goes to OUT_DIR, each with its .sha256: files made in $made, their
# names in $outputs.
made=$staging/made
mkdir "$made" "$staging/$name"
outputs=()
cp "$exe" "$recorder" "$staging/$name/"
# Notepad before Windows 10 version 1809 shows a text with bare line feeds
# as one line.
crlf() { sed -e 's/\r$//' -e 's/$/\r/'; }
scripts=(powershell/rustdesk-id-line.ps1 powershell/rustdesk-id-last.ps1)
mkdir "$staging/$name/docs" "$staging/$name/powershell"
for text in README.md LICENSE docs/deploying.md docs/collecting-ids.md docs/signing.md docs/building.md \
  "${scripts[@]}"; do
  crlf <"$source/$text" >"$staging/$name/$text"
done
# What the static links brought in, read from this build's linker maps.
for map in "$build/rustdesk-id.map" "$build/rustdesk-id-record.map"; do
  [ -f "$map" ] || { echo "no $map: build again" >&2; exit 1; }
done
"$source/scripts/third-party.mjs" notices "$build/rustdesk-id.map" "$build/rustdesk-id-record.map" \
  "$staging/$name/THIRD-PARTY-NOTICES.txt"
# Signed here, once, so that the ZIP and the MSI carry the same bytes.
if [ -n "$p12" ]; then
  for program in rustdesk-id.exe rustdesk-id-record.exe; do
    with_password "$source/scripts/sign.sh" "${timestamp[@]}" "$p12" \
      "$staging/$name/$program" >/dev/null
  done
  signed_hash=$(sha256sum "$staging/$name/rustdesk-id.exe" | cut -d' ' -f1)
  signed_recorder_hash=$(sha256sum "$staging/$name/rustdesk-id-record.exe" | cut -d' ' -f1)
fi

msi=rustdesk-id-$version$snapshot-x64.msi
"$source/scripts/make-msi.sh" "${product_name[@]}" "$staging/$name" "$version" "$time" "$made/$msi"
[ -z "$p12" ] ||
  with_password "$source/scripts/sign.sh" "${timestamp[@]}" "$p12" "$made/$msi" >/dev/null
outputs+=("$msi")
msi_hash=$(sha256sum "$made/$msi" | cut -d' ' -f1)

# The software bill of materials: every program shipped, each with what its
# own link put into it, and the scripts.
bill=rustdesk-id-$version$snapshot.cdx.json
script_options=()
for script in "${scripts[@]}"; do script_options+=(--script "$staging/$name/$script"); done
"$source/scripts/third-party.mjs" bill "$version" "$made/$bill" ${p12:+--signed "$staging/$name"} "${script_options[@]}" \
  "$build/rustdesk-id.map" "$exe" "$build/rustdesk-id-record.map" "$recorder"
outputs+=("$bill")
bill_hash=$(sha256sum "$made/$bill" | cut -d' ' -f1)

{
  echo "rustdesk-id $version"
  [ -z "$snapshot" ] || echo "snapshot: a test build of this commit, not a release"
  echo "commit: $commit"
  echo "rustdesk-id.exe SHA-256: $exe_hash"
  echo "rustdesk-id-record.exe SHA-256: $recorder_hash"
  for script in "${scripts[@]}"; do
    echo "${script/\//\\} SHA-256: $(sha256sum "$staging/$name/$script" | cut -d' ' -f1)"
  done
  echo "$msi SHA-256: $msi_hash"
  echo "$bill SHA-256: $bill_hash"
  if [ -n "$p12" ]; then
    echo "signed rustdesk-id.exe SHA-256: $signed_hash, signed by: $signer"
    echo "signed rustdesk-id-record.exe SHA-256: $signed_recorder_hash, signed by: $signer"
    echo "osslsigncode remove-signature gives back the unsigned .exe above, byte for byte."
  fi
  # Debian's release, not its point release: those update packages that
  # may not touch the bytes, and the packages below say what did.
  debian=$(. /etc/os-release && echo "${NAME%% *} ${VERSION_ID:-}")
  echo "built on $debian with these packages:"
  "$source/scripts/build-record-packages.sh" "$build" | sed 's/^/  /'
  echo "To rebuild: check out the commit and run scripts/release.sh${snapshot:+ --snapshot} on $debian with"
  if [ -n "$p12" ]; then
    echo "these packages; the unsigned .exe comes out the same, byte for byte."
  else
    echo "these packages; the .exe, the MSI, the bill of materials and this ZIP come out the same, byte for byte."
  fi
} | crlf >"$staging/$name/BUILD-INFO.txt"

(cd "$staging" && mapfile -t files < <(find "$name" -type f) &&
  "$source/cmake/reproducible-zip.sh" "$made/$name.zip" "$time" "${files[@]}")
outputs+=("$name.zip")

# All made and signed. The files move first, their .sha256 files after
# them, so that no .sha256 in OUT_DIR names bytes that are not beside it.
for file in "${outputs[@]}"; do
  (cd "$made" && sha256sum "$file" >"$file.sha256")
  rm -f "$out/$file.sha256"
done
for file in "${outputs[@]}"; do mv -f "$made/$file" "$out/"; done
for file in "${outputs[@]}"; do
  mv -f "$made/$file.sha256" "$out/"
  echo "$out/$file: SHA-256 $(cut -d' ' -f1 "$out/$file.sha256")"
done
if [ -n "$p12" ]; then
  echo "rustdesk-id.exe inside: signed by $signer, SHA-256 $signed_hash; unsigned $exe_hash"
  echo "rustdesk-id-record.exe inside: signed by $signer, SHA-256 $signed_recorder_hash; unsigned $recorder_hash"
else
  echo "rustdesk-id.exe inside: SHA-256 $exe_hash"
  echo "rustdesk-id-record.exe inside: SHA-256 $recorder_hash"
fi
