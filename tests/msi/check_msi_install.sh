#!/bin/sh
# The MSI installed for real by Wine's own msiexec, silently, in a fresh
# prefix, as a deployment tool would: one table of an administrator's
# commands, run in turn on the same machine, each with what the machine
# holds afterwards: the files under C:\ (Wine keeps the task among them),
# the entries of installed programs (in both registry views), the event
# source, and the key HKLM\SOFTWARE\rustdesk-id (the remembered property,
# and the recorder's Line as a run of it writes it). The packages: this
# build; another build of this version (other texts); a test build (its own
# product name); an older version in the layout 0.4.0 shipped, and one in the
# layout 0.5.0 shipped (the daily record without what came after).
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-msi.XXXXXX")
mkdir "$scratch/prefix" "$scratch/tmp" "$scratch/files"
export WINEPREFIX="$scratch/prefix"
# The tools' own temporary files go into the scratch folder too.
export TMPDIR="$scratch/tmp"
trap '"$wine_run" --stop-server 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit 143' HUP INT TERM
# Should this script be killed (a CTest time-out), --boot's watcher cleans up.
"$wine_run" --boot "$scratch" "making the Wine prefix to install the MSI in"
# Wine's Task Scheduler refuses every task (schtasks exits with 1) until the
# server that made the prefix has stopped.
"$wine_run" --stop-server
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
msiexec() {
  status=0
  (cd "$scratch/msi" && "$wine_run" msiexec "$@" /qn /l*v "$scratch/msiexec.log") >"$scratch/msiexec.out" 2>&1 ||
    status=$?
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
    "$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view |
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
  "$wine_run" reg query 'HKLM\Software\Classes\Installer\Products' /s /reg:64 | tr -d '\r' |
    awk -F '    ' '$2 == "ProductName" && $4 ~ /^rustdesk-id/ { print "registered product " $4 }'
  # The keys of the event source and the record, each with its values as
  # KEY NAME TYPE DATA.
  for key in 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
    'HKLM\SOFTWARE\rustdesk-id'; do
    if "$wine_run" reg query "$key" /reg:64 >"$scratch/key" 2>/dev/null; then
      printf '%s\n' "$key"
      tr -d '\r' <"$scratch/key" | key=$key awk -F '    ' '/^    / { print ENVIRON["key"], $2, $3, $4 }'
    fi
  done
}
# expected PACKAGE DAILY LINE: what a machine holds with PACKAGE installed
# (- for none), with the daily record (DAILY 1) or not, and the recorder's
# Line in the record's key (LINE 1) or not.
line=0123456789
expected() {
  # The earlier layouts have no scripts (powershell\): this version brought them.
  earlier=
  case $1 in
    -) ;;
    older | v050) set -- "$@" "$older" "$(product_code "$1")" rustdesk-id; earlier=1 ;;
    test) set -- "$@" "$version" "$(product_code "$1")" "$test_build" ;;
    *) set -- "$@" "$version" "$(product_code "$1")" rustdesk-id ;;
  esac
  if [ "$1" != - ]; then
    # The folders and files of the package, as built; the daily record's
    # only with it.
    {
      (cd "$scratch/files" && find . -mindepth 1 ! -name rustdesk-id-record.exe) |
        if [ -n "$earlier" ]; then grep -v '^\./powershell'; else cat; fi
      [ "$2" -eq 0 ] || printf '%s\n' ./rustdesk-id-record.exe ./rustdesk-id-record.xml
    } | sed 's|^\.|./Program Files/rustdesk-id|'
    printf '%s\n' "./Program Files/rustdesk-id" \
      "$6: uninstall/64 $5 $4 the rustdesk-id authors" \
      "$6: InstallLocation C:\\Program Files\\rustdesk-id\\, NoModify 0x1, NoRepair 0x1" \
      "registered product $6"
  fi
  [ "$2" -eq 0 ] || printf '%s\n' ./windows/system32/tasks/rustdesk-id-record \
    'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
    'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id EventMessageFile REG_SZ C:\Program Files\rustdesk-id\rustdesk-id-record.exe' \
    'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id TypesSupported REG_DWORD 0x7' \
    'HKLM\SOFTWARE\rustdesk-id DAILY_RECORD REG_SZ 1'
  [ "$3" -eq 0 ] || printf '%s\n' "HKLM\\SOFTWARE\\rustdesk-id Line REG_SZ $line"
  [ "$2$3" = 00 ] || printf '%s\n' 'HKLM\SOFTWARE\rustdesk-id'
}
# The installed .exe and README, of the build in FOLDER; the .exe started
# from its folder as the README's samples do: no RustDesk in this prefix,
# so RUSTDESK_NOT_FOUND, exit status 0.
answers() { # WHAT FOLDER
  folder=$WINEPREFIX/drive_c/Program\ Files/rustdesk-id
  cmp -s "$2/rustdesk-id.exe" "$folder/rustdesk-id.exe" || fail "$1: the installed rustdesk-id.exe is another file"
  cmp -s "$2/README.md" "$folder/README.md" || fail "$1: the installed README.md is another file"
  run=0
  (cd "$folder" && "$wine_run" 'C:\Program Files\rustdesk-id\rustdesk-id.exe') >"$scratch/line" || run=$?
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
# record: the recorder's Line written, as a run of it does; no-task: the
# task deleted by hand; blocked-task: a folder where Wine keeps the task, so
# that it cannot be made), msiexec's arguments (MSI, REBUILT, TEST, OLDER,
# V050: the packages; PRODUCT: this build's product code), Windows' exit
# status (Wine's is its low 8 bits), then what the machine holds: the
# package installed (- none; or ? where Wine's msiexec does not do what
# Windows does, the reason after it: the status alone is checked), the daily
# record (1) or not, the Line kept (1, or w1: on Windows only, where an
# upgrade keeps it; Wine's RemoveExistingProducts removes the older product
# without UPGRADINGPRODUCTCODE) or not, and a text the log must hold: a
# refusal's step and text (Wine's log leaves out an error action's message,
# which check_msi_tables.sh checks). The record is set again before each row
# that shows it kept.
# Windows Installer's ERROR_INSTALL_FAILURE (1603) for a refusal; for a task
# that cannot be made Windows answers 1603 too, Wine's msiexec 1627
# (ERROR_FUNCTION_FAILED). A newer version refused: Wine's log leaves out
# the launch condition's message, which check_msi_tables.sh checks.
refused_maintenance='RefuseNotInstalled. Refused: REINSTALL and REMOVE act on this build of rustdesk-id'
refused_folder='RefuseOtherFolder. Refused: DAILY_RECORD=1 needs the default folder'
while IFS='|' read -r before arguments windows_status package daily keep_line log; do
  for action in $(echo "$before" | tr , ' '); do
    case $action in
      record) "$wine_run" reg add 'HKLM\SOFTWARE\rustdesk-id' /v Line /d "$line" /f /reg:64 >/dev/null ;;
      no-task) "$wine_run" schtasks /Delete /TN rustdesk-id-record /F >/dev/null ;;
      blocked-task) mkdir "$tasks/rustdesk-id-record" && touch "$tasks/rustdesk-id-record/in-the-way" ;;
    esac
  done
  set --
  for argument in $arguments; do
    case $argument in
      MSI | REBUILT | TEST | OLDER | V050) argument=$(echo "$argument" | tr A-Z a-z).msi ;;
      PRODUCT) argument=$(product_code msi) ;;
    esac
    set -- "$@" "$argument"
  done
  msiexec "$@"
  [ ! -d "$tasks/rustdesk-id-record" ] || rm -r "$tasks/rustdesk-id-record"
  what="msiexec $arguments"
  [ "$before" = - ] || what="$what, after $before"
  [ "$status" -eq $((windows_status % 256)) ] || {
    fail "$what: msiexec exited with $status, not $windows_status; the end of its log:"
    tail -n 20 "$scratch/msiexec.log" | tr -d '\r'
  }
  case $package in
    \?*) echo "skipped under Wine, $what: ${package#\?}"; continue ;;
  esac
  expected "$package" "$daily" "${keep_line#w}" | LC_ALL=C sort >"$scratch/expected"
  installed | LC_ALL=C sort >"$scratch/actual"
  if [ "$keep_line" != "${keep_line#w}" ]; then
    echo "skipped under Wine, $what: the Line kept (Wine's RemoveExistingProducts removes the older product without UPGRADINGPRODUCTCODE, so its removal deletes the key; check_msi_tables.sh checks the condition)"
    for file in expected actual; do
      grep -v -x -e 'HKLM\\SOFTWARE\\rustdesk-id' -e 'HKLM\\SOFTWARE\\rustdesk-id Line .*' "$scratch/$file" >"$scratch/kept" || true
      mv "$scratch/kept" "$scratch/$file"
    done
  fi
  cmp -s "$scratch/actual" "$scratch/expected" ||
    {
      fail "$what: installed, instead of the expected:"
      diff "$scratch/expected" "$scratch/actual" || true
      # What the log says of the task, should that be what differs.
      tr -d '\r' <"$scratch/msiexec.log" | grep -a -e RecordTask -e 'Return value' | tail -n 12
    }
  case $package in
    msi) answers "$what" "$scratch/files" ;;
    rebuilt | test) answers "$what" "$scratch/$package" ;;
  esac
  [ "$daily" -eq 0 ] || task "$what"
  [ -z "$log" ] || tr -d '\r' <"$scratch/msiexec.log" | grep -qF "$log" ||
    fail "$what: the log does not say \"$log\""
done <<ROWS
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
record|/i REBUILT DAILY_RECORD=0|0|rebuilt|0|w1|
-|/i TEST|0|test|0|w1|
-|/i REBUILT|0|rebuilt|0|w1|
record|/i MSI REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=1|1603|rebuilt|0|1|$refused_maintenance
-|/i MSI REMOVE=ALL|1603|rebuilt|0|1|$refused_maintenance
-|/x REBUILT|0|-|0|0|
-|/i OLDER|0|older|0|0|
-|/i MSI REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0|1603|older|0|0|$refused_maintenance
-|/i MSI INSTALLFOLDER=C:\\Apps\\rustdesk-id\\ DAILY_RECORD=1|1603|older|0|0|$refused_folder
-|/i MSI|0|msi|0|0|
-|/i OLDER|1603|msi|0|0|
-|/x PRODUCT|0|-|0|0|
-|/i V050 DAILY_RECORD=1|0|v050|1|0|
record|/i MSI|0|msi|1|1|
-|/i REBUILT|0|rebuilt|1|w1|
record,no-task|/i REBUILT REINSTALL=ALL REINSTALLMODE=omus|0|rebuilt|1|1|
-|/i REBUILT REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0|0|?Windows removes the record (its components are transitive); Wine's msiexec judges a component's condition once, at its installation, and keeps it|||
-|/i REBUILT DAILY_RECORD=0|0|?over the same build Windows makes this a reinstall (SetReinstall, in check_msi_tables.sh) and removes the record; Wine's msiexec installs anyway and keeps it|||
-|/x REBUILT|0|-|0|0|
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
no-task|/x MSI DAILY_RECORD=0|0|-|0|0|
-|/i V050|0|v050|0|0|
-|/i MSI DAILY_RECORD=1|0|msi|1|0|
-|/x MSI|0|-|0|0|
blocked-task|/i MSI DAILY_RECORD=1|1627|-|0|0|CreateRecordTask. Creating the scheduled task rustdesk-id-record with schtasks.exe
-|/i MSI|0|msi|0|0|
ROWS

[ "$failed" -eq 0 ] && echo "rustdesk-id-$version-x64.msi: each administrator's command left the machine as expected"
exit "$failed"
