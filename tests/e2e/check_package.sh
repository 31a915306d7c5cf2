#!/bin/sh
# What a release ships: `"$cmake" --install` puts the .exe, the README and the
# licence in a folder, and scripts/package.sh makes a ZIP of the same files
# and a build record. The ZIP must not depend on when, where or by whom it
# is made: two runs, in different time zones and under different umasks,
# give the same bytes, with every entry at the time asked for.
# Usage: check_package.sh CMAKE BUILD_DIR PACKAGE_SCRIPT ZIP_NAME
set -eu
cmake=$1
build=$2
package=$3
zip_name=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$1"; failed=1; }

"$cmake" --install "$build" --prefix "$scratch/installed" >/dev/null
(cd "$scratch/installed" && find . -type f | LC_ALL=C sort) >"$scratch/files"
printf './LICENSE\n./README.md\n./rustdesk-id.exe\n' >"$scratch/expected"
cmp -s "$scratch/files" "$scratch/expected" ||
  { fail "installed files differ from the .exe, README.md and LICENSE:"; cat "$scratch/files"; }
cmp "$build/rustdesk-id.exe" "$scratch/installed/rustdesk-id.exe" || failed=1

# 2023-11-14 22:13:20 UTC: an even second, as ZIP times are.
export SOURCE_DATE_EPOCH=1700000000
TZ=UTC "$package" "$build" "$scratch/one" >/dev/null
(umask 077 && TZ=Pacific/Chatham "$package" "$build" "$scratch/another" >/dev/null)
zip=$scratch/one/$zip_name.zip
cmp "$zip" "$scratch/another/$zip_name.zip" || fail "two runs of $package differ"

# Name, time and mode of every entry, in the order stored.
zipinfo -T "$zip" | sed -n 's/^\(-[rwx-]*\) .* \([0-9.]*\) \([^ ]*\)$/\3 \2 \1/p' >"$scratch/entries"
for file in BUILD-INFO.txt LICENSE README.md rustdesk-id.exe; do
  echo "$zip_name/$file 20231114.221320 -rw-r--r--"
done >"$scratch/expected"
cmp -s "$scratch/entries" "$scratch/expected" ||
  { fail "$zip_name.zip holds something else:"; cat "$scratch/entries"; }

unzip -q "$zip" -d "$scratch/unpacked"
cmp "$build/rustdesk-id.exe" "$scratch/unpacked/$zip_name/rustdesk-id.exe" || failed=1
exe_hash=$(sha256sum "$build/rustdesk-id.exe" | cut -d' ' -f1)
grep -qx "rustdesk-id.exe SHA-256: $exe_hash" "$scratch/unpacked/$zip_name/BUILD-INFO.txt" ||
  { fail "the build record does not name the .exe's SHA-256:"; cat "$scratch/unpacked/$zip_name/BUILD-INFO.txt"; }
(cd "$scratch/one" && sha256sum --quiet -c "$zip_name.zip.sha256") ||
  fail "the .sha256 file does not match the ZIP"

[ "$failed" -eq 0 ] && echo "$zip_name.zip: the same bytes twice; BUILD-INFO.txt, LICENSE, README.md, rustdesk-id.exe"
exit "$failed"
