#!/bin/bash
# Makes the Windows Installer package OUT.msi from the files in FOLDER that
# packaging/rustdesk-id.wxs names (Source="$(var.Folder)/NAME"), as they
# are, with wixl, and prints its product code. The same files, version,
# commit and time give the same bytes:
# - wixl writes the current time into the package and the files' times into
#   its cabinet, so it runs under faketime at EPOCH, in UTC, on copies
#   dated EPOCH;
# - wixl draws a random package code, so it is replaced by one derived from
#   the version, the commit and the files (a name-based UUID, RFC 4122
#   version 5): another build of the same version is another package.
# The product code is derived from the version and the .exe's bytes: each
# build of a version (the published one, one signed by an organisation, a
# signing with another time stamp) is a product of its own, and any of them
# replaces whichever is installed, of the same version or older (a major
# upgrade). The texts are left out of it, so that they can name it.
# wixl cannot write what Windows Installer's validation (ICE03, ICE60)
# asks for, so it is set afterwards: the .exe's version and language from
# its version information, instead of the hash that wixl gives every file;
# a short name for every long file and folder name.
# --product-name NAME names the product (the uninstall entry) otherwise
# than rustdesk-id: a test build says so there.
# Usage: scripts/make-msi.sh [--product-name NAME] FOLDER VERSION COMMIT EPOCH OUT.msi
set -euo pipefail
usage="usage: $0 [--product-name NAME] FOLDER VERSION COMMIT EPOCH OUT.msi"
product_name=rustdesk-id
if [ "${1-}" = --product-name ]; then
  [ $# -ge 2 ] && [[ $2 =~ ^[A-Za-z0-9\ .,+()-]+$ ]] || { echo "$usage" >&2; exit 2; }
  product_name=$2
  shift 2
fi
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
folder=$1
version=$2
commit=$3
time=$4
msi=$5
source=$(cd "$(dirname "$0")/.." && pwd)
wxs=$source/packaging/rustdesk-id.wxs
export LC_ALL=C.UTF-8

# Windows Installer reads major.minor.build, each a number: 255, 255, 65535
# at most.
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] &&
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] &&
  [ "${BASH_REMATCH[3]}" -le 65535 ] ||
  { echo "version $version is not major.minor.build within 255.255.65535" >&2; exit 1; }
mapfile -t files < <(grep '<File ' "$wxs" | grep -o 'Source="$(var\.Folder)/[^"]*"' | sed 's/^[^/]*\///; s/"$//')
for file in "${files[@]}"; do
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
# Its languages from the Translation value: a Var block (its size, its
# value's size in bytes and its type, 16 bits each, then the key in UTF-16
# and padding to 32 bits: 32 bytes), whose value is a 16-bit language and
# code page for each language.
key=$(LC_ALL=C grep -m 1 -obUaP 'T\x00r\x00a\x00n\x00s\x00l\x00a\x00t\x00i\x00o\x00n\x00\x00\x00\x00\x00' "$exe" | head -n 1 | cut -d: -f1) ||
  true
[ -n "$key" ] || { echo "$exe has no language in its version information" >&2; exit 1; }
read -r value_size < <(od -An -tu2 -j $((key - 4)) -N 2 "$exe")
languages=$(od -An -v -tu2 -j $((key + 26)) -N "$value_size" "$exe" |
  xargs -n 2 | cut -d' ' -f1 | paste -sd,)
[ -n "$languages" ] || { echo "$exe names no language in its version information" >&2; exit 1; }

files_hash=$(cd "$folder" && sha256sum "${files[@]}" | sha256sum | cut -c1-64)
exe_hash=$(sha256sum "$exe" | cut -c1-64)
product_code=$(uuid5 "product $version $exe_hash")
package_code=$(uuid5 "package $version $commit $files_hash")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-msi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/files"
(cd "$folder" && cp --parents "${files[@]}" "$scratch/files/")
find "$scratch/files" -type f -exec chmod 0644 {} + -exec touch -d "@$time" {} +

mkdir -p "$(dirname "$msi")"
rm -f "$msi"
# wixl finds the files relative to the current folder, not by absolute names.
(cd "$scratch" && TZ=UTC faketime -f "$(date -u -d "@$time" '+%Y-%m-%d %H:%M:%S')" \
  wixl --arch x64 -o package.msi -D Version="$version" -D ProductCode="$product_code" \
  -D Folder=files "$wxs")

# The rows of a table of the package, tab-separated, without msiinfo's
# three lines of column names and types.
rows() { msiinfo export "$scratch/package.msi" "$1" | tr -d '\r' | tail -n +4; }
# A short name (8.3) for every long file or folder name, in the
# "SHORT|long" form, made as Windows makes them: the first letters of the
# name and ~N, unique in its folder. A name is short if it has at most 8
# characters, a dot and 3 more, none of them a space, a dot or one of
# \?|><:/*"+,;=[]. Each query sets one row's name.
short_names() {
  {
    rows Component | awk -F '\t' '{ print "C\t" $1 "\t" $3 }'
    # The root and "." (the parent folder itself) are not names.
    rows Directory | awk -F '\t' '$2 != "" && $3 != "." { print "D\t" $1 "\t" $2 "\t" $3 }'
    rows File | awk -F '\t' '{ print "F\t" $1 "\t" $2 "\t" $3 }'
  } | LC_ALL=C sort -t "$(printf '\t')" -k 1,1 -k 4,4 | awk -F '\t' '
    function short(name, dot) {
      dot = match(name, /\.[^.]*$/)
      if (dot == 1 || name ~ /[ \\?|><:\/*"+,;=]/ || index(name, "[") || index(name, "]")) return 0
      if (dot == 0) return length(name) <= 8
      return dot <= 9 && length(name) > dot && length(name) - dot <= 3 && substr(name, 1, dot - 1) !~ /\./
    }
    function letters(text) { text = toupper(text); gsub(/[^A-Z0-9_^$~!#%&@{}()`-]/, "", text); return text }
    $1 == "C" { folder[$2] = $3; next }
    {
      n++; kind[n] = $1; key[n] = $2; name[n] = $4
      where[n] = $1 == "D" ? $3 : folder[$3]
      if (index($4, "|")) taken[where[n], toupper(substr($4, 1, index($4, "|") - 1))] = 1
      else if (short($4)) taken[where[n], toupper($4)] = 1
    }
    END {
      for (i = 1; i <= n; i++) {
        if (index(name[i], "|") || short(name[i])) continue
        dot = match(name[i], /\.[^.]*$/)
        stem = letters(dot ? substr(name[i], 1, dot - 1) : name[i])
        extension = dot ? letters(substr(name[i], dot + 1)) : ""
        if (stem == "") stem = "FILE"
        if (extension != "") extension = "." substr(extension, 1, 3)
        for (number = 1; ; number++) {
          tail = "~" number
          candidate = substr(stem, 1, 8 - length(tail)) tail extension
          if (!((where[i], candidate) in taken)) break
        }
        taken[where[i], candidate] = 1
        table = kind[i] == "F" ? "File` SET `FileName" : "Directory` SET `DefaultDir"
        column = kind[i] == "F" ? "File" : "Directory"
        printf "UPDATE `%s` = '\''%s|%s'\'' WHERE `%s` = '\''%s'\''\n", table, candidate, name[i], column, key[i]
      }
    }'
}
names=$(short_names)
queries=()
while IFS= read -r query; do [ -z "$query" ] || queries+=(-q "$query"); done <<<"$names"
# Only when asked: rustdesk-id's package stays as it was, byte for byte.
[ "$product_name" = rustdesk-id ] ||
  queries+=(-q "UPDATE \`Property\` SET \`Value\` = '$product_name' WHERE \`Property\` = 'ProductName'")

# A versioned file is compared by its version and language; the hash is
# for unversioned files only. The major upgrade takes the same version too
# (VersionMax inclusive, attributes 0x200 and 1 to carry the feature states
# over): another build of it replaces the one installed. wixl writes the
# row without that; the row's attributes are part of its key, so it is
# written anew.
upgrade_code=$(rows Property | awk -F '\t' '$1 == "UpgradeCode" { print $2 }')
# Summary information: subject, author, template (as wixl wrote them), then
# the package code.
msibuild "$scratch/package.msi" "${queries[@]}" \
  -q "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '$languages' WHERE \`File\` = 'rustdesk_id.exe'" \
  -q "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = 'rustdesk_id.exe'" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
  -s "$product_name" "the rustdesk-id authors" "x64;1033" "{$package_code}"
mv "$scratch/package.msi" "$msi"
echo "$(basename "$msi"): product code {$product_code}"
