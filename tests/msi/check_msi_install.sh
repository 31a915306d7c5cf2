#!/bin/sh
# The MSI installed for real by Wine's own msiexec, silently, in a fresh
# prefix, as a deployment tool would: an installation whose .exe answers,
# another build of the same version (other texts) over it, a test build
# over that and the other build back over the test build, a removal, an
# upgrade from an older version in the layout 0.4.0 shipped, a refused
# downgrade, and a removal by product code; then the daily record
# (DAILY_RECORD=1) installed, kept by another build installed over it
# without the property, its deleted task made again by a reinstall, removed
# with the product (also when its task has gone already), and a failure to
# create its task failing the installation. After each step the files under C:\,
# the entries of installed programs (in both registry views), the event
# source, the remembered property and the task must be exactly the
# expected ones.
# Only Windows shows the task as Task Scheduler keeps it: Wine's schtasks
# accepts the definition but keeps neither its triggers, nor its user, nor
# its program (check_msi_tables.sh checks the definition the package
# installs), and never runs it.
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
"$wine_run" --boot "making the Wine prefix to install the MSI in"
# Wine's Task Scheduler refuses every task (schtasks exits with 1) until the
# server that made the prefix has stopped.
"$wine_run" --stop-server
failed=0
fail() { echo "$1"; failed=1; }

"$here/stage_files.sh" "$exe" "$recorder" "$source" "$scratch/files"
msi=rustdesk-id-$version-x64.msi
rebuilt_msi=rustdesk-id-$version-reworded-x64.msi
older_msi=rustdesk-id-$older-x64.msi
"$make_msi" "$scratch/files" "$version" test 1700000000 "$scratch/msi/$msi" >/dev/null
# Another build of the same version: the same .exe, another README and
# other notices.
cp -r "$scratch/files" "$scratch/rebuilt"
echo "Reworded." >>"$scratch/rebuilt/README.md"
echo "Reworded." >>"$scratch/rebuilt/THIRD-PARTY-NOTICES.txt"
"$make_msi" "$scratch/rebuilt" "$version" test 1700000000 "$scratch/msi/$rebuilt_msi" >/dev/null
# A test build of the same version names its product so (package.sh
# --snapshot), and its .exe differs in its version information.
test_build="rustdesk-id (test build 0123456)"
test_msi=rustdesk-id-$version-snapshot-x64.msi
cp -r "$scratch/files" "$scratch/test-build"
printf 'test build' >>"$scratch/test-build/rustdesk-id.exe"
"$make_msi" --product-name "$test_build" "$scratch/test-build" "$version" test 1700000000 \
  "$scratch/msi/$test_msi" >/dev/null
# The older version in the layout 0.4.0 shipped, two components of several
# files each, built by wixl alone (Wine's msiexec needs no short names).
(cd "$scratch" && wixl --arch x64 -o "msi/$older_msi" -D Version="$older" \
  -D ProductCode=2E8D9AC8-B1E6-5273-BCBE-FB18879A58C8 -D Folder=files "$here/layout-0.4.0.wxs")
product_code() {
  msiinfo export "$scratch/msi/$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'
}
product=$(product_code "$msi")
rebuilt_product=$(product_code "$rebuilt_msi")
test_product=$(product_code "$test_msi")
older_product=$(product_code "$older_msi")

# msiexec ARGUMENTS... with /qn and a log; its exit status. Wine hands on
# only the low 8 bits of the Windows one: 1603 shows as 67.
msiexec() {
  status=0
  (cd "$scratch/msi" && "$wine_run" msiexec "$@" /qn /l*v "$scratch/msiexec.log") || status=$?
  return 0
}

# What is installed: every path under C:\ that names rustdesk-id (the task
# Wine keeps among them), then each entry of installed programs called
# rustdesk-id or a test build of it, as NAME: VIEW KEY VERSION PUBLISHER,
# then its folder and whether it can be changed or repaired, and
# each product Windows Installer has registered under that name.
installed() {
  (cd "$WINEPREFIX/drive_c" && find . -ipath '*rustdesk-id*' | LC_ALL=C sort)
  for view in 64 32; do
    "$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view |
      tr -d '\r' | awk -F '    ' -v view=$view '
        function entry() {
          if (name ~ /^rustdesk-id( \(test build .*\))?$/) {
            print name ": uninstall/" view, key, version, publisher
            print "  InstallLocation " location ", NoModify " nomodify ", NoRepair " norepair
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
  # The keys of the event source and the remembered property, each with
  # its values as KEY NAME TYPE DATA.
  for key in 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
    'HKLM\SOFTWARE\rustdesk-id'; do
    if "$wine_run" reg query "$key" /reg:64 >"$scratch/key" 2>/dev/null; then
      printf '%s\n' "$key"
      tr -d '\r' <"$scratch/key" | key=$key awk -F '    ' '/^    / { print ENVIRON["key"], $2, $3, $4 }'
    fi
  done
}
# expect WHAT STATUS [VERSION PRODUCT_CODE [NAME]]: msiexec's status, and
# what is installed: version VERSION under PRODUCT_CODE, named NAME
# (rustdesk-id), with the daily record when $daily is 1, or nothing.
daily=0
expect() {
  what=$1
  [ "$status" -eq "$2" ] || {
    fail "$what: msiexec exited with $status, not $2; the end of its log:"
    tail -n 20 "$scratch/msiexec.log" | tr -d '\r'
  }
  if [ $# -ge 4 ]; then
    # The folders and files of the package, as built; the daily record's
    # only with it.
    {
      (cd "$scratch/files" && find . -mindepth 1 ! -name rustdesk-id-record.exe)
      [ "$daily" -eq 0 ] || printf '%s\n' ./rustdesk-id-record.exe ./rustdesk-id-record.xml
    } | sed 's|^\.|./Program Files/rustdesk-id|' | { echo "./Program Files/rustdesk-id"; cat; }
    [ "$daily" -eq 0 ] || echo ./windows/system32/tasks/rustdesk-id-record
  fi | LC_ALL=C sort >"$scratch/expected"
  if [ $# -ge 4 ]; then
    printf '%s\n' \
      "${5:-rustdesk-id}: uninstall/64 $4 $3 the rustdesk-id authors" \
      "  InstallLocation C:\\Program Files\\rustdesk-id\\, NoModify 0x1, NoRepair 0x1" \
      "registered product ${5:-rustdesk-id}"
    [ "$daily" -eq 0 ] || printf '%s\n' \
      'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id' \
      'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id EventMessageFile REG_SZ C:\Program Files\rustdesk-id\rustdesk-id-record.exe' \
      'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\rustdesk-id TypesSupported REG_DWORD 0x7' \
      'HKLM\SOFTWARE\rustdesk-id' 'HKLM\SOFTWARE\rustdesk-id DAILY_RECORD REG_SZ 1'
  fi >>"$scratch/expected"
  installed >"$scratch/actual"
  cmp -s "$scratch/actual" "$scratch/expected" ||
    { fail "$what: installed, instead of the expected:"; diff "$scratch/expected" "$scratch/actual" || true; }
}
# The installed .exe, the one built in FOLDER, started from its folder as
# the README's samples do: no RustDesk in this prefix, so
# RUSTDESK_NOT_FOUND, exit status 0.
answers() { # WHAT FOLDER
  folder=$WINEPREFIX/drive_c/Program\ Files/rustdesk-id
  cmp -s "$2/rustdesk-id.exe" "$folder/rustdesk-id.exe" || fail "$1: the installed rustdesk-id.exe is another file"
  cmp -s "$2/README.md" "$folder/README.md" || fail "$1: the installed README.md is another file"
  run=0
  (cd "$folder" && "$wine_run" 'C:\Program Files\rustdesk-id\rustdesk-id.exe') >"$scratch/line" || run=$?
  printf 'RUSTDESK_NOT_FOUND\n' | cmp -s - "$scratch/line" && [ "$run" -eq 0 ] ||
    { fail "$1: the installed rustdesk-id.exe exited with $run, printing:"; od -c "$scratch/line"; }
}

msiexec /i "$msi"
expect "installing $version" 0 "$version" "$product"
answers "installing $version" "$scratch/files"
# Each build with other bytes is a product of its own, and the one
# installed is removed first, as an older version would be. Wine's msiexec
# does not enforce error 1638 (the same product with another package,
# which Windows refuses): it answers 0 and keeps the installed build's
# files, so the files and the entry tell; check_msi_tables.sh checks that
# the product codes differ.
msiexec /i "$rebuilt_msi"
expect "installing another build of $version over it" 0 "$version" "$rebuilt_product"
answers "installing another build of $version over it" "$scratch/rebuilt"
# A test build over a release and a release over it: one entry, the one
# installed last, named as it says.
msiexec /i "$test_msi"
expect "installing a test build of $version over it" 0 "$version" "$test_product" "$test_build"
answers "installing a test build of $version over it" "$scratch/test-build"
msiexec /i "$rebuilt_msi"
expect "installing $version over the test build" 0 "$version" "$rebuilt_product"
answers "installing $version over the test build" "$scratch/rebuilt"
msiexec /x "$rebuilt_msi"
expect "removing $version" 0

msiexec /i "$older_msi"
expect "installing $older" 0 "$older" "$older_product"
msiexec /i "$msi"
# The old product is removed whole before anything of the new one goes in
# (RemoveExistingProducts before InstallInitialize), so the new components
# leave exactly the new files.
expect "upgrading from $older to $version" 0 "$version" "$product"
answers "upgrading from $older to $version" "$scratch/files"
# Windows Installer's ERROR_INSTALL_FAILURE: the launch condition stopped it.
# Wine's log leaves out the condition's message, so check_msi_tables.sh
# checks the message in the package instead.
msiexec /i "$older_msi"
expect "installing $older over $version" $((1603 % 256)) "$version" "$product"
msiexec /x "$product"
expect "removing $version by its product code" 0

# The daily record. The task as Wine keeps it: the settings of the
# definition that it reads.
task() {
  tasks=$WINEPREFIX/drive_c/windows/system32/tasks
  [ ! -f "$tasks/rustdesk-id-record" ] ||
    tr -d '\0\r' <"$tasks/rustdesk-id-record" | grep -q '<ExecutionTimeLimit>PT10M</ExecutionTimeLimit>' ||
    fail "$1: the task Wine keeps has not the definition's time limit"
}
daily=1
msiexec /i "$msi" DAILY_RECORD=1
expect "installing $version with DAILY_RECORD=1" 0 "$version" "$product"
task "installing $version with DAILY_RECORD=1"
# Without the property, the remembered one: another build keeps the record,
# and a reinstall (a repair) makes a deleted task again.
msiexec /i "$rebuilt_msi"
expect "installing another build of $version over it, without DAILY_RECORD" 0 "$version" "$rebuilt_product"
task "installing another build over it"
"$wine_run" schtasks /Delete /TN rustdesk-id-record /F >/dev/null
msiexec /i "$rebuilt_msi" REINSTALL=ALL REINSTALLMODE=omus
expect "reinstalling it, its task deleted" 0 "$version" "$rebuilt_product"
task "reinstalling it, its task deleted"
# Windows removes the record with DAILY_RECORD=0 (its components are
# transitive); Wine's msiexec judges a component's condition once, at its
# installation, and keeps it.
msiexec /i "$rebuilt_msi" REINSTALL=ALL REINSTALLMODE=omus DAILY_RECORD=0
[ "$status" -eq 0 ] || fail "reinstalling it with DAILY_RECORD=0: msiexec exited with $status"
echo "skipped under Wine: a reinstall with DAILY_RECORD=0 removing the record (Wine's msiexec does not judge a transitive component's condition again)"
msiexec /x "$rebuilt_msi"
expect "removing it with the daily record" 0
# A task already gone is no failure at removal, and a removal with
# DAILY_RECORD=0 removes the record all the same.
daily=1
msiexec /i "$msi" DAILY_RECORD=1
expect "installing $version with DAILY_RECORD=1 again" 0 "$version" "$product"
"$wine_run" schtasks /Delete /TN rustdesk-id-record /F >/dev/null
msiexec /x "$msi" DAILY_RECORD=0
expect "removing it with DAILY_RECORD=0, its task deleted already" 0
# A task that cannot be made fails the installation, which is undone, and
# the log names the step: here a folder stands where Wine keeps the task.
# Windows answers 1603 (ERROR_INSTALL_FAILURE), Wine's msiexec 1627
# (ERROR_FUNCTION_FAILED).
mkdir "$WINEPREFIX/drive_c/windows/system32/tasks/rustdesk-id-record"
touch "$WINEPREFIX/drive_c/windows/system32/tasks/rustdesk-id-record/in-the-way"
msiexec /i "$msi" DAILY_RECORD=1
rm -r "$WINEPREFIX/drive_c/windows/system32/tasks/rustdesk-id-record"
expect "installing with DAILY_RECORD=1 where the task cannot be made" $((1627 % 256))
tr -d '\r' <"$scratch/msiexec.log" |
  grep -q 'CreateRecordTask. Creating the scheduled task rustdesk-id-record with schtasks.exe' ||
  fail "the log of the failed installation does not name the task's creation"

[ "$failed" -eq 0 ] &&
  echo "rustdesk-id-$version-x64.msi: installed, replaced by another build, by a test build and back, removed, upgraded from $older, not downgraded, removed; with DAILY_RECORD=1 installed, kept over another build, its task made again by a reinstall, removed, a failed task failing it"
exit "$failed"
