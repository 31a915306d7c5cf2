#!/bin/sh
# The MSI installed for real by Wine's own msiexec, silently, in a fresh
# prefix, as a deployment tool would: an installation whose .exe answers,
# another build of the same version (other texts) over it, a removal, an
# upgrade from an older version in the layout 0.4.0 shipped, a refused
# downgrade, and a removal by product code. After each step the files under C:\ and the
# entries of installed programs must be exactly the expected ones, in both
# registry views.
# Usage: check_msi_install.sh WINE_RUN MAKE_MSI EXE SOURCE_DIR VERSION
set -eu
wine_run=$1
make_msi=$2
exe=$3
source=$4
version=$5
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
failed=0
fail() { echo "$1"; failed=1; }

"$here/stage_files.sh" "$exe" "$source" "$scratch/files"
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
# The older version in the layout 0.4.0 shipped, two components of several
# files each, built by wixl alone (Wine's msiexec needs no short names).
(cd "$scratch" && wixl --arch x64 -o "msi/$older_msi" -D Version="$older" \
  -D ProductCode=2E8D9AC8-B1E6-5273-BCBE-FB18879A58C8 -D Folder=files "$here/layout-0.4.0.wxs")
product_code() {
  msiinfo export "$scratch/msi/$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'
}
product=$(product_code "$msi")
rebuilt_product=$(product_code "$rebuilt_msi")
older_product=$(product_code "$older_msi")

# msiexec ARGUMENTS... with /qn and a log; its exit status. Wine hands on
# only the low 8 bits of the Windows one: 1603 shows as 67.
msiexec() {
  status=0
  (cd "$scratch/msi" && "$wine_run" msiexec "$@" /qn /l*v "$scratch/msiexec.log") || status=$?
  return 0
}

# What is installed: every path under C:\ that names rustdesk-id, then each
# entry of installed programs called rustdesk-id, as VIEW KEY VERSION
# PUBLISHER, then its folder and whether it can be changed or repaired, and
# each product Windows Installer has registered under that name.
installed() {
  (cd "$WINEPREFIX/drive_c" && find . -ipath '*rustdesk-id*' | LC_ALL=C sort)
  for view in 64 32; do
    "$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view |
      tr -d '\r' | awk -F '    ' -v view=$view '
        function entry() {
          if (name == "rustdesk-id") {
            print "uninstall/" view, key, version, publisher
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
    awk -F '    ' '$2 == "ProductName" && $4 == "rustdesk-id" { print "registered product" }'
}
# expect WHAT STATUS [VERSION PRODUCT_CODE]: msiexec's status, and what is
# installed: version VERSION under PRODUCT_CODE, or nothing.
expect() {
  what=$1
  [ "$status" -eq "$2" ] || {
    fail "$what: msiexec exited with $status, not $2; the end of its log:"
    tail -n 20 "$scratch/msiexec.log" | tr -d '\r'
  }
  if [ $# -eq 4 ]; then
    # The folders and files of the package, as built.
    (cd "$scratch/files" && find . -mindepth 1) | sed 's|^\.|./Program Files/rustdesk-id|' |
      { echo "./Program Files/rustdesk-id"; cat; } | LC_ALL=C sort
    printf '%s\n' \
      "uninstall/64 $4 $3 the rustdesk-id authors" \
      "  InstallLocation C:\\Program Files\\rustdesk-id\\, NoModify 0x1, NoRepair 0x1" "registered product"
  fi >"$scratch/expected"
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

[ "$failed" -eq 0 ] &&
  echo "rustdesk-id-$version-x64.msi: installed, replaced by another build, removed, upgraded from $older, not downgraded, removed"
exit "$failed"
