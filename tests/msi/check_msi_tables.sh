#!/bin/sh
# What the MSI tells Windows Installer, read back from its tables with
# msiinfo: where the files go (64-bit Program Files), for all users, without
# a restart, and how versions replace one another -- an older one, or
# another build of the same one, is found and removed first, inside the new
# one's transaction, a newer one stops the installation with a message. The product and package codes
# follow what makes packages differ, never the commit, and never one
# without the other; the upgrade code never changes; each file is a
# component whose code follows its path. The short names are the ones
# Windows makes, and the rules of Windows Installer's validation that apply
# to these tables hold (ICE03, ICE60). The daily record (DAILY_RECORD=1):
# its components, registry rows, custom actions, their conditions and
# order, the refusals before anything changes, the reinstall DAILY_RECORD
# sets, the settings remembered and found again, the record's key made and
# deleted with the recorder, the task's definition; without the property,
# the same files as before it. These rows are the check of
# what Wine's msiexec does not do as Windows does. make-msi.sh refuses what
# would make a broken package.
# Usage: check_msi_tables.sh MAKE_MSI EXE RECORDER SOURCE_DIR VERSION FILE_VERSION
set -eu
make_msi=$1
exe=$2
recorder=$3
source=$4
version=$5
file_version=$6
older=0.1.0
upgrade_code={6FB81D65-7CDE-4C5B-ABF3-B121BF09B0CA}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$1"; failed=1; }

"$(dirname "$0")/stage_files.sh" "$exe" "$recorder" "$source" "$scratch/files"
build() { # VERSION OUT_DIR [FOLDER [EPOCH [MAKE_MSI [OPTIONS...]]]]
  local made=$1 out=$2/rustdesk-id-$1-x64.msi folder=${3:-$scratch/files} epoch=${4:-1700000000}
  local tool=${5:-$make_msi}
  shift $(($# < 5 ? $# : 5))
  "$tool" "$@" "$folder" "$made" "$epoch" "$out" >/dev/null
}
build "$version" "$scratch/one"
build "$older" "$scratch/older"
# The same version and time with one file changed: another .exe (as a
# signed one is), another README, other notices.
while read -r name file; do
  cp -r "$scratch/files" "$scratch/$name-files"
  printf 'signed' >>"$scratch/$name-files/$file"
  build "$version" "$scratch/$name" "$scratch/$name-files"
done <<CHANGES
other-exe rustdesk-id.exe
other-text README.md
other-notices THIRD-PARTY-NOTICES.txt
CHANGES
msi=$scratch/one/rustdesk-id-$version-x64.msi
msiextract -C "$scratch/extracted" "$msi" >/dev/null
cp "$scratch/extracted/rustdesk-id/rustdesk-id-record.xml" "$scratch/task.xml"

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
POWERSHELLFOLDER${tab}INSTALLFOLDER${tab}POWERS~1|powershell
ProgramFiles64Folder${tab}TARGETDIR${tab}.
TARGETDIR${tab}${tab}SourceDir
ROWS
# One file a component, its key path; each code the name-based UUID of its
# file's path (below). Attributes 256: a 64-bit component, whose files and
# registry Windows does not redirect to the 32-bit places; 64, transitive:
# the daily record's, installed only with DAILY_RECORD=1, whose condition a
# reinstall judges again; always met by a removal, which would otherwise
# leave them behind.
exact Component <<ROWS
rustdesk_id.exe${tab}{FDDBB6AA-BF60-5A16-91FF-E6B8CD6A486F}${tab}INSTALLFOLDER${tab}256${tab}${tab}rustdesk_id.exe
README.md${tab}{A1FDD759-8DA8-5870-8F38-16FD891F014A}${tab}INSTALLFOLDER${tab}256${tab}${tab}README.md
LICENSE${tab}{0AAD7DBB-DF86-58E8-8412-6D5155B48D05}${tab}INSTALLFOLDER${tab}256${tab}${tab}LICENSE
THIRD_PARTY_NOTICES.txt${tab}{54E2335C-5831-5693-95F6-1BC464B1E81F}${tab}INSTALLFOLDER${tab}256${tab}${tab}THIRD_PARTY_NOTICES.txt
deploying.md${tab}{371030E6-D0D8-5161-9DEA-3C9EF0280A2D}${tab}DOCSFOLDER${tab}256${tab}${tab}deploying.md
collecting_ids.md${tab}{74AF4FE7-608E-5A2B-BD6C-EA457723C527}${tab}DOCSFOLDER${tab}256${tab}${tab}collecting_ids.md
signing.md${tab}{D8E84D02-EE57-57D2-AAF4-185BB85E3E15}${tab}DOCSFOLDER${tab}256${tab}${tab}signing.md
building.md${tab}{C9195B98-F3E3-502B-960A-13DF1737E35F}${tab}DOCSFOLDER${tab}256${tab}${tab}building.md
rustdesk_id_last.ps1${tab}{A47D9BE0-A5C0-54B4-BDDE-44BD0DE9B61B}${tab}POWERSHELLFOLDER${tab}256${tab}${tab}rustdesk_id_last.ps1
rustdesk_id_line.ps1${tab}{0EE5A542-7326-5308-8135-28337F9E316D}${tab}POWERSHELLFOLDER${tab}256${tab}${tab}rustdesk_id_line.ps1
rustdesk_id_record.exe${tab}{B9FB2E68-BA9D-58F1-B7FA-752B3D103E3D}${tab}INSTALLFOLDER${tab}320${tab}DAILY_RECORD = "1" OR REMOVE ~= "ALL"${tab}rustdesk_id_record.exe
rustdesk_id_record.xml${tab}{13AEC651-0625-562A-A1DA-44157FA77C92}${tab}INSTALLFOLDER${tab}320${tab}DAILY_RECORD = "1" OR REMOVE ~= "ALL"${tab}rustdesk_id_record.xml
ROWS
size() { stat -c %s "$scratch/files/$1"; }
# The .exe with its file version and language (U.S. English, as its
# version information says), so Windows Installer compares versions, not
# dates; attributes 512: vital, a failure to copy it fails the install.
exact File <<ROWS
rustdesk_id.exe${tab}rustdesk_id.exe${tab}RUSTDE~1.EXE|rustdesk-id.exe${tab}$(stat -c %s "$exe")${tab}$file_version${tab}1033${tab}512${tab}1
README.md${tab}README.md${tab}README.md${tab}$(size README.md)${tab}${tab}${tab}512${tab}2
LICENSE${tab}LICENSE${tab}LICENSE${tab}$(size LICENSE)${tab}${tab}${tab}512${tab}3
THIRD_PARTY_NOTICES.txt${tab}THIRD_PARTY_NOTICES.txt${tab}THIRD-~1.TXT|THIRD-PARTY-NOTICES.txt${tab}$(size THIRD-PARTY-NOTICES.txt)${tab}${tab}${tab}512${tab}4
deploying.md${tab}deploying.md${tab}DEPLOY~1.MD|deploying.md${tab}$(size docs/deploying.md)${tab}${tab}${tab}512${tab}5
collecting_ids.md${tab}collecting_ids.md${tab}COLLEC~1.MD|collecting-ids.md${tab}$(size docs/collecting-ids.md)${tab}${tab}${tab}512${tab}6
signing.md${tab}signing.md${tab}signing.md${tab}$(size docs/signing.md)${tab}${tab}${tab}512${tab}7
building.md${tab}building.md${tab}building.md${tab}$(size docs/building.md)${tab}${tab}${tab}512${tab}8
rustdesk_id_last.ps1${tab}rustdesk_id_last.ps1${tab}RUSTDE~2.PS1|rustdesk-id-last.ps1${tab}$(size powershell/rustdesk-id-last.ps1)${tab}${tab}${tab}512${tab}10
rustdesk_id_line.ps1${tab}rustdesk_id_line.ps1${tab}RUSTDE~1.PS1|rustdesk-id-line.ps1${tab}$(size powershell/rustdesk-id-line.ps1)${tab}${tab}${tab}512${tab}9
rustdesk_id_record.exe${tab}rustdesk_id_record.exe${tab}RUSTDE~2.EXE|rustdesk-id-record.exe${tab}$(stat -c %s "$recorder")${tab}$file_version${tab}1033${tab}512${tab}11
rustdesk_id_record.xml${tab}rustdesk_id_record.xml${tab}RUSTDE~1.XML|rustdesk-id-record.xml${tab}$(stat -c %s "$scratch/task.xml")${tab}${tab}${tab}512${tab}12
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
# Type 19 stops the installation with a message (formatted: the
# properties in brackets filled in), which Windows writes to the log.
refused_value='rustdesk-id: DAILY_RECORD is "[DAILY_RECORD]"; it takes 0 (no daily record) or 1 (the daily record), or nothing (the setting installed, else 0), so nothing was changed. Run: msiexec /i "[OriginalDatabase]" DAILY_RECORD=1 /qn (or DAILY_RECORD=0).'
refused_maintenance='rustdesk-id: REINSTALL and REMOVE act on this build of rustdesk-id ([ProductVersion], product code [ProductCode]), which is not installed here, so nothing was changed. To install it, replacing whichever version or build is installed, run: msiexec /i "[OriginalDatabase]" DAILY_RECORD=1 /qn (or DAILY_RECORD=0). To remove the installed one: msiexec /x followed by its product code, the name of its uninstall entry.'
refused_folder='rustdesk-id: DAILY_RECORD=1 needs the folder [DEFAULT_INSTALLFOLDER], as its scheduled task runs %ProgramFiles%\rustdesk-id\rustdesk-id-record.exe, not [INSTALLFOLDER] (given as INSTALLFOLDER, or the folder of the installed rustdesk-id); nothing was changed. Run: msiexec /i "[OriginalDatabase]" DAILY_RECORD=1 "INSTALLFOLDER=[DEFAULT_INSTALLFOLDER]" /qn, which moves the tool there, or keep that folder without the daily record (DAILY_RECORD=0).'
refused_scheduler='rustdesk-id: DAILY_RECORD=1 needs Task Scheduler, whose service (Schedule) is disabled here; nothing was changed. Enable the service, or run: msiexec /i "[OriginalDatabase]" DAILY_RECORD=0 /qn.'
# Type 51 sets a property: the one that becomes the uninstall entry's
# InstallLocation, to the folder, immediately, so before it is written;
# DAILY_RECORD from where it is remembered, else 0; the folder from where
# the installed tool is; schtasks.exe's and reg.exe's paths; the default
# folder, REINSTALL.
# Type 50 runs the program a property names, with these arguments: 1024
# deferred, 2048 as SYSTEM (not impersonating), 1024 + 256 on rollback (256
# without 1024 would mean "first sequence only", an action run at once), 64
# whatever its exit status (a task or key already gone, or never made; a
# run that cannot start). No commit action (1024 + 512): a policy that disables
# rollback runs none, so removal does nothing in one.
exact CustomAction <<ROWS
SetInstallLocation${tab}51${tab}ARPINSTALLLOCATION${tab}[INSTALLFOLDER]${tab}
RememberDailyRecord${tab}51${tab}DAILY_RECORD${tab}[REMEMBERED_DAILY_RECORD]${tab}
RememberDailyRecord060${tab}51${tab}DAILY_RECORD${tab}[REMEMBERED_DAILY_RECORD_060]${tab}
DefaultDailyRecord${tab}51${tab}DAILY_RECORD${tab}0${tab}
RememberInstallFolder${tab}51${tab}INSTALLFOLDER${tab}[INSTALLED_FOLDER]${tab}
RememberInstallFolder040${tab}51${tab}INSTALLFOLDER${tab}[INSTALLED_FOLDER_040]${tab}
RefuseDailyRecordValue${tab}19${tab}${tab}$refused_value${tab}
RefuseNotInstalled${tab}19${tab}${tab}$refused_maintenance${tab}
SetReinstall${tab}51${tab}REINSTALL${tab}ALL${tab}
SetDefaultInstallFolder${tab}51${tab}DEFAULT_INSTALLFOLDER${tab}[ProgramFiles64Folder]rustdesk-id\\${tab}
RefuseOtherFolder${tab}19${tab}${tab}$refused_folder${tab}
RefuseNoTaskScheduler${tab}19${tab}${tab}$refused_scheduler${tab}
SetSchtasks${tab}51${tab}SCHTASKS${tab}[System64Folder]schtasks.exe${tab}
SetReg${tab}51${tab}REG${tab}[System64Folder]reg.exe${tab}
DeleteOldRecord${tab}$((50 + 1024 + 2048 + 64))${tab}REG${tab}delete HKLM\SOFTWARE\rustdesk-id /f /reg:64${tab}
CreateRecordTask${tab}$((50 + 1024 + 2048))${tab}SCHTASKS${tab}/Create /TN rustdesk-id-record /XML "[INSTALLFOLDER]rustdesk-id-record.xml" /F${tab}
RollbackCreateRecordTask${tab}$((50 + 1024 + 256 + 2048 + 64))${tab}SCHTASKS${tab}/Delete /TN rustdesk-id-record /F${tab}
RunRecordTask${tab}$((50 + 1024 + 2048 + 64))${tab}SCHTASKS${tab}/Run /TN rustdesk-id-record${tab}
DeleteRecordTask${tab}$((50 + 1024 + 2048 + 64))${tab}SCHTASKS${tab}/Delete /TN rustdesk-id-record /F${tab}
RollbackDeleteRecordTask${tab}$((50 + 1024 + 256 + 2048 + 64))${tab}SCHTASKS${tab}/Create /TN rustdesk-id-record /XML "[INSTALLFOLDER]rustdesk-id-record.xml" /F${tab}
ROWS
# The conditions, as Windows Installer judges them; Wine's msiexec shows
# only some of it (check_msi_install.sh says which), so these rows are the
# check of the rest.
# - DAILY_RECORD given with this product installed, and no REINSTALL,
#   REMOVE or ADDLOCAL: REINSTALL=ALL, so that a plain /i is a reinstall
#   that judges the record's conditions again, not an empty maintenance run.
#   Judged on DAILY_RECORD as given, before it is taken from where it is
#   remembered: beside the tool, else where 0.5.0 and 0.6.0 kept it, else 0.
# - The folder, not given: the one the installed tool is in, found by its
#   component from 0.5.0 on, else by 0.4.0's.
# - DAILY_RECORD other than 0 or 1: refused, except for a removal.
# - REINSTALL or REMOVE for this product where it is not installed: refused
#   (Windows would install nothing, yet RemoveExistingProducts would still
#   remove the installed version).
# - DAILY_RECORD=1 (given or remembered) in another folder than the default,
#   compared without regard to case, or with Task Scheduler's service
#   disabled: refused, except for a removal.
# - Each task action by the recorder's component: created (and run once)
#   when it is installed or reinstalled (3), deleted when it is removed (2),
#   by a product's removal or a reinstall with DAILY_RECORD=0; each rollback
#   action just before its action. The creation's rollback deletes only a
#   task this run made: not when the recorder was installed before (? = 3:
#   a reinstall, whose failure keeps the task it found). In an upgrade the
#   recorder is not this product's yet, and the older product's removal
#   deleted its own task first.
# - The record 0.5.0 or 0.6.0 left (it remembered DAILY_RECORD=1 in the
#   record's key, which their removal keeps in an upgrade) deleted where
#   this one installs no recorder: else it would be no product's.
rows "$msi" InstallExecuteSequence |
  grep -e RecordTask -e Refuse -e SetReinstall -e Remember -e DefaultDailyRecord -e OldRecord >"$scratch/actual" || true
LC_ALL=C sort >"$scratch/expected" <<ROWS
SetReinstall${tab}Installed AND DAILY_RECORD AND NOT REINSTALL AND NOT REMOVE AND NOT ADDLOCAL${tab}51
RememberDailyRecord${tab}NOT DAILY_RECORD${tab}52
RememberDailyRecord060${tab}NOT DAILY_RECORD${tab}53
DefaultDailyRecord${tab}NOT DAILY_RECORD${tab}54
RememberInstallFolder${tab}NOT INSTALLFOLDER${tab}55
RememberInstallFolder040${tab}NOT INSTALLFOLDER${tab}56
RefuseDailyRecordValue${tab}DAILY_RECORD <> "0" AND DAILY_RECORD <> "1" AND NOT (REMOVE ~= "ALL")${tab}57
RefuseNotInstalled${tab}NOT Installed AND (REINSTALL OR REMOVE)${tab}58
RefuseOtherFolder${tab}DAILY_RECORD = "1" AND NOT (REMOVE ~= "ALL") AND NOT (INSTALLFOLDER ~= DEFAULT_INSTALLFOLDER)${tab}1004
RefuseNoTaskScheduler${tab}DAILY_RECORD = "1" AND NOT (REMOVE ~= "ALL") AND TASK_SCHEDULER_START = "#4"${tab}1005
RollbackDeleteRecordTask${tab}\$rustdesk_id_record.exe = 2${tab}3401
DeleteRecordTask${tab}\$rustdesk_id_record.exe = 2${tab}3402
DeleteOldRecord${tab}REMEMBERED_DAILY_RECORD_060 AND DAILY_RECORD = "0" AND NOT (REMOVE ~= "ALL")${tab}3403
RollbackCreateRecordTask${tab}\$rustdesk_id_record.exe = 3 AND ?rustdesk_id_record.exe <> 3${tab}5101
CreateRecordTask${tab}\$rustdesk_id_record.exe = 3${tab}5102
RunRecordTask${tab}\$rustdesk_id_record.exe = 3${tab}5103
ROWS
cmp -s "$scratch/actual" "$scratch/expected" ||
  { fail "the conditional actions are sequenced, instead of as expected:"; diff "$scratch/expected" "$scratch/actual" || true; }
rows "$msi" InstallUISequence | grep SetReinstall >"$scratch/actual" || true
grep SetReinstall "$scratch/expected" | cmp -s - "$scratch/actual" ||
  { fail "the user interface sequence does not set REINSTALL as the execute sequence does:"; cat "$scratch/actual"; }
# What the log shows as each task action and refusal starts (Wine's log
# too, which leaves out an error action's message).
exact ActionText <<ROWS
CreateRecordTask${tab}Creating the scheduled task rustdesk-id-record with schtasks.exe from rustdesk-id-record.xml; if this fails, Task Scheduler refused the task or is not running, and the installation is undone${tab}
RollbackCreateRecordTask${tab}Undoing the creation of the scheduled task rustdesk-id-record${tab}
RunRecordTask${tab}Starting the scheduled task rustdesk-id-record once, for a record now (a run that cannot start is no failure)${tab}
DeleteRecordTask${tab}Deleting the scheduled task rustdesk-id-record with schtasks.exe (a task already gone is no failure)${tab}
RollbackDeleteRecordTask${tab}Undoing the removal of the scheduled task rustdesk-id-record${tab}
DeleteOldRecord${tab}Deleting the record that 0.5.0 or 0.6.0 left, the key HKLM\SOFTWARE\rustdesk-id, as there is no recorder now (a key already gone is no failure)${tab}
RefuseDailyRecordValue${tab}Refused: DAILY_RECORD takes 0 or 1 (or nothing: the setting installed, else 0); nothing was changed${tab}
RefuseNotInstalled${tab}Refused: REINSTALL and REMOVE act on this build of rustdesk-id, which is not installed here; nothing was changed. Install it with msiexec /i, this .msi, DAILY_RECORD=1 (or 0) and /qn: it replaces whichever version or build is installed${tab}
RefuseOtherFolder${tab}Refused: DAILY_RECORD=1 needs the default folder C:\Program Files\rustdesk-id\, where the scheduled task runs the recorder, not INSTALLFOLDER (given, or the folder of the installed rustdesk-id); nothing was changed. Install with INSTALLFOLDER set to the default folder, or with DAILY_RECORD=0${tab}
RefuseNoTaskScheduler${tab}Refused: DAILY_RECORD=1 needs Task Scheduler, whose service (Schedule) is disabled; nothing was changed${tab}
ROWS
# The registry rows, in the 64-bit view (their components'), Root 2: HKLM.
# The tool's: DAILY_RECORD remembered, as installed. The recorder's: the
# event source, the recorder's full path and 7 (error, warning,
# information) as a DWORD; the record's key, Name * without a value: made,
# if absent, when the recorder is installed, and deleted with its values
# and subkeys when it is removed, by Windows Installer's own
# RemoveRegistryValues, so with rollback disabled too, whatever the
# recorder does then.
rows "$msi" Registry | cut -f 2- | LC_ALL=C sort >"$scratch/actual"
LC_ALL=C sort >"$scratch/expected" <<ROWS
2${tab}SOFTWARE\rustdesk-id-msi${tab}DAILY_RECORD${tab}[DAILY_RECORD]${tab}rustdesk_id.exe
2${tab}SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id${tab}EventMessageFile${tab}[#rustdesk_id_record.exe]${tab}rustdesk_id_record.exe
2${tab}SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id${tab}TypesSupported${tab}#7${tab}rustdesk_id_record.exe
2${tab}SOFTWARE\rustdesk-id${tab}*${tab}${tab}rustdesk_id_record.exe
ROWS
cmp -s "$scratch/actual" "$scratch/expected" ||
  { fail "the Registry table holds, instead of the expected rows:"; diff "$scratch/expected" "$scratch/actual" || true; }
# What AppSearch reads back before anything is judged: DAILY_RECORD as
# remembered beside the tool, and where 0.5.0 and 0.6.0 kept it, and the
# Start of Task Scheduler's service, each as it is (18: raw, 64-bit view);
# the folder of the installed tool's key path, rustdesk-id.exe (type 1, a
# file, with no Signature row: its folder), by this version's component
# code (the same from 0.5.0 on) and by 0.4.0's.
exact RegLocator <<ROWS
RememberedDailyRecord${tab}2${tab}SOFTWARE\rustdesk-id-msi${tab}DAILY_RECORD${tab}18
RememberedDailyRecord060${tab}2${tab}SOFTWARE\rustdesk-id${tab}DAILY_RECORD${tab}18
TaskSchedulerStart${tab}2${tab}SYSTEM\CurrentControlSet\Services\Schedule${tab}Start${tab}18
ROWS
exact CompLocator <<ROWS
InstalledTool${tab}$(rows "$msi" Component | awk -F '\t' '$1 == "rustdesk_id.exe" { print $2 }')${tab}1
InstalledTool040${tab}{FB219B03-8B0A-4FA6-8687-2FBC32E4AAC9}${tab}1
ROWS
exact AppSearch <<ROWS
REMEMBERED_DAILY_RECORD${tab}RememberedDailyRecord
REMEMBERED_DAILY_RECORD_060${tab}RememberedDailyRecord060
TASK_SCHEDULER_START${tab}TaskSchedulerStart
INSTALLED_FOLDER${tab}InstalledTool
INSTALLED_FOLDER_040${tab}InstalledTool040
ROWS
[ "$(rows "$msi" Signature 2>/dev/null)" = "" ] || fail "the Signature table has rows, so a search finds a file, not a folder"
# Without DAILY_RECORD, the files of the components without a condition,
# and their registry rows: the files the package installed before the daily
# record came, and the remembered setting, no more.
rows "$msi" Component | awk -F '\t' '$5 == "" { print $1 }' >"$scratch/unconditional"
{
  rows "$msi" File | awk -F '\t' -v keep="$scratch/unconditional" '
    BEGIN { while ((getline c < keep) > 0) take[c] = 1 }
    $2 in take { sub(/^[^|]*\|/, "", $3); print "file " $3 }'
  rows "$msi" Registry | awk -F '\t' -v keep="$scratch/unconditional" '
    BEGIN { while ((getline c < keep) > 0) take[c] = 1 }
    $6 in take { print "registry " $3 " " $4 }'
} | LC_ALL=C sort >"$scratch/actual"
{
  printf 'file %s\n' rustdesk-id.exe README.md LICENSE THIRD-PARTY-NOTICES.txt deploying.md \
    collecting-ids.md signing.md building.md rustdesk-id-line.ps1 rustdesk-id-last.ps1
  printf '%s\n' 'registry SOFTWARE\rustdesk-id-msi DAILY_RECORD'
} | LC_ALL=C sort >"$scratch/expected"
cmp -s "$scratch/actual" "$scratch/expected" ||
  { fail "without DAILY_RECORD, the package installs:"; diff "$scratch/expected" "$scratch/actual" || true; }
# The task's definition, as installed: UTF-16 with a byte order mark and CR
# LF, as Task Scheduler writes them; read back, the source's text. Its
# settings, by element: daily at 09:00 local time (no time zone) with a
# random delay of up to 4 hours, 5 minutes after start-up, as SYSTEM,
# late runs made up, on battery too, ended after 10 minutes, in the tool's
# folder.
# The source declares what its bytes are (UTF-8, no byte order mark), the
# installed copy UTF-16.
od -An -tx1 -N 2 "$scratch/task.xml" | grep -qx ' ff fe' || fail "the task's definition has no UTF-16 byte order mark"
tail -c +3 "$scratch/task.xml" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
  sed '1s/^<?xml version="1.0" encoding="UTF-16"?>$/<?xml version="1.0" encoding="UTF-8"?>/' |
  cmp -s - "$source/packaging/rustdesk-id-record.xml" ||
  fail "the installed task's definition is not packaging's text declared UTF-16"
head -n 1 "$source/packaging/rustdesk-id-record.xml" | grep -qx '<?xml version="1.0" encoding="UTF-8"?>' &&
  iconv -f UTF-8 -t UTF-8 "$source/packaging/rustdesk-id-record.xml" >/dev/null 2>&1 ||
  fail "packaging/rustdesk-id-record.xml does not begin with a UTF-8 declaration, or its bytes are not UTF-8"
tail -c +3 "$scratch/task.xml" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' | tr -d '\n' |
  sed 's/>[[:space:]]*</></g' >"$scratch/task-line"
while read -r element; do
  grep -qF "$element" "$scratch/task-line" || fail "the task's definition lacks $element"
done <<'ELEMENTS'
<?xml version="1.0" encoding="UTF-16"?>
<CalendarTrigger><StartBoundary>2026-01-01T09:00:00</StartBoundary><RandomDelay>PT4H</RandomDelay><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>
<BootTrigger><Delay>PT5M</Delay></BootTrigger>
<Principal id="System"><UserId>S-1-5-18</UserId>
<StartWhenAvailable>true</StartWhenAvailable>
<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
<ExecutionTimeLimit>PT10M</ExecutionTimeLimit>
<Actions Context="System"><Exec><Command>"%ProgramFiles%\rustdesk-id\rustdesk-id-record.exe"</Command><WorkingDirectory>%ProgramFiles%\rustdesk-id</WorkingDirectory></Exec></Actions>
ELEMENTS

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

# Each component, over every row: one file, its key path, and the code
# {UUID}, a name-based UUID (RFC 4122 version 5, in make-msi.sh's
# namespace) of "component PATH", PATH the file's path under the install
# folder, as the folders lead to it. Worked out here with Node's SHA-1.
{
  rows "$msi" Directory | awk -F '\t' '{ print "D\t" $1 "\t" $2 "\t" $3 }'
  rows "$msi" Component | awk -F '\t' '{ print "C\t" $1 "\t" $2 "\t" $3 "\t" $6 }'
  rows "$msi" File | awk -F '\t' '{ print "F\t" $1 "\t" $2 "\t" $3 }'
} | awk -F '\t' '
  function long(name) { sub(/^[^|]*\|/, "", name); return name }
  function path(folder) {
    return folder == "INSTALLFOLDER" || !(folder in parent) ? "" : path(parent[folder]) long(dir[folder]) "/"
  }
  $1 == "D" { parent[$2] = $3; dir[$2] = $4 }
  $1 == "C" { code[$2] = $3; where[$2] = $4; keypath[$2] = $5 }
  $1 == "F" { files[$3]++; file[$3] = $2; name[$3] = long($4) }
  END {
    for (c in code)
      if (files[c] != 1 || keypath[c] != file[c]) print "!" c " does not hold one file, its key path"
      else print c "\t" code[c] "\t" path(where[c]) name[c]
  }' | node -e '
    const crypto = require("crypto");
    const namespace = Buffer.from("4DCB13303B2B4766B80F5AAC8FCEA3FC", "hex");
    for (const line of require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean)) {
      if (line.startsWith("!")) { console.log(line.slice(1)); continue; }
      const [component, code, path] = line.split("\t");
      const h = crypto.createHash("sha1").update(namespace).update("component " + path).digest();
      h[6] = (h[6] & 0x0f) | 0x50;
      h[8] = (h[8] & 0x3f) | 0x80;
      const x = h.subarray(0, 16).toString("hex").toUpperCase();
      const uuid = `{${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20)}}`;
      if (code !== uuid) console.log(`${component}: code ${code}, not ${uuid} of ${path}`);
    }' >"$scratch/broken"
[ ! -s "$scratch/broken" ] || { fail "components against their rule:"; cat "$scratch/broken"; }

# Short names as Windows makes them (dir /x shows them), run through
# make-msi.sh's own rule, in the order they are made: each FOLDER, NAME and
# the name as the tables hold it, tab-separated. Windows drops spaces and
# all dots but the last, makes each of +,;=[] a _, and counts ~1 to ~4 among
# the short names with the same six letters and extension in a folder; a
# name that is a short one already (in any case) keeps its ~1 from others.
cat >"$scratch/names" <<NAMES
own${tab}rustdesk-id${tab}RUSTDE~1|rustdesk-id
own${tab}rustdesk-id.exe${tab}RUSTDE~1.EXE|rustdesk-id.exe
own${tab}README.md${tab}README.md
own${tab}LICENSE${tab}LICENSE
own${tab}THIRD-PARTY-NOTICES.txt${tab}THIRD-~1.TXT|THIRD-PARTY-NOTICES.txt
own${tab}docs${tab}docs
docs${tab}deploying.md${tab}DEPLOY~1.MD|deploying.md
docs${tab}collecting-ids.md${tab}COLLEC~1.MD|collecting-ids.md
docs${tab}signing.md${tab}signing.md
docs${tab}building.md${tab}building.md
own${tab}powershell${tab}POWERS~1|powershell
powershell${tab}rustdesk-id-line.ps1${tab}RUSTDE~1.PS1|rustdesk-id-line.ps1
powershell${tab}rustdesk-id-last.ps1${tab}RUSTDE~2.PS1|rustdesk-id-last.ps1
own${tab}rustdesk-id-record.exe${tab}RUSTDE~2.EXE|rustdesk-id-record.exe
own${tab}rustdesk-id-record.xml${tab}RUSTDE~1.XML|rustdesk-id-record.xml
made${tab}report-2026.docx${tab}REPORT~1.DOC|report-2026.docx
made${tab}report-2027.docx${tab}REPORT~2.DOC|report-2027.docx
made${tab}report-2028.docx${tab}REPORT~3.DOC|report-2028.docx
made${tab}report-2029.docx${tab}REPORT~4.DOC|report-2029.docx
made${tab}Report.doc${tab}Report.doc
made${tab}read me.txt${tab}README~1.TXT|read me.txt
made${tab}notes+todo.txt${tab}NOTES_~1.TXT|notes+todo.txt
made${tab}a,b;c=d.txt${tab}A_B_C_~1.TXT|a,b;c=d.txt
made${tab}[draft].md${tab}_DRAFT~1.MD|[draft].md
made${tab}a+b.c${tab}A_B~1.C|a+b.c
made${tab}my.notes.txt${tab}MYNOTE~1.TXT|my.notes.txt
made${tab}x.tar.gz${tab}XTAR~1.GZ|x.tar.gz
made${tab}notes.html${tab}NOTES~1.HTM|notes.html
made${tab}.config${tab}CONFIG~1|.config
made${tab}it's(1)@home!${tab}IT'S(1~1|it's(1)@home!
taken${tab}PROGRA~1.TXT${tab}PROGRA~1.TXT
taken${tab}programs.txt.txt${tab}PROGRA~2.TXT|programs.txt.txt
NAMES
cut -f 1,2 "$scratch/names" | "$make_msi" --short-names >"$scratch/short" ||
  fail "make-msi.sh could not make the short names"
paste "$scratch/names" "$scratch/short" |
  awk -F '\t' '$3 != $4 { print "\"" $2 "\" in " $1 ": " $4 ", not " $3 }' >"$scratch/broken"
[ ! -s "$scratch/broken" ] || { fail "short names unlike Windows':"; cat "$scratch/broken"; }
# What the rule refuses rather than guess: a fifth name for the same six
# letters and extension (Windows goes on with a hash of the name), a name
# outside ASCII.
for names in "made${tab}report-2030.docx" "made${tab}naïve notes.txt"; do
  if printf '%s\n' "$(cut -f 1,2 "$scratch/names")" "$names" | "$make_msi" --short-names >/dev/null 2>&1; then
    fail "make-msi.sh made a short name for \"$(echo "$names" | cut -f 2)\""
  fi
done

# Properties, each NAME VALUE: per machine, never a restart, and what
# Add/Remove Programs shows. The found versions and DAILY_RECORD must be
# secure properties, or a per-machine installation does not see them;
# DAILY_RECORD has no value of its own (off unless given or remembered).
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
SecureCustomProperties DAILY_RECORD;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED
DAILY_RECORD 
PROPERTIES

# A silent installation runs the execute sequence alone: related versions
# are found before the launch condition is judged, DAILY_RECORD and the
# folder are taken from where they are remembered once AppSearch has read
# them, what is refused is refused before anything changes
# (RemoveExistingProducts), REINSTALL is set before costing, the folder is
# known when InstallLocation and schtasks.exe's path are set and compared
# with the default, and the older version is removed whole (its task with
# it) in this one's transaction before anything of this one is installed;
# the task is deleted before the files go, and made after they and the
# registry rows are in, before the installation ends. Nothing schedules or
# forces a restart. A full user interface runs the same around AppSearch
# first.
order() { # TABLE ACTIONS...
  table=$1
  shift
  for action; do printf '%s\n' "$action"; done >"$scratch/expected"
  rows "$msi" "$table" | sort -t "$tab" -k 3n | cut -f 1 | grep -xF -f "$scratch/expected" >"$scratch/actual" || true
  cmp -s "$scratch/actual" "$scratch/expected" ||
    { fail "the $table runs, in this order:"; cat "$scratch/actual"; }
}
order InstallExecuteSequence FindRelatedProducts AppSearch SetReinstall RememberDailyRecord \
  RememberDailyRecord060 DefaultDailyRecord RememberInstallFolder RememberInstallFolder040 \
  RefuseDailyRecordValue RefuseNotInstalled LaunchConditions CostInitialize CostFinalize SetInstallLocation \
  SetSchtasks SetDefaultInstallFolder RefuseOtherFolder RefuseNoTaskScheduler SetReg InstallValidate \
  InstallInitialize RemoveExistingProducts RollbackDeleteRecordTask DeleteRecordTask DeleteOldRecord RemoveFiles \
  InstallFiles \
  WriteRegistryValues RollbackCreateRecordTask CreateRecordTask RunRecordTask InstallFinalize
order InstallUISequence AppSearch SetReinstall CostInitialize ExecuteAction
# Windows Installer's rule for RemoveExistingProducts inside the
# transaction: after InstallInitialize, before any action that writes to
# its script, so the very next action. Wine's msiexec removes the older
# version in a process of its own whatever its place, and never puts it
# back: check_msi_install.sh can show only the refusals before it.
rows "$msi" InstallExecuteSequence | sort -t "$tab" -k 3n | cut -f 1 |
  grep -x -A 1 InstallInitialize | tail -n 1 | grep -qx RemoveExistingProducts ||
  fail "RemoveExistingProducts is not the action right after InstallInitialize"
rows "$msi" InstallExecuteSequence | cut -f 1 | grep -x -e ScheduleReboot -e ForceReboot >"$scratch/actual" &&
  { fail "the execute sequence restarts the machine:"; cat "$scratch/actual"; }

msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' ||
  fail "the summary does not mark the package as x64"

# The codes: each a GUID in upper case, as Windows Installer requires.
guid='^{[0-9A-F]\{8\}-[0-9A-F]\{4\}-[0-9A-F]\{4\}-[0-9A-F]\{4\}-[0-9A-F]\{12\}}$'
product=$(property "$msi" ProductCode)
package=$(revision "$msi")
for code in "$product" "$package" "$(property "$scratch/older/rustdesk-id-$older-x64.msi" ProductCode)"; do
  echo "$code" | grep -q "$guid" || fail "\"$code\" is not a GUID in upper case"
done
# Pairs of builds of this version, each the one above (its time,
# rustdesk-id's name, this .wxs) and BUILD, and whether their product and
# package codes are the same. The product code follows what an
# administrator can tell apart (every installed byte and path, the .wxs,
# make-msi.sh, the product's name), never the time (another commit's); the
# package code follows the package's tables, so the same package built
# again has the same one, another package never. Windows Installer refuses
# an installed product code with another package code (error 1638), which
# Wine's msiexec lets through: so a package code must never change alone.
mkdir -p "$scratch/tree/scripts"
cp "$make_msi" "$scratch/tree/scripts/"
cp -r "$source/packaging" "$scratch/tree/"
sed -i 's|^<Wix |<!-- Changed. -->\n&|' "$scratch/tree/packaging/rustdesk-id.wxs"
build "$version" "$scratch/again"
build "$version" "$scratch/other-time" "$scratch/files" 1800000000
build "$version" "$scratch/other-name" "$scratch/files" 1700000000 "$make_msi" --product-name "rustdesk-id (test build 0123456)"
build "$version" "$scratch/other-wxs" "$scratch/files" 1700000000 "$scratch/tree/scripts/make-msi.sh"
while read -r other same_product same_package; do
  other_msi=$scratch/$other/rustdesk-id-$version-x64.msi
  for kind in product package; do
    if [ "$kind" = product ]; then
      mine=$product theirs=$(property "$other_msi" ProductCode) same=$same_product
    else
      mine=$package theirs=$(revision "$other_msi") same=$same_package
    fi
    if [ "$same" = same ]; then
      [ "$theirs" = "$mine" ] || fail "version $version built as $other: another $kind code, $theirs, not $mine"
    else
      [ "$theirs" != "$mine" ] || fail "version $version built as $other: the same $kind code $mine"
    fi
  done
done <<BUILDS
again same same
other-time same same
other-name other other
other-wxs other other
other-exe other other
other-text other other
other-notices other other
BUILDS
# Another version: another product, the same upgrade code and components.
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
build 255.255.65535 "$scratch/largest" || fail "make-msi.sh refuses version 255.255.65535"

[ "$failed" -eq 0 ] && echo "rustdesk-id-$version-x64.msi: its tables and codes are as expected"
exit "$failed"
