#!/bin/sh
# The MSI installed for real by Wine's own msiexec, silently, in a fresh
# prefix, as a deployment tool would: one table of an administrator's
# commands, run in turn on the same machine, each with what the machine
# holds afterwards: the files under C:\ (Wine keeps the task among them),
# the entries of installed programs (in both registry views), the event
# source, the record's key HKLM\SOFTWARE\rustdesk-id (with the recorder's
# Line as a run of it writes it) and the remembered setting in
# HKLM\SOFTWARE\rustdesk-id-msi; and an installed tool answers. The
# packages: this build; another build of this version (other texts); a test
# build (its own product name); an older version in the layout 0.4.0
# shipped, and one in the layout 0.5.0 shipped (the daily record without
# what came after). Wine's msiexec removes the older version of an upgrade
# in a process of its own, which no failure after it undoes: so a failed
# upgrade shows the older version kept only where the failure is foreseen
# and refused before anything changes (check_msi_tables.sh checks that
# Windows Installer's rollback covers the rest).
# Only Windows shows the task as Task Scheduler keeps it: Wine's schtasks
# accepts the definition but keeps neither its triggers, nor its user, nor
# its program (check_msi_tables.sh checks the definition the package
# installs), and never runs it. Where Wine's msiexec does not do what
# Windows does, the row checks the exit status alone and says so;
# check_msi_tables.sh checks those rules in the tables.
# Usage: check_msi_install.sh WINE_RUN MAKE_MSI EXE RECORDER SOURCE_DIR VERSION
set -eu
wine_run=$1
make_msi=$2
exe=$3
recorder=$4
source=$5
version=$6
older=0.1.0
here=$(cd "$(dirname "$0")" && pwd)
wine() { "$wine_run" "$@"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-msi.XXXXXX")
mkdir "$scratch/prefix" "$scratch/tmp" "$scratch/files"
export WINEPREFIX="$scratch/prefix"
# The tools' own temporary files go into the scratch folder too.
export TMPDIR="$scratch/tmp"
trap '"$wine_run" --stop-server 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit 143' HUP INT TERM
# Should this script be killed (a CTest time-out), --boot's watcher cleans up.
wine --boot "$scratch" "making the Wine prefix to install the MSI in"
# Wine's Task Scheduler refuses every task (schtasks exits with 1) until the
# server that made the prefix has stopped.
wine --stop-server
failed=0
fail() { printf '%s\n' "$1"; failed=1; }
tab=$(printf '\t')

"$here/stage_files.sh" "$exe" "$recorder" "$source" "$scratch/files"
"$make_msi" "$scratch/files" "$version" 1700000000 "$scratch/msi/msi.msi" >/dev/null
# Another build of the same version: the same .exe, another README and
# other notices.
cp -r "$scratch/files" "$scratch/rebuilt"
echo "Reworded." >>"$scratch/rebuilt/README.md"
echo "Reworded." >>"$scratch/rebuilt/THIRD-PARTY-NOTICES.txt"
"$make_msi" "$scratch/rebuilt" "$version" 1700000000 "$scratch/msi/rebuilt.msi" >/dev/null
# A test build of the same version names its product so (package.sh
# --snapshot), and its .exe differs in its version information.
test_build="rustdesk-id (test build 0123456)"
cp -r "$scratch/files" "$scratch/test"
printf 'test build' >>"$scratch/test/rustdesk-id.exe"
"$make_msi" --product-name "$test_build" "$scratch/test" "$version" 1700000000 \
  "$scratch/msi/test.msi" >/dev/null
# The older version in the layout 0.4.0 shipped, two components of several
# files each, built by wixl alone (Wine's msiexec needs no short names).
(cd "$scratch" && wixl --arch x64 -o msi/older.msi -D Version="$older" \
  -D ProductCode=2E8D9AC8-B1E6-5273-BCBE-FB18879A58C8 -D Folder=files "$here/layout-0.4.0.wxs")
# The older version in the layout 0.5.0 shipped, with what its make-msi.sh
# set that an upgrade meets: the same component codes as this build's, the
# daily record's components installed with DAILY_RECORD=1 and transitive,
# the property secure, the rollback actions in-script. Its task definition
# is this build's (the same text).
mkdir "$scratch/v050"
msiextract -C "$scratch/extracted" "$scratch/msi/msi.msi" >/dev/null
cp "$scratch/extracted/rustdesk-id/rustdesk-id-record.xml" "$scratch/v050/"
(cd "$scratch" && wixl --arch x64 -o msi/v050.msi -D Version="$older" \
  -D ProductCode=9C0F5E0A-6B47-5C2E-8D55-2F3C1B7E0A50 -D Folder=files -D Packaging=v050 "$here/layout-0.5.0.wxs")
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
set --
while IFS="$tab" read -r component code rest; do
  set -- "$@" -q "UPDATE \`Component\` SET \`ComponentId\` = '$code' WHERE \`Component\` = '$component'"
done <<CODES
$(table "$scratch/msi/msi.msi" Component | cut -f 1,2)
CODES
for component in rustdesk_id_record.exe rustdesk_id_record.xml; do
  set -- "$@" -q "UPDATE \`Component\` SET \`Condition\` = 'DAILY_RECORD = \"1\" OR REMOVE ~= \"ALL\"', \`Attributes\` = 320 WHERE \`Component\` = '$component'"
done
secure=$(table "$scratch/msi/v050.msi" Property | awk -F '\t' '$1 == "SecureCustomProperties" { print $2 }')
set -- "$@" -q "UPDATE \`Property\` SET \`Value\` = 'DAILY_RECORD;$secure' WHERE \`Property\` = 'SecureCustomProperties'" \
  -q "UPDATE \`CustomAction\` SET \`Type\` = 3442 WHERE \`Action\` = 'RollbackCreateRecordTask' OR \`Action\` = 'RollbackDeleteRecordTask'"
msibuild "$scratch/msi/v050.msi" "$@"
product_code() {
  table "$scratch/msi/$1.msi" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }'
}

# msiexec ARGUMENTS... with /qn and a log; its exit status. Wine hands on
# only the low 8 bits of the Windows one: 1603 shows as 67. What the
# programs it starts print (reg.exe's "key not found") is not the test's.
# The command line is cmd's, as an administrator types it: a value with a
# space quoted after its "=" (PROPERTY="a b"). Wine would quote the whole
# argument instead ("PROPERTY=a b"), which Wine 10's msiexec refuses (1639).
# (The batch file has another name than msiexec: cmd would run it for msiexec.)
msiexec() {
  local line=msiexec argument
  for argument in "$@" /qn /l*v "$scratch/msiexec.log"; do
    case $argument in
      *' '*) argument="${argument%%=*}=\"${argument#*=}\"" ;;
    esac
    line="$line $argument"
  done
  printf '%s\r\nexit /b %%errorlevel%%\r\n' "$line" >"$scratch/msi/command.cmd"
  status=0
  (cd "$scratch/msi" && wine cmd /c command.cmd) >"$scratch/msiexec.out" 2>&1 || status=$?
  return 0
}

# What is installed: every path under C:\ that names rustdesk-id (the task
# Wine keeps among them), then each entry of installed programs called
# rustdesk-id or a test build of it, as NAME: VIEW KEY VERSION PUBLISHER,
# then its folder and whether it can be changed or repaired, and
# each product Windows Installer has registered under that name.
installed() {
  (cd "$WINEPREFIX/drive_c" && find . -ipath '*rustdesk-id*')
  for view in 64 32; do
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view |
      tr -d '\r' | awk -F '    ' -v view=$view '
        function entry() {
          if (name ~ /^rustdesk-id( \(test build .*\))?$/) {
            print name ": uninstall/" view, key, version, publisher
            print name ": InstallLocation " location ", NoModify " nomodify ", NoRepair " norepair
          }
        }
        /^HKEY/ { entry(); key = $0; sub(/.*\\/, "", key); name = version = publisher = location = nomodify = norepair = "" }
        $2 == "DisplayName" { name = $4 }
        $2 == "DisplayVersion" { version = $4 }
        $2 == "Publisher" { publisher = $4 }
        $2 == "InstallLocation" { location = $4 }
        $2 == "NoModify" { nomodify = $4 }
        $2 == "NoRepair" { norepair = $4 }
        END { entry() }'
  done
  wine reg query 'HKLM\Software\Classes\Installer\Products' /s /reg:64 | tr -d '\r' |
    awk -F '    ' '$2 == "ProductName" && $4 ~ /^rustdesk-id/ { print "registered product " $4 }'
  # The keys of the event source and the record, each with its values as
  # KEY NAME TYPE DATA.
  for key in 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
    'HKLM\SOFTWARE\rustdesk-id' 'HKLM\SOFTWARE\rustdesk-id-msi'; do
    if wine reg query "$key" /reg:64 >"$scratch/key" 2>/dev/null; then
      printf '%s\n' "$key"
      tr -d '\r' <"$scratch/key" | key=$key awk -F '    ' '/^    / { print ENVIRON["key"], $2, $3, $4 }'
    fi
  done
}
# expected PACKAGE DAILY LINE: what a machine holds with PACKAGE installed
# (- for none; PACKAGE@FOLDER where it is in C:\FOLDER\rustdesk-id, not
# in C:\Program Files\rustdesk-id), with the daily record (DAILY 1) or not,
# and the recorder's Line in the record's key (LINE 1) or not. This build's
# packages remember DAILY_RECORD beside the tool and make the record's key
# with the recorder; 0.5.0 remembered it in the record's key.
line=0123456789
expected() {
  where="Program Files"
  case $1 in *@*) where=${1#*@} ;; esac
  package=${1%@*}
  # The earlier layouts have no scripts (powershell\): this version brought them.
  earlier=
  case $package in
    -) ;;
    older | v050) set -- "$@" "$older" "$(product_code "$package")" rustdesk-id; earlier=1 ;;
    test) set -- "$@" "$version" "$(product_code "$package")" "$test_build" ;;
    *) set -- "$@" "$version" "$(product_code "$package")" rustdesk-id ;;
  esac
  if [ "$package" != - ]; then
    # The folders and files of the package, as built; the daily record's
    # only with it.
    {
      (cd "$scratch/files" && find . -mindepth 1 ! -name rustdesk-id-record.exe) |
        if [ -n "$earlier" ]; then grep -v '^\./powershell'; else cat; fi
      [ "$2" -eq 0 ] || printf '%s\n' ./rustdesk-id-record.exe ./rustdesk-id-record.xml
    } | sed "s|^\\.|./$where/rustdesk-id|"
    printf '%s\n' "./$where/rustdesk-id" \
      "$6: uninstall/64 $5 $4 the rustdesk-id authors" \
      "$6: InstallLocation C:\\$(echo "$where" | tr / '\\')\\rustdesk-id\\, NoModify 0x1, NoRepair 0x1" \
      "registered product $6"
    case $package in
      older | v050) ;;
      *) printf '%s\n' 'HKLM\SOFTWARE\rustdesk-id-msi' "HKLM\\SOFTWARE\\rustdesk-id-msi DAILY_RECORD REG_SZ $2" ;;
    esac
  fi
  [ "$2" -eq 0 ] || printf '%s\n' ./windows/system32/tasks/rustdesk-id-record \
    'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\rustdesk-id EventMessageFile REG_SZ C:\\$(echo "$where" | tr / '\\')\\rustdesk-id\\rustdesk-id-record.exe" \
    'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id TypesSupported REG_DWORD 0x7'
  [ "$2" -eq 0 ] || [ "$package" != v050 ] || printf '%s\n' 'HKLM\SOFTWARE\rustdesk-id DAILY_RECORD REG_SZ 1'
  [ "$3" -eq 0 ] || printf '%s\n' "HKLM\\SOFTWARE\\rustdesk-id Line REG_SZ $line"
  [ "$2$3" = 00 ] || printf '%s\n' 'HKLM\SOFTWARE\rustdesk-id'
}
# The installed .exe and README, of the build in FOLDER, in C:\WHERE\rustdesk-id;
# the .exe started from its folder as the README's samples do: no RustDesk
# in this prefix, so RUSTDESK_NOT_FOUND, exit status 0.
answers() { # WHAT FOLDER WHERE
  folder=$WINEPREFIX/drive_c/$3/rustdesk-id
  cmp -s "$2/rustdesk-id.exe" "$folder/rustdesk-id.exe" || fail "$1: the installed rustdesk-id.exe is another file"
  cmp -s "$2/README.md" "$folder/README.md" || fail "$1: the installed README.md is another file"
  run=0
  (cd "$folder" && wine "C:\\$(echo "$3" | tr / '\\')\\rustdesk-id\\rustdesk-id.exe") >"$scratch/line" || run=$?
  printf 'RUSTDESK_NOT_FOUND\n' | cmp -s - "$scratch/line" && [ "$run" -eq 0 ] ||
    { fail "$1: the installed rustdesk-id.exe exited with $run, printing:"; od -c "$scratch/line"; }
}
# The task as Wine keeps it: the settings of the definition that it reads.
task() {
  tasks=$WINEPREFIX/drive_c/windows/system32/tasks
  [ ! -f "$tasks/rustdesk-id-record" ] ||
    tr -d '\0\r' <"$tasks/rustdesk-id-record" | grep -q '<ExecutionTimeLimit>PT10M</ExecutionTimeLimit>' ||
    fail "$1: the task Wine keeps has not the definition's time limit"
}
tasks=$WINEPREFIX/drive_c/windows/system32/tasks

# The administrator's commands, in turn, each row: what is done first (-;
# record: the recorder's Line written, as a run of it does; clear-values:
# the record cleared as the documents say, its values deleted; clear-key:
# the record cleared as 0.6.0's documents said, its key deleted; no-task:
# the task deleted by hand; blocked-task: a folder where Wine keeps the
# task, so that it cannot be made; no-scheduler: Task Scheduler's service
# disabled, Start 4), msiexec's arguments (MSI, REBUILT, TEST, OLDER, V050:
# the packages; PRODUCT: this build's product code; SPACE, a space),
# Windows' exit status (Wine's is its low 8 bits), then what the machine
# holds: the package installed (- none; @FOLDER where it is in
# C:\FOLDER; or ? where Wine's msiexec does not do what Windows does, the
# reason after it: the status alone is checked), the daily record (1) or
# not, the Line kept (1) or not, and a text the log must hold: a refusal's
# step and text (Wine's log leaves out an error action's message, which
# check_msi_tables.sh checks). An installed package also answers, from its
# folder.
# Windows Installer's ERROR_INSTALL_FAILURE (1603) for a refusal; for a task
# that cannot be made Windows answers 1603 too, Wine's msiexec 1627
# (ERROR_FUNCTION_FAILED). A newer version refused: Wine's log leaves out
# the launch condition's message, which check_msi_tables.sh checks.
refused_value='RefuseDailyRecordValue. Refused: DAILY_RECORD takes 0 or 1'
refused_maintenance='RefuseNotInstalled. Refused: REINSTALL and REMOVE act on this build of rustdesk-id'
refused_folder='RefuseOtherFolder. Refused: DAILY_RECORD=1 needs the default folder'
refused_scheduler='RefuseNoTaskScheduler. Refused: DAILY_RECORD=1 needs Task Scheduler'
task_failed='CreateRecordTask. Creating the scheduled task rustdesk-id-record with schtasks.exe'
record_key='HKLM\SOFTWARE\rustdesk-id'
schedule='HKLM\SYSTEM\CurrentControlSet\Services\Schedule'
schedule_start=$(wine reg query "$schedule" /v Start /reg:64 | tr -d '\r' | awk '$1 == "Start" { print $3 }')
while IFS='|' read -r before arguments windows_status package daily keep_line log; do
  for action in $(echo "$before" | tr , ' '); do
    case $action in
      record) wine reg add "$record_key" /v Line /d "$line" /f /reg:64 >/dev/null ;;
      clear-values) wine reg delete "$record_key" /va /f /reg:64 >/dev/null ;;
      clear-key) wine reg delete "$record_key" /f /reg:64 >/dev/null ;;
      no-task) wine schtasks /Delete /TN rustdesk-id-record /F >/dev/null ;;
      blocked-task) mkdir "$tasks/rustdesk-id-record" && touch "$tasks/rustdesk-id-record/in-the-way" ;;
      no-scheduler) wine reg add "$schedule" /v Start /t REG_DWORD /d 4 /f /reg:64 >/dev/null ;;
    esac
  done
  set --
  for argument in $arguments; do
    case $argument in
      MSI | REBUILT | TEST | OLDER | V050) argument=$(echo "$argument" | tr A-Z a-z).msi ;;
      PRODUCT) argument=$(product_code msi) ;;
    esac
    set -- "$@" "$(printf '%s\n' "$argument" | sed 's/SPACE/ /g')"
  done
  msiexec "$@"
  [ ! -d "$tasks/rustdesk-id-record" ] || rm -r "$tasks/rustdesk-id-record"
  case ,$before, in
    *,no-scheduler,*) wine reg add "$schedule" /v Start /t REG_DWORD /d "$schedule_start" /f /reg:64 >/dev/null ;;
  esac
  what="msiexec $arguments"
  [ "$before" = - ] || what="$what, after $before"
  [ "$status" -eq $((windows_status % 256)) ] || {
    fail "$what: msiexec exited with $status, not $windows_status; the end of its log:"
    tail -n 20 "$scratch/msiexec.log" | tr -d '\r'
  }
  case $package in
    \?*) echo "skipped under Wine, $what: ${package#\?}"; continue ;;
  esac
  expected "$package" "$daily" "$keep_line" | LC_ALL=C sort >"$scratch/expected"
  installed | LC_ALL=C sort >"$scratch/actual"
  cmp -s "$scratch/actual" "$scratch/expected" ||
    {
      fail "$what: installed, instead of the expected:"
      diff "$scratch/expected" "$scratch/actual" || true
      # What the log says of the task, should that be what differs.
      tr -d '\r' <"$scratch/msiexec.log" | grep -a -e RecordTask -e 'Return value' | tail -n 12
    }
  where="Program Files"
  case $package in *@*) where=${package#*@} ;; esac
  case ${package%@*} in
    msi | older | v050) answers "$what" "$scratch/files" "$where" ;;
    rebuilt | test) answers "$what" "$scratch/${package%@*}" "$where" ;;
  esac
  [ "$daily" -eq 0 ] || task "$what"
  [ -z "$log" ] || tr -d '\r' <"$scratch/msiexec.log" | grep -qF "$log" ||
    fail "$what: the log does not say \"$log\""
done <<ROWS
-|/i MSI DAILY_RECORD=yes|1603|-|0|0|$refused_value
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
record|/i REBUILT DAILY_RECORD=true|1603|msi|1|1|$refused_value
-|/i REBUILT DAILY_RECORD=YES|1603|msi|1|1|$refused_value
-|/i REBUILT DAILY_RECORD=SPACE1|1603|msi|1|1|$refused_value
-|/i MSI DAILY_RECORD=SPACE1|1603|msi|1|1|$refused_value
clear-values|/i REBUILT|0|rebuilt|1|0|
record,clear-key|/i MSI|0|msi|1|0|
record|/i REBUILT DAILY_RECORD=0|0|rebuilt|0|0|
-|/i TEST|0|test|0|0|
-|/i REBUILT|0|rebuilt|0|0|
-|/i MSI REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=1|1603|rebuilt|0|0|$refused_maintenance
-|/i MSI REMOVE=ALL|1603|rebuilt|0|0|$refused_maintenance
-|/x REBUILT|0|-|0|0|
-|/i OLDER|0|older|0|0|
-|/i MSI REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0|1603|older|0|0|$refused_maintenance
-|/i MSI INSTALLFOLDER=C:\\Apps\\rustdesk-id\\ DAILY_RECORD=1|1603|older|0|0|$refused_folder
no-scheduler|/i MSI DAILY_RECORD=1|1603|older|0|0|$refused_scheduler
-|/i MSI|0|msi|0|0|
-|/i OLDER|1603|msi|0|0|
-|/x PRODUCT|0|-|0|0|
-|/i V050 DAILY_RECORD=1|0|v050|1|0|
record,no-scheduler|/i MSI|1603|v050|1|1|$refused_scheduler
-|/i MSI|0|msi|1|1|
-|/i REBUILT|0|rebuilt|1|0|
record,no-task|/i REBUILT REINSTALL=ALL REINSTALLMODE=omus|0|rebuilt|1|1|
-|/i REBUILT REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0|0|?Windows removes the record (its components are transitive); Wine's msiexec judges a component's condition once, at its installation, and keeps it|||
-|/i REBUILT DAILY_RECORD=0|0|?over the same build Windows makes this a reinstall (SetReinstall, in check_msi_tables.sh) and removes the record; Wine's msiexec installs anyway and keeps it|||
-|/x REBUILT|0|-|0|0|
-|/i OLDER INSTALLFOLDER=C:\\Apps\\rustdesk-id\\|0|older@Apps|0|0|
-|/i MSI|0|msi@Apps|0|0|
-|/i REBUILT|0|rebuilt@Apps|0|0|
-|/i MSI DAILY_RECORD=1|1603|rebuilt@Apps|0|0|$refused_folder
-|/i MSI DAILY_RECORD=1 INSTALLFOLDER=C:\\ProgramSPACEFiles\\rustdesk-id\\|0|msi|1|0|
-|/x PRODUCT|0|-|0|0|
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
record,no-task|/x MSI DAILY_RECORD=0|0|-|0|0|
-|/i V050 DAILY_RECORD=1|0|v050|1|0|
record|/i MSI DAILY_RECORD=0|0|msi|0|0|
-|/x PRODUCT|0|-|0|0|
-|/i V050|0|v050|0|0|
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
record|/x PRODUCT DISABLEROLLBACK=1|0|-|0|0|
blocked-task|/i MSI DAILY_RECORD=1|1627|-|0|0|$task_failed
-|/i V050 DAILY_RECORD=1|0|v050|1|0|
record,no-task,blocked-task|/i MSI|1627|?Windows puts 0.5.0 back, as its removal is in this installation's transaction (RemoveExistingProducts right after InstallInitialize, in check_msi_tables.sh); Wine's msiexec removes it in a process of its own, for good|||$task_failed
ROWS

[ "$failed" -eq 0 ] && echo "rustdesk-id-$version-x64.msi: each administrator's command left the machine as expected"
exit "$failed"
