#!/bin/sh
# What the MSI tells Windows Installer, read back from its tables with
# msiinfo: where the files go (64-bit Program Files), for all users, without
# a restart, and how versions replace one another -- an older one is found
# and removed first, a newer one stops the installation with a message. The
# product code follows the version, the upgrade code never changes, and the
# package code changes with the commit. make-msi.sh refuses what would make
# a broken package.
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

mkdir "$scratch/files"
cp "$exe" "$scratch/files/rustdesk-id.exe"
cp "$source/README.md" "$source/LICENSE" "$scratch/files/"
build() { # VERSION COMMIT OUT_DIR
  "$make_msi" "$scratch/files" "$1" "$2" 1700000000 "$3/rustdesk-id-$1-x64.msi" >/dev/null
}
build "$version" one "$scratch/one"
build "$version" another "$scratch/another"
build "$older" one "$scratch/older"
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
INSTALLFOLDER${tab}ProgramFiles64Folder${tab}rustdesk-id
ProgramFiles64Folder${tab}TARGETDIR${tab}.
TARGETDIR${tab}${tab}SourceDir
ROWS
# Attributes 256: a 64-bit component, whose files and registry Windows
# does not redirect to the 32-bit places.
exact Component <<ROWS
Program${tab}{FB219B03-8B0A-4FA6-8687-2FBC32E4AAC9}${tab}INSTALLFOLDER${tab}256${tab}${tab}rustdesk_id.exe
ROWS
# The .exe with its file version, so Windows Installer compares versions,
# not dates; attributes 512: vital, a failure to copy it fails the install.
exact File <<ROWS
rustdesk_id.exe${tab}Program${tab}rustdesk-id.exe${tab}$(stat -c %s "$exe")${tab}$file_version${tab}${tab}512${tab}1
README.md${tab}Program${tab}README.md${tab}$(stat -c %s "$source/README.md")${tab}${tab}${tab}512${tab}2
LICENSE${tab}Program${tab}LICENSE${tab}$(stat -c %s "$source/LICENSE")${tab}${tab}${tab}512${tab}3
ROWS
# Below this version (exclusive, attributes 1: carry the feature states
# over) is found and removed; above it (attributes 2: detect only) stops
# the installation through the launch condition.
exact Upgrade <<ROWS
$upgrade_code${tab}${tab}$version${tab}${tab}1${tab}${tab}WIX_UPGRADE_DETECTED
$upgrade_code${tab}$version${tab}${tab}${tab}2${tab}${tab}WIX_DOWNGRADE_DETECTED
ROWS
exact LaunchCondition <<ROWS
NOT WIX_DOWNGRADE_DETECTED${tab}A newer version of rustdesk-id is already installed.
ROWS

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
ProductName rustdesk-id
ProductVersion $version
Manufacturer the rustdesk-id authors
UpgradeCode $upgrade_code
SecureCustomProperties WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED
PROPERTIES

# A silent installation runs the execute sequence alone: related versions
# are found before the launch condition is judged, and the older one is
# removed whole before anything of this one is installed. Nothing
# schedules or forces a restart.
rows "$msi" InstallExecuteSequence | sort -t "$tab" -k 3n | cut -f 1 |
  grep -x -e FindRelatedProducts -e LaunchConditions -e InstallValidate \
    -e RemoveExistingProducts -e InstallInitialize -e InstallFiles \
    -e ScheduleReboot -e ForceReboot >"$scratch/actual" || true
printf '%s\n' FindRelatedProducts LaunchConditions InstallValidate RemoveExistingProducts \
  InstallInitialize InstallFiles >"$scratch/expected"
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
# Same version, another commit: the same product, another package.
[ "$(property "$scratch/another/rustdesk-id-$version-x64.msi" ProductCode)" = "$product" ] ||
  fail "two commits of version $version give two product codes"
[ "$(revision "$scratch/another/rustdesk-id-$version-x64.msi")" != "$package" ] ||
  fail "two commits of version $version give the same package code $package"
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
