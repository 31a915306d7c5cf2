#!/bin/bash
# Makes the Windows Installer package OUT.msi from the files in FOLDER that
# packaging/rustdesk-id.wxs names (Source="$(var.Folder)/PATH", PATH being
# where the file goes under the install folder), as they are, and the
# package's own (Source="$(var.Packaging)/PATH", from packaging/), with
# wixl, and prints its product code in one line, "OUT.msi's name: product
# code {GUID}". The same files, version and time give the same
# bytes: wixl writes the current time into the package and the files' times
# into its cabinet, so it runs under faketime at EPOCH, in UTC, on copies
# dated EPOCH.
# The codes, each a name-based UUID (RFC 4122 version 5):
# - the product code, of the version, every file the package installs (its
#   bytes and its path), what makes the package (the .wxs, this script, the
#   product's name) and every row of every table of the finished package
#   (made with a stand-in product code, then set; the summary aside, which
#   holds the package code and the time): whatever an administrator could
#   tell apart, also what another wixl would write otherwise. Any
#   change of an installed byte (a signed .exe, a reworded README, other
#   notices) makes another product, and any of them replaces whichever is
#   installed, of the same version or older (a major upgrade, which removes
#   the installed product whole before installing). So no text the package
#   installs can name its own product code. The commit is not in it: two
#   commits that make the same package make the same product;
# - the package code (wixl draws a random one), of the product code and the
#   same tables. So the same package built again has the same package code,
#   and another package (another product code) another; never the same
#   product code with another package code, which Windows Installer refuses
#   where that product is installed (error 1638). The cabinet's bytes are
#   not in it: its files are in the codes, its times (EPOCH) make no other
#   package.
# Each file is a component of its own, its key path, and the component's
# code is a name-based UUID of the file's path: a component always stands
# for the same file in the same place.
# wixl cannot write what Windows Installer's validation (ICE03, ICE60)
# asks for, so it is set afterwards: each .exe's version and language from
# its version information, instead of the hash that wixl gives every file;
# a short name for every long file and folder name, as Windows makes them.
# Nor can it write all of the daily record (DAILY_RECORD=1): that too.
# --product-name NAME names the product (the uninstall entry) otherwise
# than rustdesk-id: a test build says so there.
# Usage: scripts/make-msi.sh [--product-name NAME] FOLDER VERSION EPOCH OUT.msi
#        scripts/make-msi.sh --short-names <LIST
# The second prints, for each FOLDER<TAB>NAME line of LIST (in the order
# the names are made), the name as the package's tables hold it: NAME when
# it is a short name already, or SHORT|NAME.
set -euo pipefail
export LC_ALL=C.UTF-8

# The short (8.3) names Windows makes for long ones, read as KIND<TAB>KEY<TAB>
# FOLDER<TAB>NAME lines in the order the names are made, written as
# KIND<TAB>KEY<TAB>the name as the tables hold it. A short name has 1 to 8
# characters, perhaps a dot and 1 to 3 more, each a letter, a digit or one of
# !#$%&'()-@^_`{}~ (Windows compares them in upper case). Any other name gets
# one: the name in upper case without its leading dots, spaces and every dot
# but the last, each of +,;=[] made a _; its first 6 characters, ~1 (or the
# first of ~2, ~3, ~4 not taken in the folder), and the first 3 characters
# after the last dot. Windows goes on with a hash of the name after ~4,
# which this does not copy: it stops instead. A name already given as
# SHORT|long is kept, and so are names that are short already, which are
# taken before any is made.
short_name_rule=$(cat <<'AWK'
function fits(name, dot) {
  if (name ~ /[^A-Za-z0-9!#$%&'()@^_`{}~.-]/) return 0
  dot = index(name, ".")
  if (dot == 0) return length(name) <= 8
  return dot >= 2 && dot <= 9 && substr(name, dot + 1) !~ /\./ && length(name) - dot >= 1 &&
    length(name) - dot <= 3
}
function part(text) {
  text = toupper(text)
  gsub(/[ .]/, "", text)
  gsub(/[][+,;=]/, "_", text)
  return text
}
{
  n++; kind[n] = $1; key[n] = $2; folder[n] = $3; name[n] = $4
  if ($4 ~ /[^ -~]/) {
    print "\"" $4 "\": a short name is made here for ASCII names only" > "/dev/stderr"
    failed = 1
    exit 1
  }
  if (index($4, "|")) taken[$3, toupper(substr($4, 1, index($4, "|") - 1))] = 1
  else if (fits($4)) taken[$3, toupper($4)] = 1
}
END {
  if (failed) exit 1
  for (i = 1; i <= n; i++) {
    table = name[i]
    if (!index(name[i], "|") && !fits(name[i])) {
      base = name[i]
      sub(/^\.+/, "", base)
      dot = match(base, /\.[^.]*$/)
      stem = substr(part(dot ? substr(base, 1, dot - 1) : base), 1, 6)
      extension = dot ? substr(part(substr(base, dot + 1)), 1, 3) : ""
      if (stem == "") { print "\"" name[i] "\" has no letters for a short name" > "/dev/stderr"; exit 1 }
      for (number = 1; number <= 4; number++) {
        candidate = stem "~" number (extension == "" ? "" : "." extension)
        if (!((folder[i], candidate) in taken)) break
      }
      if (number > 4) {
        print "\"" name[i] "\": four names in its folder have the short names " stem "~1 to ~4 already;" \
          " give it one in the .wxs (Name=\"SHORT|long\")" > "/dev/stderr"
        exit 1
      }
      taken[folder[i], candidate] = 1
      table = candidate "|" name[i]
    }
    print kind[i] "\t" key[i] "\t" table
  }
}
AWK
)
if [ "${1-}" = --short-names ]; then
  [ $# -eq 1 ] || { echo "usage: $0 --short-names <LIST" >&2; exit 2; }
  awk -F '\t' '{ print "N\t" NR "\t" $1 "\t" $2 }' | LC_ALL=C awk -F '\t' "$short_name_rule" | cut -f 3
  exit
fi

usage="usage: $0 [--product-name NAME] FOLDER VERSION EPOCH OUT.msi"
product_name=rustdesk-id
if [ "${1-}" = --product-name ]; then
  [ $# -ge 2 ] && [[ $2 =~ ^[A-Za-z0-9\ .,+()-]+$ ]] || { echo "$usage" >&2; exit 2; }
  product_name=$2
  shift 2
fi
[ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
folder=$1
version=$2
time=$3
msi=$4
source=$(cd "$(dirname "$0")/.." && pwd)
wxs=$source/packaging/rustdesk-id.wxs

# Windows Installer reads major.minor.build, each a number: 255, 255, 65535
# at most.
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] &&
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] &&
  [ "${BASH_REMATCH[3]}" -le 65535 ] ||
  { echo "version $version is not major.minor.build within 255.255.65535" >&2; exit 1; }
# Each File's Id, where it comes from (Folder: FOLDER; Packaging: packaging/,
# the package's own) and its path (one File a line).
mapfile -t sources < <(grep '<File ' "$wxs" |
  sed -n 's/.* Id="\([^"]*\)".* Source="$(var\.\(Folder\|Packaging\))\/\([^"]*\)".*/\1\t\2\t\3/p')
[ "${#sources[@]}" -eq "$(grep -c '<File ' "$wxs")" ] ||
  { echo "$wxs: a File line without Id=\"...\" before Source=\"\$(var.Folder)/...\"" >&2; exit 1; }
declare -A source_of
files=()
for line in "${sources[@]}"; do
  IFS=$'\t' read -r id from file <<<"$line"
  source_of[$id]=$file
  files+=("$file")
  case $from in
    Folder) [ -f "$folder/$file" ] || { echo "no $folder/$file" >&2; exit 1; } ;;
    Packaging) [ -f "$source/packaging/$file" ] || { echo "no $source/packaging/$file" >&2; exit 1; } ;;
  esac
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

# An .exe's file version and languages, as FILE_VERSION LANGUAGES.
version_of() {
  local exe=$1 offset minor major revision build key value_size languages
  # The fixed version information (VS_FIXEDFILEINFO): its signature
  # 0xFEEF04BD and structure version 1.0, then the version as two 32-bit
  # numbers, little-endian.
  offset=$(LC_ALL=C grep -m 1 -obUaP '\xbd\x04\xef\xfe\x00\x00\x01\x00' "$exe" | head -n 1 | cut -d: -f1) ||
    true
  [ -n "$offset" ] || { echo "$exe has no version information" >&2; return 1; }
  read -r minor major revision build < <(od -An -tu2 -j $((offset + 8)) -N 8 "$exe")
  # The languages from the Translation value: a Var block (its size, its
  # value's size in bytes and its type, 16 bits each, then the key in UTF-16
  # and padding to 32 bits: 32 bytes), whose value is a 16-bit language and
  # code page for each language.
  key=$(LC_ALL=C grep -m 1 -obUaP 'T\x00r\x00a\x00n\x00s\x00l\x00a\x00t\x00i\x00o\x00n\x00\x00\x00\x00\x00' "$exe" | head -n 1 | cut -d: -f1) ||
    true
  [ -n "$key" ] || { echo "$exe has no language in its version information" >&2; return 1; }
  read -r value_size < <(od -An -tu2 -j $((key - 4)) -N 2 "$exe")
  languages=$(od -An -v -tu2 -j $((key + 26)) -N "$value_size" "$exe" |
    xargs -n 2 | cut -d' ' -f1 | paste -sd,)
  [ -n "$languages" ] || { echo "$exe names no language in its version information" >&2; return 1; }
  echo "$major.$minor.$build.$revision $languages"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-msi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/files"
for line in "${sources[@]}"; do
  IFS=$'\t' read -r id from file <<<"$line"
  mkdir -p "$scratch/files/$(dirname "$file")"
  case $from in
    Folder) cp "$folder/$file" "$scratch/files/$file" ;;
    # A task definition, as Task Scheduler writes them: UTF-16 with a byte
    # order mark, CR LF, declared so. The source is UTF-8, declared so.
    Packaging)
      declaration='<?xml version="1.0" encoding="UTF-8"?>'
      [ "$(head -n 1 "$source/packaging/$file" | tr -d '\r')" = "$declaration" ] ||
        { echo "$source/packaging/$file does not begin with $declaration" >&2; exit 1; }
      { printf '\xff\xfe'; sed 's/\r$//; 1s/"UTF-8"/"UTF-16"/; s/$/\r/' "$source/packaging/$file" |
        iconv -f UTF-8 -t UTF-16LE; } >"$scratch/files/$file"
      ;;
  esac
done
find "$scratch/files" -type f -exec chmod 0644 {} + -exec touch -d "@$time" {} +

# Each file's SHA-256 and path, as sha256sum lists them.
files_hash=$(cd "$scratch/files" && sha256sum "${files[@]}" | sha256sum | cut -c1-64)
# What the package does besides copying them (its registry rows, the daily
# record's task, the product's name) comes from the .wxs, this script and
# --product-name: a change there is another product too.
definition_hash=$({ cat "$wxs" "${BASH_SOURCE[0]}"; printf '%s' "$product_name"; } | sha256sum | cut -c1-64)
# Replaced once the tables are made.
stand_in=00000000-0000-0000-0000-000000000000

mkdir -p "$(dirname "$msi")"
rm -f "$msi"
# wixl finds the files relative to the current folder, not by absolute names.
(cd "$scratch" && TZ=UTC faketime -f "$(date -u -d "@$time" '+%Y-%m-%d %H:%M:%S')" \
  wixl --arch x64 -o package.msi -D Version="$version" -D ProductCode="$stand_in" \
  -D Folder=files -D Packaging=files "$wxs")

# The rows of a table of the package, tab-separated, without msiinfo's
# three lines of column names and types.
rows() { msiinfo export "$scratch/package.msi" "$1" | tr -d '\r' | tail -n +4; }
queries=()
query() { queries+=(-q "$1"); }

# Each component's code, from the path of its one file, its key path, under
# the install folder (the path its Source names, which this checks).
# Listed as COMPONENT FILE PATH, or a line that says what is wrong.
components=$(
  {
    rows Directory | awk -F '\t' '{ print "D\t" $1 "\t" $2 "\t" $3 }'
    rows Component | awk -F '\t' '{ print "C\t" $1 "\t" $3 "\t" $6 }'
    rows File | awk -F '\t' '{ print "F\t" $1 "\t" $2 "\t" $3 }'
  } | awk -F '\t' '
    function long(name) { sub(/^[^|]*\|/, "", name); return name }
    function path(folder) {
      if (folder == "INSTALLFOLDER") return ""
      if (!(folder in parent)) return "?"
      return path(parent[folder]) long(dir[folder]) "/"
    }
    $1 == "D" { parent[$2] = $3; dir[$2] = $4 }
    $1 == "C" { where[$2] = $3; keypath[$2] = $4; order[++n] = $2 }
    $1 == "F" { files[$3]++; file[$3] = $2; name[$3] = long($4) }
    END {
      for (i = 1; i <= n; i++) {
        c = order[i]
        if (files[c] != 1 || keypath[c] != file[c]) print "!\tcomponent " c " does not hold one file, its key path"
        else print c "\t" file[c] "\t" path(where[c]) name[c]
      }
    }')
while IFS=$'\t' read -r component file path; do
  [ "$component" != '!' ] || { echo "$wxs: $file" >&2; exit 1; }
  [ "${source_of[$file]-}" = "$path" ] ||
    { echo "$wxs: file $file goes to $path under the install folder, which its Source does not name" >&2; exit 1; }
  # A versioned file is compared by its version and language; the hash is
  # for unversioned files only.
  if [[ $path == *.exe ]]; then
    read -r file_version languages < <(version_of "$scratch/files/$path") || exit 1
    query "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '$languages' WHERE \`File\` = '$file'"
    query "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = '$file'"
  fi
  query "UPDATE \`Component\` SET \`ComponentId\` = '{$(uuid5 "component $path")}' WHERE \`Component\` = '$component'"
done <<<"$components"

# Short names, made in the order Windows Installer makes the folders and
# files: the folders first, then the files by their sequence. The root and
# "." (the parent folder itself) are not names.
names=$(
  {
    rows Directory | awk -F '\t' '$2 != "" && $3 != "." { print "D\t" $1 "\t" $2 "\t" $3 }'
    rows File | LC_ALL=C sort -t $'\t' -k 8n | awk -F '\t' -v folders=<(rows Component) '
      BEGIN { while ((getline line < folders) > 0) { split(line, c, "\t"); folder[c[1]] = c[3] } }
      { print "F\t" $1 "\t" folder[$2] "\t" $3 }'
  } | LC_ALL=C awk -F '\t' "$short_name_rule")
while IFS=$'\t' read -r kind key name; do
  case $kind in
    D) query "UPDATE \`Directory\` SET \`DefaultDir\` = '$name' WHERE \`Directory\` = '$key'" ;;
    F) query "UPDATE \`File\` SET \`FileName\` = '$name' WHERE \`File\` = '$key'" ;;
  esac
done <<<"$names"

# Only when asked: rustdesk-id's package stays as it was.
[ "$product_name" = rustdesk-id ] ||
  query "UPDATE \`Property\` SET \`Value\` = '$product_name' WHERE \`Property\` = 'ProductName'"

# The daily record (DAILY_RECORD=1): what wixl cannot write of it. Its two
# components are installed only with the property, and are transitive
# (attribute 64): a reinstall (REINSTALL=ALL) judges the condition again,
# installing or removing them. A removal judges it too, and would leave a
# component whose condition fails: so a removal always meets it. The
# recorder's holds the record's key (Name "*": made, if absent, when it is
# installed; deleted with all its values when it is removed). The
# property is secure, so that it reaches the installation's server side;
# the rollback actions are marked so (in-script 1024 with rollback 256:
# Debian 12's wixl drops both, and 256 alone would mean an action run at
# once); and each task action has a text, which the verbose log shows when
# it starts (schtasks' own messages do not reach it), and so has each
# refusal (Wine's log leaves out an error action's message). The refusals,
# which wixl cannot write, are made error actions (type 19: the message its
# target).
for component in rustdesk_id_record.exe rustdesk_id_record.xml; do
  query "UPDATE \`Component\` SET \`Condition\` = 'DAILY_RECORD = \"1\" OR REMOVE ~= \"ALL\"', \`Attributes\` = 320 WHERE \`Component\` = '$component'"
done
query "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('RecordKey', 2, 'SOFTWARE\\rustdesk-id', '*', 'rustdesk_id_record.exe')"
secure=$(rows Property | awk -F '\t' '$1 == "SecureCustomProperties" { print $2 }')
query "UPDATE \`Property\` SET \`Value\` = 'DAILY_RECORD;$secure' WHERE \`Property\` = 'SecureCustomProperties'"
for action in RollbackCreateRecordTask RollbackDeleteRecordTask; do
  type=$(rows CustomAction | awk -F '\t' -v action="$action" '$1 == action { print $2 }')
  query "UPDATE \`CustomAction\` SET \`Type\` = $((type | 0x500)) WHERE \`Action\` = '$action'"
done
for action in $(rows CustomAction | cut -f 1 | grep '^Refuse'); do
  query "UPDATE \`CustomAction\` SET \`Type\` = 19, \`Source\` = '' WHERE \`Action\` = '$action'"
done
# Debian 13's wixl writes the table itself (empty); Debian 12's does not.
msiinfo tables "$scratch/package.msi" | tr -d '\r' | grep -qx ActionText ||
  query "CREATE TABLE \`ActionText\` (\`Action\` CHAR(72) NOT NULL, \`Description\` CHAR(0) LOCALIZABLE, \`Template\` CHAR(0) LOCALIZABLE PRIMARY KEY \`Action\`)"
while IFS='|' read -r action description; do
  query "INSERT INTO \`ActionText\` (\`Action\`, \`Description\`) VALUES ('$action', '$description')"
done <<'TEXTS'
CreateRecordTask|Creating the scheduled task rustdesk-id-record with schtasks.exe from rustdesk-id-record.xml; if this fails, Task Scheduler refused the task or is not running, and the installation is undone
RollbackCreateRecordTask|Undoing the creation of the scheduled task rustdesk-id-record
RunRecordTask|Starting the scheduled task rustdesk-id-record once, for a record now (a run that cannot start is no failure)
DeleteRecordTask|Deleting the scheduled task rustdesk-id-record with schtasks.exe (a task already gone is no failure)
RollbackDeleteRecordTask|Undoing the removal of the scheduled task rustdesk-id-record
DeleteOldRecord|Deleting the record that 0.5.0 or 0.6.0 left, the key HKLM\SOFTWARE\rustdesk-id, as there is no recorder now (a key already gone is no failure)
RefuseDailyRecordValue|Refused: DAILY_RECORD takes 0 or 1 (or nothing: the setting installed, else 0); nothing was changed
RefuseNotInstalled|Refused: REINSTALL and REMOVE act on this build of rustdesk-id, which is not installed here; nothing was changed. Install it with msiexec /i, this .msi, DAILY_RECORD=1 (or 0) and /qn: it replaces whichever version or build is installed
RefuseOtherFolder|Refused: DAILY_RECORD=1 needs the default folder C:\Program Files\rustdesk-id\, where the scheduled task runs the recorder, not INSTALLFOLDER (given, or the folder of the installed rustdesk-id); nothing was changed. Install with INSTALLFOLDER set to the default folder, or with DAILY_RECORD=0
RefuseNoTaskScheduler|Refused: DAILY_RECORD=1 needs Task Scheduler, whose service (Schedule) is disabled; nothing was changed
TEXTS

# The folder of the installed tool, where INSTALLFOLDER is not given: the
# folder of the key path (rustdesk-id.exe) of its component, as Windows
# Installer has it registered, whichever build or version installed it
# (type 1: a file; no Signature row: its folder is what is found). From
# 0.5.0 on the component's code is this one's (it follows the path); 0.4.0
# had the component Program, whose key path was rustdesk-id.exe too.
msiinfo tables "$scratch/package.msi" | tr -d '\r' | grep -qx CompLocator ||
  query "CREATE TABLE \`CompLocator\` (\`Signature_\` CHAR(72) NOT NULL, \`ComponentId\` CHAR(38) NOT NULL, \`Type\` SHORT PRIMARY KEY \`Signature_\`)"
while read -r property signature code; do
  query "INSERT INTO \`CompLocator\` (\`Signature_\`, \`ComponentId\`, \`Type\`) VALUES ('$signature', '$code', 1)"
  query "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('$property', '$signature')"
done <<SEARCHES
INSTALLED_FOLDER InstalledTool {$(uuid5 "component rustdesk-id.exe")}
INSTALLED_FOLDER_040 InstalledTool040 {FB219B03-8B0A-4FA6-8687-2FBC32E4AAC9}
SEARCHES
# The older version's removal inside this installation's transaction, right
# after InstallInitialize (1500), before any action that writes to its
# script: should this one fail, Windows Installer's rollback puts the older
# one back. wixl puts it before InstallInitialize, outside the transaction.
query "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1501 WHERE \`Action\` = 'RemoveExistingProducts'"

# The major upgrade takes the same version too (VersionMax inclusive,
# attributes 0x200 and 1 to carry the feature states over): another build
# of it replaces the one installed. wixl writes the row without that; the
# row's attributes are part of its key, so it is written anew.
upgrade_code=$(rows Property | awk -F '\t' '$1 == "UpgradeCode" { print $2 }')
query "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
query "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
# Summary information: subject, author, template (as wixl wrote them), then
# the package code.
msibuild "$scratch/package.msi" "${queries[@]}"
# Every table, its columns and its rows, the summary aside.
tables_hash=$(msiinfo tables "$scratch/package.msi" | tr -d '\r' | LC_ALL=C sort | grep -vx _SummaryInformation |
  while read -r table; do msiinfo export "$scratch/package.msi" "$table" | tr -d '\r' | LC_ALL=C sort; done |
  sha256sum | cut -c1-64)
product_code=$(uuid5 "product $version $files_hash $definition_hash $tables_hash")
package_code=$(uuid5 "package $product_code $tables_hash")
msibuild "$scratch/package.msi" -q "UPDATE \`Property\` SET \`Value\` = '{$product_code}' WHERE \`Property\` = 'ProductCode'" \
  -s "$product_name" "the rustdesk-id authors" "x64;1033" "{$package_code}"
mv "$scratch/package.msi" "$msi"
echo "$(basename "$msi"): product code {$product_code}"
