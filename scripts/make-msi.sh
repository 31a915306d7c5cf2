#!/bin/bash
# Makes the Windows Installer package OUT.msi from FOLDER's rustdesk-id.exe, README.md and LICENSE, as they are, with
# wixl (packaging/rustdesk-id.wxs). The same files, version, commit and
# time give the same bytes:
# - wixl writes the current time into the package and the files' times into
#   its cabinet, so it runs under faketime at EPOCH, in UTC, on copies
#   dated EPOCH;
# - wixl draws a random package code, so it is replaced by one derived from
#   the version, the commit and the files (a name-based UUID, RFC 4122
#   version 5): another build of the same version is another package.
# The product code is derived from the version alone, so each version is
# another product and replaces the one installed (a major upgrade).
# wixl leaves the File table's version empty; the .exe's own file version
# goes there, so that Windows Installer treats it as a versioned file.
# Usage: scripts/make-msi.sh FOLDER VERSION COMMIT EPOCH OUT.msi
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 FOLDER VERSION COMMIT EPOCH OUT.msi" >&2; exit 2; }
folder=$1
version=$2
commit=$3
time=$4
msi=$5
source=$(cd "$(dirname "$0")/.." && pwd)
export LC_ALL=C.UTF-8

# Windows Installer reads major.minor.build, each a number: 255, 255, 65535
# at most.
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] &&
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] &&
  [ "${BASH_REMATCH[3]}" -le 65535 ] ||
  { echo "version $version is not major.minor.build within 255.255.65535" >&2; exit 1; }
for file in rustdesk-id.exe README.md LICENSE; do
  [ -f "$folder/$file" ] || { echo "no $folder/$file" >&2; exit 1; }
done

# A name-based UUID (RFC 4122 version 5) in upper case, as Windows Installer
# wants them: SHA-1 of this namespace's 16 bytes and the name.
namespace=4DCB1330-3B2B-4766-B80F-5AAC8FCEA3FC
uuid5() {
  local hex
  hex=$({ printf '%b' "$(echo "${namespace//-/}" | sed 's/../\\x&/g')"; printf '%s' "$1"; } |
    sha1sum | cut -c1-32)
  printf '%s-%s-5%s-%x%s-%s\n' "${hex:0:8}" "${hex:8:4}" "${hex:13:3}" \
    $(((0x${hex:16:1} & 3) | 8)) "${hex:17:3}" "${hex:20:12}" | tr a-f A-F
}

# The file version from the .exe's fixed version information
# (VS_FIXEDFILEINFO): its signature 0xFEEF04BD and structure version 1.0,
# then the version as two 32-bit numbers, little-endian.
exe=$folder/rustdesk-id.exe
offset=$(LC_ALL=C grep -m 1 -obUaP '\xbd\x04\xef\xfe\x00\x00\x01\x00' "$exe" | head -n 1 | cut -d: -f1) ||
  true
[ -n "$offset" ] || { echo "$exe has no version information" >&2; exit 1; }
read -r minor major revision build < <(od -An -tu2 -j $((offset + 8)) -N 8 "$exe")
file_version=$major.$minor.$build.$revision

files_hash=$(cd "$folder" && sha256sum rustdesk-id.exe README.md LICENSE | sha256sum | cut -c1-64)
product_code=$(uuid5 "product $version")
package_code=$(uuid5 "package $version $commit $files_hash")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-msi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/files"
cp "$folder/rustdesk-id.exe" "$folder/README.md" "$folder/LICENSE" "$scratch/files/"
chmod 0644 "$scratch/files"/*
touch -d "@$time" "$scratch/files"/*

mkdir -p "$(dirname "$msi")"
rm -f "$msi"
# wixl finds the files relative to the current folder, not by absolute names.
(cd "$scratch" && TZ=UTC faketime -f "$(date -u -d "@$time" '+%Y-%m-%d %H:%M:%S')" \
  wixl --arch x64 -o package.msi -D Version="$version" -D ProductCode="$product_code" \
  -D Folder=files "$source/packaging/rustdesk-id.wxs")
# Summary information: subject, author, template (as wixl wrote them), then
# the package code.
msibuild "$scratch/package.msi" \
  -q "UPDATE \`File\` SET \`Version\` = '$file_version' WHERE \`File\` = 'rustdesk_id.exe'" \
  -s rustdesk-id "the rustdesk-id authors" "x64;1033" "{$package_code}"
mv "$scratch/package.msi" "$msi"
