#!/bin/sh
# What a release ships: `"$cmake" --install` puts the two .exes, the README,
# the licence, the third-party notices, the documents in docs/ and the
# scripts in powershell/ in a folder, and scripts/package.sh makes a ZIP
# and an MSI of the same files (the MSI with the recorder's task definition too), the texts with Windows
# line ends, a build record and the bill of materials beside them, which
# names every .exe shipped. Neither may depend on when, where or by whom it
# is made: two runs, in different time zones and under different umasks,
# give the same bytes, with every ZIP entry at the time asked for.
# Usage: check_package.sh CMAKE BUILD_DIR PACKAGE_SCRIPT ZIP_NAME MSI_NAME
set -eu
cmake=$1
build=$2
package=$3
zip_name=$4
msi_name=$5
source=$(cd "$(dirname "$package")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$1"; failed=1; }
docs="docs/building.md docs/collecting-ids.md docs/deploying.md docs/signing.md"
scripts="powershell/rustdesk-id-last.ps1 powershell/rustdesk-id-line.ps1"

"$cmake" --install "$build" --prefix "$scratch/installed" >/dev/null
(cd "$scratch/installed" && find . -type f | LC_ALL=C sort) >"$scratch/files"
printf './%s\n' LICENSE README.md THIRD-PARTY-NOTICES.txt $docs $scripts rustdesk-id-record.exe rustdesk-id.exe >"$scratch/expected"
cmp -s "$scratch/files" "$scratch/expected" ||
  { fail "installed files differ from the .exes, README.md, LICENSE, THIRD-PARTY-NOTICES.txt, $docs and $scripts:"; cat "$scratch/files"; }
for exe in rustdesk-id.exe rustdesk-id-record.exe; do
  cmp "$build/$exe" "$scratch/installed/$exe" || failed=1
done

# 2023-11-14 22:13:20 UTC: an even second, as ZIP times are.
export SOURCE_DATE_EPOCH=1700000000
TZ=UTC "$package" "$build" "$scratch/one" >/dev/null
(umask 077 && TZ=Pacific/Chatham "$package" "$build" "$scratch/another" >/dev/null)
zip=$scratch/one/$zip_name.zip
msi=$scratch/one/$msi_name.msi
cmp "$zip" "$scratch/another/$zip_name.zip" || fail "two runs of $package give two ZIPs"
cmp "$msi" "$scratch/another/$msi_name.msi" || fail "two runs of $package give two MSIs"
bill_name=${zip_name%-win64}.cdx.json
bill=$scratch/one/$bill_name
cmp "$bill" "$scratch/another/$bill_name" || fail "two runs of $package give two bills of materials"

# Name, time and mode of every entry, in the order stored.
zipinfo -T "$zip" | sed -n 's/^\(-[rwx-]*\) .* \([0-9.]*\) \([^ ]*\)$/\3 \2 \1/p' >"$scratch/entries"
for file in BUILD-INFO.txt LICENSE README.md THIRD-PARTY-NOTICES.txt $docs $scripts rustdesk-id-record.exe rustdesk-id.exe; do
  echo "$zip_name/$file 20231114.221320 -rw-r--r--"
done >"$scratch/expected"
cmp -s "$scratch/entries" "$scratch/expected" ||
  { fail "$zip_name.zip holds something else:"; cat "$scratch/entries"; }

# The same for the files in the MSI's cabinet.
(mkdir "$scratch/streams" && cd "$scratch/streams" && msidump -s "$msi" >/dev/null)
TZ=UTC gcab -l -v "$scratch/streams/_Streams/rustdesk_id.cab" | cut -d' ' -f1,3,4 >"$scratch/entries"
printf '%s 2023-11-14 22:13:20\n' rustdesk_id.exe README.md LICENSE THIRD_PARTY_NOTICES.txt \
  deploying.md collecting_ids.md signing.md building.md rustdesk_id_line.ps1 rustdesk_id_last.ps1 \
  rustdesk_id_record.exe rustdesk_id_record.xml \
  >"$scratch/expected"
cmp -s "$scratch/entries" "$scratch/expected" ||
  { fail "$msi_name.msi's cabinet holds something else:"; cat "$scratch/entries"; }

unzip -q "$zip" -d "$scratch/unpacked"
unpacked=$scratch/unpacked/$zip_name
for exe in rustdesk-id.exe rustdesk-id-record.exe; do
  cmp "$build/$exe" "$unpacked/$exe" || failed=1
done
# The texts as in the sources, each line ended by CR LF, none left bare;
# the scripts exactly as they are, ASCII with CR LF already.
for text in README.md LICENSE $docs; do
  sed 's/$/\r/' "$source/$text" | cmp -s - "$unpacked/$text" ||
    fail "$text in the ZIP is not the source's text with CR LF line ends"
done
for text in $scripts; do
  cmp -s "$source/$text" "$unpacked/$text" || fail "$text in the ZIP is not the source's file"
  tr -d '\r' <"$source/$text" | sed 's/$/\r/' | cmp -s - "$source/$text" || fail "$text has a line not ended by CR LF"
  ! LC_ALL=C grep -q '[^ -~[:space:]]' "$source/$text" || fail "$text is not ASCII"
done
for text in BUILD-INFO.txt THIRD-PARTY-NOTICES.txt; do
  tr -d '\r' <"$unpacked/$text" | sed 's/$/\r/' | cmp -s - "$unpacked/$text" ||
    fail "$text has a line not ended by CR LF"
done
tr -d '\r' <"$unpacked/BUILD-INFO.txt" >"$scratch/build-info"
cmp -s "$unpacked/THIRD-PARTY-NOTICES.txt" "$scratch/installed/THIRD-PARTY-NOTICES.txt" ||
  fail "the ZIP's THIRD-PARTY-NOTICES.txt differs from the installed one"
exe_hash=$(sha256sum "$build/rustdesk-id.exe" | cut -d' ' -f1)
recorder_hash=$(sha256sum "$build/rustdesk-id-record.exe" | cut -d' ' -f1)
msi_hash=$(sha256sum "$msi" | cut -d' ' -f1)
bill_hash=$(sha256sum "$bill" | cut -d' ' -f1)
for line in "rustdesk-id.exe SHA-256: $exe_hash" "rustdesk-id-record.exe SHA-256: $recorder_hash" \
  "$msi_name.msi SHA-256: $msi_hash" \
  "$bill_name SHA-256: $bill_hash" \
  "powershell\\rustdesk-id-line.ps1 SHA-256: $(sha256sum "$source/powershell/rustdesk-id-line.ps1" | cut -d' ' -f1)" \
  "powershell\\rustdesk-id-last.ps1 SHA-256: $(sha256sum "$source/powershell/rustdesk-id-last.ps1" | cut -d' ' -f1)"; do
  grep -qxF "$line" "$scratch/build-info" ||
    { fail "the build record does not say \"$line\":"; cat "$scratch/build-info"; }
done
# The bill names every program and script the ZIP ships, with the bytes shipped.
for exe in "$unpacked"/*.exe "$unpacked"/powershell/*.ps1; do
  node -e '
    const [billPath, name, hash] = process.argv.slice(1);
    const bill = JSON.parse(require("fs").readFileSync(billPath, "utf8"));
    const type = name.endsWith(".ps1") ? "file" : "application";
    const named = bill.components.filter((c) => c.type === type && c.name === name);
    process.exit(named.length === 1 && named[0].hashes[0].content === hash ? 0 : 1);
  ' "$bill" "$(basename "$exe")" "$(sha256sum "$exe" | cut -d' ' -f1)" ||
    fail "the bill of materials does not name $(basename "$exe") with the SHA-256 shipped"
done
for file in "$zip_name.zip" "$msi_name.msi" "$bill_name"; do
  (cd "$scratch/one" && sha256sum --quiet -c "$file.sha256") ||
    fail "the .sha256 file does not match $file"
done

# The MSI holds the ZIP's .exes and texts, the same bytes, and the daily
# record's task definition (check_msi_tables.sh checks it), nothing else.
msiextract -C "$scratch/extracted" "$msi" >/dev/null
(cd "$scratch/extracted" && find . -type f | LC_ALL=C sort) >"$scratch/files"
printf './rustdesk-id/%s\n' LICENSE README.md THIRD-PARTY-NOTICES.txt $docs $scripts rustdesk-id-record.exe \
  rustdesk-id-record.xml rustdesk-id.exe >"$scratch/expected"
cmp -s "$scratch/files" "$scratch/expected" ||
  { fail "$msi_name.msi holds other files:"; cat "$scratch/files"; }
for file in LICENSE README.md THIRD-PARTY-NOTICES.txt $docs $scripts rustdesk-id-record.exe rustdesk-id.exe; do
  cmp -s "$unpacked/$file" "$scratch/extracted/rustdesk-id/$file" ||
    fail "$file differs between the ZIP and the MSI"
done

# A test build (RUSTDESK_ID_PRIVATE_BUILD, which release.sh --snapshot sets)
# is packed only as a snapshot, and its MSI names the product so; the
# release's names it rustdesk-id.
product_name() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductName" { print $2 }'; }
[ "$(product_name "$msi")" = rustdesk-id ] || fail "$msi_name.msi names its product \"$(product_name "$msi")\""
test_build=$scratch/test-build
mkdir -p "$test_build/CMakeFiles"
cp "$build"/rustdesk-id.exe "$build"/rustdesk-id.map "$build"/rustdesk-id-record.exe "$build"/rustdesk-id-record.map "$test_build/"
cp -r "$build"/CMakeFiles/[0-9]* "$test_build/CMakeFiles/"
sed 's/^RUSTDESK_ID_PRIVATE_BUILD:STRING=.*/RUSTDESK_ID_PRIVATE_BUILD:STRING=test build 0123456/' \
  "$build/CMakeCache.txt" >"$test_build/CMakeCache.txt"
"$package" "$test_build" "$scratch/test-release" >"$scratch/log" 2>&1 &&
  fail "package.sh packed a test build as a release"
[ -z "$(find "$scratch/test-release" -type f 2>/dev/null)" ] || fail "package.sh of a test build as a release made files"
"$package" "$test_build" "$scratch/snapshot" --snapshot >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; fail "package.sh --snapshot of a test build failed"; }
[ "$(product_name "$scratch/snapshot/${msi_name%-x64}-snapshot-x64.msi")" = "rustdesk-id (test build 0123456)" ] ||
  fail "the test build's MSI does not name the product \"rustdesk-id (test build 0123456)\""

[ "$failed" -eq 0 ] && echo "$zip_name.zip, $msi_name.msi and $bill_name: the same bytes twice; BUILD-INFO.txt, LICENSE, README.md, THIRD-PARTY-NOTICES.txt, $docs, $scripts, rustdesk-id.exe, rustdesk-id-record.exe"
exit "$failed"
