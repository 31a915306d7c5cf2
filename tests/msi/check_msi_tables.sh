#!/bin/sh
# What the MSI tells Windows Installer, read back from its tables with
# msiinfo: where the files go (64-bit Program Files), for all users, without
# a restart, and how versions replace one another -- an older one, or
# another build of the same one, is found and removed first, a newer one
# stops the installation with a message. The product code follows the
# version and the .exe, the upgrade code never changes, and the package code
# changes with the commit. The rules of Windows Installer's validation that
# apply to these tables hold (ICE03, ICE60). make-msi.sh refuses what would
# make a broken package.
# Usage: check_msi_tables.sh MAKE_MSI EXE SOURCE_DIR VERSION FILE_VERSION
set -eu
make_msi=$1
exe=$2
source=$3
version=$4
file_version=$5
older=0.1.0
upgrade_code={6FB81D65-7CDE-4C5B-ABF3-B121BF09B0CA}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$1"; failed=1; }

"$(dirname "$0")/stage_files.sh" "$exe" "$source" "$scratch/files"
build() { # VERSION COMMIT OUT_DIR [FOLDER]
  "$make_msi" "${4:-$scratch/files}" "$1" "$2" 1700000000 "$3/rustdesk-id-$1-x64.msi" >/dev/null
}
build "$version" one "$scratch/one"
build "$version" another "$scratch/another"
build "$older" one "$scratch/older"
# The same version with another .exe (as a signed one is), and with
# another README.
cp -r "$scratch/files" "$scratch/other-exe"
printf 'signed' >>"$scratch/other-exe/rustdesk-id.exe"
build "$version" one "$scratch/rebuilt" "$scratch/other-exe"
cp -r "$scratch/files" "$scratch/other-readme"
echo "A line more." >>"$scratch/other-readme/README.md"
build "$version" one "$scratch/reworded" "$scratch/other-readme"
msi=$scratch/one/rustdesk-id-$version-x64.msi

# A table's rows, without msiinfo's three lines of column names and types.
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4 | LC_ALL=C sort; }
property() { rows "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
revision() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
# Each table's rows exactly, as TABLE, then its rows; -- ends them.
tab=$(printf '\t')
exact() {
  table=$1
  LC_ALL=C sort >"$scratch/expected"
  rows "$msi" "$table" >"$scratch/actual"
  cmp -s "$scratch/actual" "$scratch/expected" ||
    { fail "the $table table holds, instead of the expected rows:"; diff "$scratch/expected" "$scratch/actual" || true; }
}

# rustdesk-id under the 64-bit Program Files, not Program Files (x86).
exact Directory <<ROWS
INSTALLFOLDER${tab}ProgramFiles64Folder${tab}RUSTDE~1|rustdesk-id
DOCSFOLDER${tab}INSTALLFOLDER${tab}docs
ProgramFiles64Folder${tab}TARGETDIR${tab}.
TARGETDIR${tab}${tab}SourceDir
ROWS
# Attributes 256: a 64-bit component, whose files and registry Windows
# does not redirect to the 32-bit places.
exact Component <<ROWS
Program${tab}{FB219B03-8B0A-4FA6-8687-2FBC32E4AAC9}${tab}INSTALLFOLDER${tab}256${tab}${tab}rustdesk_id.exe
Documents${tab}{078A9CDB-3C31-4083-A5B4-95C96606E944}${tab}DOCSFOLDER${tab}256${tab}${tab}deploying.md
ROWS
size() { stat -c %s "$scratch/files/$1"; }
# The .exe with its file version and language (U.S. English, as its
# version information says), so Windows Installer compares versions, not
# dates; attributes 512: vital, a failure to copy it fails the install.
exact File <<ROWS
rustdesk_id.exe${tab}Program${tab}RUSTDE~1.EXE|rustdesk-id.exe${tab}$(stat -c %s "$exe")${tab}$file_version${tab}1033${tab}512${tab}1
README.md${tab}Program${tab}README.md${tab}$(size README.md)${tab}${tab}${tab}512${tab}2
LICENSE${tab}Program${tab}LICENSE${tab}$(size LICENSE)${tab}${tab}${tab}512${tab}3
THIRD_PARTY_NOTICES.txt${tab}Program${tab}THIRD-~1.TXT|THIRD-PARTY-NOTICES.txt${tab}$(size THIRD-PARTY-NOTICES.txt)${tab}${tab}${tab}512${tab}4
deploying.md${tab}Documents${tab}DEPLOY~1.MD|deploying.md${tab}$(size docs/deploying.md)${tab}${tab}${tab}512${tab}5
collecting_ids.md${tab}Documents${tab}COLLEC~1.MD|collecting-ids.md${tab}$(size docs/collecting-ids.md)${tab}${tab}${tab}512${tab}6
signing.md${tab}Documents${tab}signing.md${tab}$(size docs/signing.md)${tab}${tab}${tab}512${tab}7
building.md${tab}Documents${tab}building.md${tab}$(size docs/building.md)${tab}${tab}${tab}512${tab}8
ROWS
# Up to this version (inclusive, 0x200; 1: carry the feature states over)
# is found and removed, so another build of it replaces the one installed;
# above it (attributes 2: detect only) stops the installation through the
# launch condition.
exact Upgrade <<ROWS
$upgrade_code${tab}${tab}$version${tab}${tab}513${tab}${tab}WIX_UPGRADE_DETECTED
$upgrade_code${tab}$version${tab}${tab}${tab}2${tab}${tab}WIX_DOWNGRADE_DETECTED
ROWS
exact LaunchCondition <<ROWS
NOT WIX_DOWNGRADE_DETECTED${tab}A newer version of rustdesk-id is already installed.
ROWS
# Type 51: sets the property that becomes the uninstall entry's
# InstallLocation, to the folder; immediate, so before it is written.
exact CustomAction <<ROWS
SetInstallLocation${tab}51${tab}ARPINSTALLLOCATION${tab}[INSTALLFOLDER]${tab}
ROWS

# Windows Installer's validation, as rules over every row, so that a file
# added later is held to them too. ICE60: a file has a version and its
# language, or (a text) a hash in MsiFileHash; never both, never neither.
rows "$msi" MsiFileHash | cut -f 1 >"$scratch/hashed"
rows "$msi" File | awk -F '\t' -v hashed="$scratch/hashed" '
  BEGIN { while ((getline file < hashed) > 0) hash[file] = 1 }
  $5 != "" && $1 in hash { print $1 " has a version and a hash" }
  $5 != "" && $6 == "" { print $1 " has a version and no language" }
  $5 == "" && !($1 in hash) { print $1 " has neither a version nor a hash" }' >"$scratch/broken"
# ICE03: a file's or folder's name that is not a short one (8.3: at most 8
# characters, a dot and 3 more, none of them a space, a dot or
# \?|><:/*"+,;=[]) comes as SHORT|long, and no two things in a folder have
# the same short name. The root's and "." (the parent folder) are not names.
{
  rows "$msi" Component | awk -F '\t' '{ print "C\t" $1 "\t" $3 }'
  rows "$msi" Directory | awk -F '\t' '$2 != "" && $3 != "." { print "D\t" $1 "\t" $2 "\t" $3 }'
  rows "$msi" File | awk -F '\t' '{ print "F\t" $1 "\t" $2 "\t" $3 }'
} | LC_ALL=C sort -t "$tab" -k 1,1 | awk -F '\t' '
  function short(name, dot) {
    dot = match(name, /\.[^.]*$/)
    if (name == "" || dot == 1 || name ~ /[ \\?|><:\/*"+,;=]/ || index(name, "[") || index(name, "]"))
      return 0
    if (dot == 0) return length(name) <= 8
    return dot <= 9 && length(name) > dot && length(name) - dot <= 3 && substr(name, 1, dot - 1) !~ /\./
  }
  $1 == "C" { folder[$2] = $3; next }
  {
    where = $1 == "D" ? $3 : folder[$3]
    name = $4
    if (index(name, "|")) name = substr(name, 1, index(name, "|") - 1)
    if (!short(name)) print $2 " has no short name: " $4
    else if ((where, toupper(name)) in seen) print $2 " has the short name of " seen[where, toupper(name)] ": " $4
    else seen[where, toupper(name)] = $2
  }' >>"$scratch/broken"
[ ! -s "$scratch/broken" ] || { fail "against Windows Installer's validation:"; cat "$scratch/broken"; }

# Properties, each NAME VALUE: per machine, never a restart, and what
# Add/Remove Programs shows. The found versions must be secure properties,
# or a per-machine installation does not see them.
while read -r name value; do
  actual=$(property "$msi" "$name")
  [ "$actual" = "$value" ] || fail "property $name is \"$actual\", not \"$value\""
done <<PROPERTIES
ALLUSERS 1
REBOOT ReallySuppress
ARPNOMODIFY 1
ARPNOREPAIR 1
ProductName rustdesk-id
ProductVersion $version
Manufacturer the rustdesk-id authors
UpgradeCode $upgrade_code
SecureCustomProperties WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED
PROPERTIES

# A silent installation runs the execute sequence alone: related versions
# are found before the launch condition is judged, the folder is known
# when InstallLocation is set, and the older one is removed whole before
# anything of this one is installed. Nothing schedules or forces a restart.
rows "$msi" InstallExecuteSequence | sort -t "$tab" -k 3n | cut -f 1 |
  grep -x -e FindRelatedProducts -e LaunchConditions -e CostFinalize -e SetInstallLocation \
    -e InstallValidate -e RemoveExistingProducts -e InstallInitialize -e InstallFiles \
    -e ScheduleReboot -e ForceReboot >"$scratch/actual" || true
printf '%s\n' FindRelatedProducts LaunchConditions CostFinalize SetInstallLocation InstallValidate \
  RemoveExistingProducts InstallInitialize InstallFiles >"$scratch/expected"
cmp -s "$scratch/actual" "$scratch/expected" ||
  { fail "the execute sequence runs, in this order:"; cat "$scratch/actual"; }

msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' ||
  fail "the summary does not mark the package as x64"

# The codes: each a GUID in upper case, as Windows Installer requires.
guid='^{[0-9A-F]\{8\}-[0-9A-F]\{4\}-[0-9A-F]\{4\}-[0-9A-F]\{4\}-[0-9A-F]\{12\}}$'
product=$(property "$msi" ProductCode)
package=$(revision "$msi")
for code in "$product" "$package" "$(property "$scratch/older/rustdesk-id-$older-x64.msi" ProductCode)"; do
  echo "$code" | grep -q "$guid" || fail "\"$code\" is not a GUID in upper case"
done
# Same version, each BUILD_FOLDER SAME_PRODUCT: another commit of the same
# .exe is the same product, another package; another .exe (signed, or
# signed again) is another product, so either replaces the other; another
# README is the same product, so that the texts can name its code.
while read -r other same_product; do
  other_msi=$scratch/$other/rustdesk-id-$version-x64.msi
  if [ "$same_product" = yes ]; then
    [ "$(property "$other_msi" ProductCode)" = "$product" ] ||
      fail "version $version, built again as $other, is another product"
  else
    [ "$(property "$other_msi" ProductCode)" != "$product" ] ||
      fail "version $version, built again as $other, has the same product code $product"
  fi
  [ "$(revision "$other_msi")" != "$package" ] ||
    fail "version $version, built again as $other, has the same package code $package"
done <<BUILDS
another yes
rebuilt no
reworded yes
BUILDS
# Another version: another product, the same upgrade code and component.
older_msi=$scratch/older/rustdesk-id-$older-x64.msi
[ "$(property "$older_msi" ProductCode)" != "$product" ] ||
  fail "versions $older and $version have the same product code $product"
[ "$(property "$older_msi" UpgradeCode)" = "$upgrade_code" ] ||
  fail "version $older has another upgrade code"
[ "$(rows "$older_msi" Component)" = "$(rows "$msi" Component)" ] ||
  fail "versions $older and $version have different components"

# What make-msi.sh refuses, each FOLDER_CHANGE VERSION: a version Windows
# Installer cannot compare (three numbers, at most 255.255.65535), an .exe
# without version information, a missing text.
while read -r change bad_version; do
  rm -rf "$scratch/bad" "$scratch/bad-out"
  cp -r "$scratch/files" "$scratch/bad"
  case $change in
    no-version-info) cp "$source/LICENSE" "$scratch/bad/rustdesk-id.exe" ;;
    no-readme) rm "$scratch/bad/README.md" ;;
  esac
  if "$make_msi" "$scratch/bad" "$bad_version" one 1700000000 "$scratch/bad-out/bad.msi" \
      2>/dev/null; then
    fail "make-msi.sh made an MSI with $change, version $bad_version"
  elif [ -n "$(ls -A "$scratch/bad-out" 2>/dev/null)" ]; then
    fail "make-msi.sh failed with $change, version $bad_version, but left $(ls "$scratch/bad-out")"
  fi
done <<CASES
as-is 1.2
as-is 1.2.3.4
as-is v1.2.3
as-is 256.0.0
as-is 1.256.0
as-is 1.0.65536
as-is 1.0.x
no-version-info $version
no-readme $version
CASES
# The largest version it can take.
build 255.255.65535 one "$scratch/largest" || fail "make-msi.sh refuses version 255.255.65535"

[ "$failed" -eq 0 ] && echo "rustdesk-id-$version-x64.msi: its tables and codes are as expected"
exit "$failed"
