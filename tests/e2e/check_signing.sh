#!/bin/bash
# An organisation signs the release with its own certificate: package.sh
# --sign, with a throwaway authority and code-signing certificate made here.
# The signed .exe (from the ZIP) and MSI verify against that authority and
# no longer do once a byte changes; taking the signature off gives back the
# unsigned build byte for byte, the hash the README publishes; the signed
# .exe still runs. The password shows neither in the output, nor on any
# command line, nor in the environment of any process of the run, the
# scripts' own included, nor in a trace (bash -x); a wrong or missing one,
# one the tools would read differently, an unreadable file, or a signing
# that fails stops everything with a clear message and leaves no file.
# release.sh, in a copy of the sources with stand-ins for the build, keeps a
# version's release files when it makes a snapshot of it, and the other way
# round; builds a version the release list names only from its commit, and
# signs it only when both .exes, unsigned, are the listed ones; makes no
# release in a shallow clone or one without the main branch; leaves dist/
# as it was when it fails after the build, and no .sha256 naming other
# bytes when it is killed while it moves the files in; writes a new
# version's entry, which checks the files made with sha256sum -c; and,
# once that entry is committed, makes the version from no other commit,
# even after a later commit deletes the entry; its summary names both
# programs' hashes.
# Usage: check_signing.sh WINE_RUNNER BUILD_DIR PACKAGE_SCRIPT ZIP_NAME
set -uo pipefail
runner=$1
build=$(cd "$2" && pwd)
package=$3
zip_name=$4
msi_name=${zip_name%-win64}-x64.msi
source=$(cd "$(dirname "$package")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$1"; failed=1; }

# The authority, a code-signing certificate it issued, and the .p12s. The
# password is not exported: the tools' environments are searched for it.
password="Throwaway pass $RANDOM-$RANDOM"
(
  cd "$scratch" || exit 1
  export password lf_password=$password$'\n' bom_password=$'\xef\xbb\xbf'$password
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
    -subj "/CN=rustdesk-id test authority" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign &&
    openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr \
      -subj "/O=Example Org/CN=Example Org Code Signing" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >leaf.ext &&
    openssl x509 -req -in leaf.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile leaf.ext -out leaf.crt &&
    openssl pkcs12 -export -in leaf.crt -inkey leaf.key -certfile ca.crt -out org.p12 \
      -passout env:password &&
    openssl pkcs12 -export -nokeys -in leaf.crt -out no-key.p12 -passout env:password &&
    openssl pkcs12 -export -in leaf.crt -inkey leaf.key -out lf.p12 -passout env:lf_password &&
    openssl pkcs12 -export -in leaf.crt -inkey leaf.key -out bom.p12 -passout env:bom_password
) >"$scratch/openssl.log" 2>&1 || { cat "$scratch/openssl.log"; exit 1; }
subject="CN=Example Org Code Signing,O=Example Org"

# Stand-ins for the tools the scripts start: each keeps its command line and
# the environment of itself and of every process it was started from (the
# scripts), as the kernel shows it (/proc/PID/environ), then runs the real
# tool. osslsigncode fails on a file named *$fail_signing when that is
# set; cmake fakes release.sh's build with BUILD_DIR's .exes, link maps and
# the compilers CMake found, which the build record names.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
mkdir "$scratch/bin" "$scratch/environs"
stand_in() {
  cat >"$scratch/bin/$1" <<END
#!/bin/sh
echo "$1 \$*" >>"$scratch/command-lines"
pid=\$\$
while [ "\$pid" -gt 1 ]; do
  cat /proc/\$pid/environ >"$scratch/environs/$1-\$\$-\$pid" 2>/dev/null
  pid=\$(awk '\$1 == "PPid:" { print \$2 }' /proc/\$pid/status)
done
$2
exec "$(command -v "$1")" "\$@"
END
  chmod +x "$scratch/bin/$1"
}
stand_in openssl ""
stand_in wixl ""
# shellcheck disable=SC2016 # expanded by the stand-in
stand_in osslsigncode '[ -z "${fail_signing-}" ] ||
  case " $* " in *"$fail_signing "*) exit 1 ;; esac'
# mv, while the file interrupt-after-move is there (release.sh passes no
# variable on to what it runs), kills release.sh (as a power cut
# would: no clean-up) once it has moved one file into dist/.
stand_in mv "[ ! -e '$scratch/interrupt-after-move' ] || case \" \$* \" in
  *' dist/ ') '$(command -v mv)' \"\$@\"; kill -KILL \"\$PPID\"; exit 1 ;;
esac"
stand_in cmake "case \"\$*\" in
  '--preset release --fresh'*) rm -rf build/release && mkdir -p build/release; exit ;;
  '--build --preset release') cp '$build/rustdesk-id.exe' '$build/rustdesk-id.map' \\
    '$build/rustdesk-id-record.exe' '$build/rustdesk-id-record.map' build/release/ &&
    mkdir build/release/CMakeFiles && cp -r '$build'/CMakeFiles/[0-9]* build/release/CMakeFiles/ &&
    echo CMAKE_PROJECT_VERSION:STATIC=$version >build/release/CMakeCache.txt; exit ;;
esac"
signing() { PATH="$scratch/bin:$PATH" "$@"; }

export SOURCE_DATE_EPOCH=1700000000
RUSTDESK_ID_SIGN_PASSWORD=$password signing "$package" "$build" "$scratch/signed" \
  --sign "$scratch/org.p12" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; fail "package.sh --sign failed"; }
grep -qF "$password" "$scratch/log" "$scratch/command-lines" &&
  fail "the password shows in package.sh's output or on a command line"
[ "$(RUSTDESK_ID_SIGN_PASSWORD=$password signing "$source/scripts/sign.sh" --subject \
  "$scratch/org.p12")" = "$subject" ] || fail "sign.sh --subject does not name $subject"

unzip -q "$scratch/signed/$zip_name.zip" -d "$scratch/unpacked" || fail "no ZIP"
exe=$scratch/unpacked/$zip_name/rustdesk-id.exe
msi=$scratch/signed/$msi_name
[ -f "$msi" ] || fail "no MSI beside the ZIP"
# The MSI installs the very .exe the ZIP holds, signed.
msiextract -C "$scratch/extracted" "$msi" >/dev/null
cmp "$exe" "$scratch/extracted/rustdesk-id/rustdesk-id.exe" ||
  fail "the MSI holds another rustdesk-id.exe than the signed one in the ZIP"
recorder=$scratch/unpacked/$zip_name/rustdesk-id-record.exe
for file in "$exe" "$recorder" "$msi"; do
  osslsigncode verify -CAfile "$scratch/ca.crt" -in "$file" >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log"; fail "$(basename "$file") does not verify against the authority"; }
  # One byte changed, halfway through.
  cp "$file" "$scratch/changed"
  offset=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  printf "\\$(printf %03o $(((byte + 1) % 256)))" |
    dd of="$scratch/changed" bs=1 seek="$offset" conv=notrunc status=none
  osslsigncode verify -CAfile "$scratch/ca.crt" -in "$scratch/changed" >/dev/null 2>&1 &&
    fail "$(basename "$file") changed by one byte still verifies"
done
(cd "$scratch/signed" && sha256sum --quiet -c "$msi_name.sha256") ||
  fail "the .sha256 file does not match the signed MSI"

osslsigncode remove-signature -in "$exe" -out "$scratch/unsigned.exe" >/dev/null 2>&1
cmp "$build/rustdesk-id.exe" "$scratch/unsigned.exe" ||
  fail "the signed .exe without its signature is not the unsigned build"
cmp -s "$build/rustdesk-id.exe" "$exe" && fail "the .exe in the ZIP is not signed"
osslsigncode remove-signature -in "$recorder" -out "$scratch/unsigned-recorder.exe" >/dev/null 2>&1
cmp "$build/rustdesk-id-record.exe" "$scratch/unsigned-recorder.exe" ||
  fail "the signed recorder without its signature is not the unsigned build"

info=$scratch/unpacked/$zip_name/BUILD-INFO.txt
exe_hash=$(sha256sum "$build/rustdesk-id.exe" | cut -d' ' -f1)
signed_hash=$(sha256sum "$exe" | cut -d' ' -f1)
recorder_hash=$(sha256sum "$build/rustdesk-id-record.exe" | cut -d' ' -f1)
signed_recorder_hash=$(sha256sum "$recorder" | cut -d' ' -f1)
for line in "rustdesk-id.exe SHA-256: $exe_hash" \
  "signed rustdesk-id.exe SHA-256: $signed_hash, signed by: $subject" \
  "rustdesk-id-record.exe SHA-256: $recorder_hash" \
  "signed rustdesk-id-record.exe SHA-256: $signed_recorder_hash, signed by: $subject"; do
  grep -qxF "$line"$'\r' "$info" || fail "BUILD-INFO.txt lacks the line \"$line\""
done
# The bill of materials names, for each program, both: the reproducible
# .exe and the one shipped.
bill=$scratch/signed/${zip_name%-win64}.cdx.json
for program in "rustdesk-id.exe $exe_hash $signed_hash" \
  "rustdesk-id-record.exe $recorder_hash $signed_recorder_hash"; do
  # shellcheck disable=SC2086 # name, hash and signed hash
  node -e '
    const [bill, name, hash, signedHash] = process.argv.slice(1);
    const program = JSON.parse(require("fs").readFileSync(bill, "utf8")).components.find((c) => c.name === name);
    const signed = ((program && program.properties) || []).find((p) => p.name === "rustdesk-id:signed-exe:SHA-256");
    process.exit(program && program.hashes[0].content === hash && signed && signed.value === signedHash ? 0 : 1);
  ' "$bill" $program || fail "the bill does not name ${program%% *}'s and its signed copy's SHA-256"
done

# No RustDesk in a fresh Wine prefix.
line=$("$runner" "$exe" 2>&1)
status=$?
[ "$line" = RUSTDESK_NOT_FOUND ] && [ "$status" -eq 0 ] ||
  fail "the signed .exe printed \"$line\", exit status $status"

# case | RUSTDESK_ID_SIGN_PASSWORD (unset: none; \n: a line feed; \ufeff: a
# byte order mark) | .p12 |
# package.sh's extra options | more environment | a word the message holds
while IFS='|' read -r what pass p12 options environment expected; do
  [ -n "$what" ] || continue
  pass=${pass//\\n/$'\n'}
  pass_env=(RUSTDESK_ID_SIGN_PASSWORD="${pass//\\ufeff/$'\xef\xbb\xbf'}")
  [ "$pass" = unset ] && pass_env=(-u RUSTDESK_ID_SIGN_PASSWORD)
  out=$scratch/out-${what// /-}
  # shellcheck disable=SC2086 # the options and the environment are words
  if signing env "${pass_env[@]}" $environment "$package" "$build" "$out" \
    --sign "$scratch/$p12" $options >"$scratch/log" 2>&1; then
    fail "$what: package.sh succeeded"
  fi
  grep -q "$expected" "$scratch/log" ||
    { fail "$what: the message does not say \"$expected\":"; cat "$scratch/log"; }
  grep -qF "$password" "$scratch/log" && fail "$what: the message shows the password"
  [ -z "$(find "$out" -type f 2>/dev/null)" ] ||
    { fail "$what: files were made:"; find "$out" -type f; }
done <<EOF
wrong password|$password-not|org.p12|||wrong password
no password|unset|org.p12|||RUSTDESK_ID_SIGN_PASSWORD is not set
a password ending in a line feed|$password\n|lf.p12|||line feed
a password beginning with a byte order mark|\ufeff$password|bom.p12|||byte order mark
no such file|$password|missing.p12|||cannot read
not a PKCS12 file|$password|ca.crt|||no PKCS#12 file
a certificate without its key|$password|no-key.p12|||no certificate with its key
unreachable time-stamp server|$password|org.p12|--timestamp http://127.0.0.1:9/||could not sign
signing the MSI fails|$password|org.p12||fail_signing=.msi|could not sign
EOF

# release.sh in a copy of the sources, a git checkout of its own, with
# apt-get (install-deps.sh) and the build stood in for; its README names the
# stand-in's two .exes, and its release list, a history of its own, never
# named this version.
tree=$scratch/tree
mkdir "$tree"
(cd "$source" && tar -c --exclude=./build --exclude=./dist --exclude=./.git .) | tar -x -C "$tree"
printf '#!/bin/sh\ncat /proc/$$/environ >"%s/install-deps-$$"\n' "$scratch/environs" \
  >"$tree/scripts/install-deps.sh"
pattern=$(printf '%s' "$version" | sed 's/\./\\./g')
sed -i "/^| $pattern | /d" "$tree/RELEASES.md"
entry=releases/rustdesk-id-$version.sha256
mkdir -p "$tree/releases"
rm -f "$tree/$entry"
# The README's row for the version, in place of any it has: the stand-in's .exes.
sed -i "/^| $pattern | /d; s/Hash -eq '[0-9a-f]*'/Hash -eq '$exe_hash'/" "$tree/README.md"
printf '| %s | `%s` | `%s` |\n' "$version" "$exe_hash" "$recorder_hash" >>"$tree/README.md"
in_tree() { (cd "$tree" && git -c user.name=test -c user.email=test@example.org "$@"); }
in_tree init -q -b main
in_tree add -A
in_tree commit -qm "the sources"
commit=$(git -C "$tree" rev-parse HEAD)
cp -r "$scratch/signed" "$tree/dist"
(cd "$scratch/signed" && sha256sum -- *) >"$scratch/release-files"

# A signed snapshot beside the signed release files leaves them as they
# were; every bash script traces itself (SHELLOPTS), and no line shows the
# password.
(cd "$tree" && signing env RUSTDESK_ID_SIGN_PASSWORD="$password" SHELLOPTS=xtrace scripts/release.sh \
  --snapshot --sign "$scratch/org.p12" >"$scratch/log" 2>&1) ||
  { cat "$scratch/log"; fail "release.sh --snapshot --sign failed"; }
grep -q '^+* *with_password' "$scratch/log" || fail "release.sh --snapshot was not traced"
grep -qF "$password" "$scratch/log" && fail "the password shows in the trace of release.sh (bash -x)"
(cd "$tree/dist" && sha256sum --quiet -c "$scratch/release-files") ||
  fail "a snapshot run changed or removed the release files"
(cd "$tree/dist" && sha256sum -- *-snapshot-*) >"$scratch/snapshot-files" ||
  fail "the snapshot run made no files"
case $(msiinfo export "$tree/dist/${msi_name%-x64.msi}-snapshot-x64.msi" Property | tr -d '\r' |
  awk -F '\t' '$1 == "ProductName" { print $2 }') in
  "rustdesk-id (test build"*) ;;
  *) fail "the snapshot's MSI does not name its product a test build" ;;
esac

# release.sh makes a release (not a snapshot) on Debian 12 alone, whose
# packages make the published hashes: elsewhere it refuses before it reads
# the list, so the list's cases run there only.
release_list_cases() {
# case; the entry the work tree has for this version, "COMMIT EXE
# RECORDER MSI ZIP BILL PRODUCT-CODE" (COMMIT: this commit); release.sh's
# options; a word the message holds. Each run is refused and leaves dist/
# as it was; the last two only after the build. The signed one names the
# right rustdesk-id.exe and another recorder.
other=0123456789abcdef0123456789abcdef01234567
code='{01234567-89AB-5CDE-8F01-23456789ABCD}'
while IFS=';' read -r what fields options expected; do
  [ -n "$what" ] || continue
  # shellcheck disable=SC2086 # the fields are words
  "$source/scripts/release-list.sh" render "$version" ${fields//COMMIT/$commit} >"$tree/$entry"
  # shellcheck disable=SC2086 # the options are words
  (cd "$tree" && signing env RUSTDESK_ID_SIGN_PASSWORD="$password" scripts/release.sh $options \
    >"$scratch/log" 2>&1) && fail "$what: release.sh succeeded"
  grep -q "$expected" "$scratch/log" ||
    { fail "$what: the message does not say \"$expected\":"; cat "$scratch/log"; }
  (cd "$tree/dist" && sha256sum --quiet -c "$scratch/release-files" "$scratch/snapshot-files") ||
    fail "$what: dist/ changed"
  rm "$tree/$entry"
done <<END
released from another commit;$other $exe_hash $recorder_hash $exe_hash $exe_hash $exe_hash $code;;git checkout --detach $other
a build that is not the one listed;COMMIT $exe_hash $recorder_hash $exe_hash $exe_hash $exe_hash $code;;not the one the release list names
a signed build whose recorder is not the one listed;COMMIT $exe_hash $exe_hash $exe_hash $exe_hash $exe_hash $code;--sign $scratch/org.p12;not the one the release list names
END

# A release needs the whole list. case; what makes the clone lack it; what
# gives it back; a word the message holds (how to get a full clone).
while IFS=';' read -r what lack restore expected; do
  [ -n "$what" ] || continue
  (cd "$tree" && eval "$lack")
  (cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) && fail "$what: release.sh succeeded"
  grep -q "$expected" "$scratch/log" ||
    { fail "$what: the message does not say \"$expected\":"; cat "$scratch/log"; }
  (cd "$tree/dist" && sha256sum --quiet -c "$scratch/release-files" "$scratch/snapshot-files") ||
    fail "$what: dist/ changed"
  (cd "$tree" && eval "$restore")
done <<'END'
a shallow clone (git's own mark of one, the commits it lacks);git rev-parse HEAD >.git/shallow;rm .git/shallow;git fetch --unshallow
no main branch (a clone of one tag);git branch -m main not-main;git branch -m not-main main;fetch-depth: 0
END

# A run cut short while it moves its files into dist/ (killed right after
# the first one, the signed release files there from before): no .sha256
# there names other bytes than its file's.
touch "$scratch/interrupt-after-move"
(cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) &&
  fail "the interrupted release.sh went on"
rm "$scratch/interrupt-after-move"
for sum in "$tree"/dist/*.sha256; do
  (cd "$tree/dist" && sha256sum --quiet -c "$sum" >/dev/null 2>&1) ||
    fail "after an interrupted run, $(basename "$sum") names other bytes than its file's"
done
rm -rf "$tree"/dist/.rustdesk-id-release.*

# A new version: released once, its entry written, naming this commit, the
# two .exes, the files made and the MSI's product code, and checking them
# all (the .exes in the unpacked ZIP) with sha256sum -c, the administrator's
# one command; the summary names both programs; a snapshot's files stay.
# Made again from the same commit it is the same; once its entry is
# committed, it is refused from the next commit, and still is after a later
# commit deletes the entry.
(cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) ||
  { cat "$scratch/log"; fail "release.sh of a new version failed"; }
(cd "$tree/dist" && sha256sum --quiet -c "$scratch/snapshot-files") ||
  fail "a release run changed or removed the snapshot's files"
for program in "rustdesk-id.exe $exe_hash" "rustdesk-id-record.exe $recorder_hash"; do
  grep -qx "${program% *} inside: SHA-256 ${program#* }" "$scratch/log" ||
    fail "the release's summary does not name ${program% *}'s SHA-256"
done
product_code=$(msiinfo export "$tree/dist/$msi_name" Property | tr -d '\r' |
  awk -F '\t' '$1 == "ProductCode" { print $2 }')
made=$(cd "$tree/dist" && cat "$msi_name.sha256" "$zip_name.zip.sha256" "${zip_name%-win64}.cdx.json.sha256" |
  cut -d' ' -f1)
# shellcheck disable=SC2086 # the hashes are words
"$source/scripts/release-list.sh" render "$version" "$commit" "$exe_hash" "$recorder_hash" $made \
  "$product_code" >"$scratch/entry"
diff "$scratch/entry" "$tree/$entry" ||
  fail "the entry written does not name the commit, the .exes, the files made and the product code"
mkdir "$scratch/downloads"
(cd "$tree/dist" && cp "$msi_name" "$zip_name.zip" "${zip_name%-win64}.cdx.json" "$scratch/downloads/")
(cd "$scratch/downloads" && unzip -q "$zip_name.zip" && sha256sum --strict -c "$tree/$entry") >"$scratch/checked" ||
  { cat "$scratch/checked"; fail "sha256sum -c with the entry does not check the files made"; }
[ "$(grep -c ': OK$' "$scratch/checked")" -eq 5 ] || fail "sha256sum -c with the entry checks no five files"
(cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) ||
  { cat "$scratch/log"; fail "release.sh again from the listed commit failed"; }
in_tree add "$entry"
in_tree commit -qm "Release list"
(cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) &&
  fail "release.sh made $version again from another commit than the listed one"
grep -q "git checkout --detach $commit" "$scratch/log" ||
  { fail "the refusal does not name the listed commit:"; cat "$scratch/log"; }
in_tree rm -q "$entry"
in_tree commit -qm "Release list: $version out"
(cd "$tree" && signing scripts/release.sh >"$scratch/log" 2>&1) &&
  fail "release.sh made $version again once a later commit had deleted its entry"
grep -q "$version's entry .* is gone" "$scratch/log" ||
  { fail "the refusal does not say that the entry is gone:"; cat "$scratch/log"; }
}
system=$(. /etc/os-release 2>/dev/null && echo "${NAME%% *} ${VERSION_ID:-}")
if [ "$system" = "Debian 12" ]; then
  release_list_cases
else
  echo "skipped on ${system:-this system}: release.sh and the release list (releases are made on Debian 12 only)"
fi

grep -qF "$password" "$scratch/command-lines" && fail "the password shows on a command line"
for tool in install-deps cmake openssl wixl osslsigncode; do
  ls "$scratch/environs/$tool"-* >/dev/null 2>&1 ||
    fail "no $tool started: its stand-in saw nothing"
done
leaked=$(cd "$scratch/environs" && grep -laF "$password" -- *)
[ -z "$leaked" ] || fail "the password is in the environment of: ${leaked//$'\n'/ }"

[ "$failed" -eq 0 ] && echo "signed: verifies, unsigns to the build's bytes, runs; refused without the right password"
exit "$failed"
