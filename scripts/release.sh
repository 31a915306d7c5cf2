#!/bin/bash
# Makes a release: rustdesk-id.exe built afresh in build/release (nothing
# cached by another build reaches it), then dist/rustdesk-id-VERSION-x64.msi,
# dist/rustdesk-id-VERSION-win64.zip, the bill of materials
# dist/rustdesk-id-VERSION.cdx.json and a .sha256 for each
# (scripts/package.sh).
# One version, one set of bytes: RELEASES.md names the commit of each
# released version and the SHA-256 of its two .exes, MSI, ZIP and bill. A
# version it names is built only from that commit (HEAD, no uncommitted
# change), and must come out as the list says (signed, its .exes unsigned
# must); a new version is released from a clean checkout, and its row is
# added to RELEASES.md, to be committed alone. The rows are read from the
# work tree's RELEASES.md and from every branch's and tag's, so that a
# checkout of the release's own commit, older than its row, still finds it.
# A release needs the whole list: the clone must not be shallow, and must
# hold the main branch's RELEASES.md, origin's main as last fetched (the
# clone's own main where it has no remote origin). The README must also
# name this build's two .exes (scripts/check-readme-hash.sh).
# --snapshot makes a test build of the commit instead, wherever and whatever
# the lists say: its .exe's version information (PrivateBuild) and its MSI's
# product name say "test build" and the commit, and its files -snapshot-.
# Only Debian 12 makes a release: its packages make the published hashes;
# elsewhere only --snapshot works.
# Usage: scripts/release.sh [--snapshot] [--sign FILE.p12 [--timestamp URL]]
# --sign signs the .exe and the MSI with the organisation's certificate
# (scripts/sign.sh), for a version the list names: the password comes from
# $RUSTDESK_ID_SIGN_PASSWORD or descriptor N (--password-fd N), read as this
# starts; this script then starts again without the variable
# (scripts/signing-password.sh).
# Everything is made in a staging folder in dist/: a run that fails leaves
# dist/ as it was. A release run replaces only this version's release
# files, a snapshot only its snapshot files.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/signing-password.sh
source "$here/signing-password.sh"
usage="usage: $0 [--snapshot] [--sign FILE.p12 [--timestamp URL]] [--password-fd N]"
package_options=()
timestamp=()
p12=
snapshot=0
while [ $# -gt 0 ]; do
  case $1 in
    --snapshot) snapshot=1; package_options+=(--snapshot); shift ;;
    --sign)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      # Named from where the caller is; this script works from the root.
      p12=$(realpath -m -- "$2")
      package_options+=(--sign "$p12")
      shift 2
      ;;
    --timestamp)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      timestamp=(--timestamp "$2")
      shift 2
      ;;
    --password-fd)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      read_password_fd "$2"
      shift 2
      ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ ${#timestamp[@]} -eq 0 ] || [ -n "$p12" ] || { echo "--timestamp needs --sign" >&2; exit 2; }
package_options+=("${timestamp[@]}")
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
# The published hashes are those of Debian 12's packages: another release's
# compiler makes another .exe. A snapshot can be made anywhere.
reference="Debian 12"
system=$(. /etc/os-release 2>/dev/null && echo "${NAME%% *} ${VERSION_ID:-}") || system="not Debian"
if [ "$snapshot" -eq 0 ] && [ "$system" != "$reference" ]; then
  echo "No release made: releases are built on $reference, whose packages make the published" \
    "hashes; this system is ${system:-unknown}. scripts/release.sh --snapshot makes a test" \
    "release here." >&2
  exit 1
fi
# Compiler flags from the environment would go into the cache and the .exe.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS

extra=()
[ -e .git ] && extra=(git)
scripts/install-deps.sh "${extra[@]}"

commit=
[ ! -e .git ] || commit=$(git rev-parse -q --verify HEAD) || commit=
# What RELEASES.md says of VERSION: "COMMIT EXE RECORDER MSI ZIP BILL
# PRODUCT-CODE", one line for each different row, from the work tree's list
# and every branch's and tag's. (Lists from before the recorder's column
# hold no version that this script builds: those are built from their own
# commits, with their own release.sh.)
listed() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[.[\*^$/]/\\&/g')
  {
    [ ! -f RELEASES.md ] || cat RELEASES.md
    [ -z "$commit" ] || git for-each-ref --format='%(refname)' refs/heads refs/remotes refs/tags |
      while read -r ref; do git show "$ref:RELEASES.md" 2>/dev/null || true; done
  } | tr -d '\r`' | sed -n "s/^| $pattern | \(.*\) |[[:space:]]*$/\1/p" | sed 's/ *| */ /g' | sort -u
}
if [ "$snapshot" -eq 0 ]; then
  version=$(sed -n 's/^project(rustdesk-id VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  [ -n "$commit" ] || {
    echo "No release made: a release is made from a git checkout, whose commit RELEASES.md names." \
      "scripts/release.sh --snapshot makes a test build here." >&2
    exit 1
  }
  # Only the whole list says whether this version was released, and how: a
  # shallow clone lacks the commits of older lists, and a checkout of a
  # tag, older than its own row, finds it in the main branch's list.
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "No release made: this clone is shallow, so it may not hold every RELEASES.md row." \
      "Make it whole with: git fetch --unshallow (on CI: actions/checkout with fetch-depth: 0)." >&2
    exit 1
  fi
  main_ref=refs/heads/main
  ! git remote get-url origin >/dev/null 2>&1 || main_ref=refs/remotes/origin/main
  git cat-file -e "$main_ref:RELEASES.md" 2>/dev/null || {
    echo "No release made: this clone has no RELEASES.md of the main branch ($main_ref), the list" \
      "of every release. Fetch it with: git fetch origin main (or clone in full; on CI:" \
      "actions/checkout with fetch-depth: 0)." >&2
    exit 1
  }
  # RELEASES.md is no part of what is built: its row is added after a release.
  [ -z "$(git status --porcelain --untracked-files=no -- . ':(exclude)RELEASES.md')" ] || {
    echo "No release made: the work tree has uncommitted changes; a release is built from its commit alone." >&2
    exit 1
  }
  rows=$(listed "$version")
  if [ "$(printf '%s' "$rows" | grep -c .)" -gt 1 ]; then
    echo "No release made: RELEASES.md names $version differently in different places:" >&2
    printf '  %s\n' "$rows" >&2
    exit 1
  fi
  listed_commit=${rows%% *}
  if [ -n "$rows" ] && [ "$listed_commit" != "$commit" ]; then
    echo "No release made: $version was released from commit $listed_commit (RELEASES.md); this is" \
      "$commit. Build it from its own commit: git checkout --detach $listed_commit" >&2
    exit 1
  fi
  [ -n "$rows" ] || grep -q '^| ' RELEASES.md 2>/dev/null || {
    echo "No release made: no table in RELEASES.md to add $version to." >&2
    exit 1
  }
  [ -n "$rows" ] || [ -z "$p12" ] || {
    echo "No release made: RELEASES.md names no release $version to sign. Release it" \
      "unsigned first, as published; --sign then signs that release." >&2
    exit 1
  }
fi

# A wrong password or file shows now, not after the build.
[ -z "$p12" ] || with_password scripts/sign.sh --subject "$p12" >/dev/null
# A test build says so in its version information, with its commit.
private=
if [ "$snapshot" -eq 1 ]; then
  private="test build"
  if [ -n "$commit" ]; then
    private="test build ${commit:0:7}"
    git diff --quiet HEAD -- . ':(exclude)RELEASES.md' || private="$private, changed"
  fi
fi
cmake --preset release --fresh -DRUSTDESK_ID_PRIVATE_BUILD="$private" >/dev/null
cmake --build --preset release

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
built=$(sha256sum build/release/rustdesk-id.exe | cut -d' ' -f1)
recorder=$(sha256sum build/release/rustdesk-id-record.exe | cut -d' ' -f1)
kept="No release made: dist/ is as it was."
# A listed version's two programs, unsigned, are the listed ones, signed
# or not: signing changes the rest.
if [ "$snapshot" -eq 0 ] && [ -n "$rows" ]; then
  read -r listed_commit listed_exe listed_recorder _ <<<"$rows"
  if [ "$listed_commit $listed_exe $listed_recorder" != "$commit $built $recorder" ]; then
    echo "This build of $version is not the one RELEASES.md names (commit, rustdesk-id.exe," \
      "rustdesk-id-record.exe, unsigned):" >&2
    echo "  listed: $listed_commit $listed_exe $listed_recorder" >&2
    echo "  built:  $commit $built $recorder" >&2
    echo "$kept" >&2
    exit 1
  fi
fi
# Only a release is checked against the README: a test build's .exe is
# another, and on another system than the reference any build is.
if [ "$snapshot" -eq 0 ] && ! scripts/check-readme-hash.sh README.md "$version" "$built" "$recorder"; then
  echo "$kept For a test build, use --snapshot." >&2
  exit 1
fi

mkdir -p dist
staging=$(mktemp -d dist/.rustdesk-id-release.XXXXXX)
trap 'rm -rf "$staging"' EXIT
with_password scripts/package.sh build/release "$staging/made" "${package_options[@]}" \
  >"$staging/log" || { cat "$staging/log"; echo "$kept" >&2; exit 1; }
code=$(sed -n 's/.*: product code \({[0-9A-F-]*}\)$/\1/p' "$staging/log")
suffix=
[ "$snapshot" -eq 0 ] || suffix=-snapshot
hash() { sha256sum "$staging/made/rustdesk-id-$version$suffix$1" | cut -d' ' -f1; }
msi=$(hash -x64.msi)
zip=$(hash -win64.zip)
bill=$(hash .cdx.json)
this="$commit $built $recorder $msi $zip $bill $code"
# Signing changes all but the unsigned .exes, compared above.
if [ "$snapshot" -eq 0 ] && [ -n "$rows" ] && [ -z "$p12" ] && [ "$this" != "$rows" ]; then
  echo "This build of $version is not the one RELEASES.md names (commit, rustdesk-id.exe," \
    "rustdesk-id-record.exe, MSI, ZIP, bill, product code):" >&2
  echo "  listed: $rows" >&2
  echo "  built:  $this" >&2
  echo "$kept" >&2
  exit 1
fi

# All made. An earlier run's .sha256 of each file goes first, then the
# files move, their .sha256 files after them: a run cut short may leave a
# file without its .sha256, never a .sha256 naming other bytes. Then
# whatever an earlier run of this kind left for this version goes. The
# other kind's files are left alone: a snapshot must not take away the
# release files, perhaps signed, of its version.
mapfile -t made < <(cd "$staging/made" && ls)
for file in "${made[@]}"; do [[ $file != *.sha256 ]] || rm -f -- "dist/$file"; done
for file in "${made[@]}"; do [[ $file == *.sha256 ]] || mv -f "$staging/made/$file" dist/; done
for file in "${made[@]}"; do [[ $file != *.sha256 ]] || mv -f "$staging/made/$file" dist/; done
for file in dist/rustdesk-id-"$version"[-.]*; do
  of_snapshot=0
  [[ ${file#dist/rustdesk-id-"$version"} == -snapshot[-.]* ]] && of_snapshot=1
  [ "$of_snapshot" -ne "$snapshot" ] || [[ " ${made[*]} " == *" ${file#dist/} "* ]] || rm -f -- "$file"
done
grep -v "^$PWD/$staging/made/" "$staging/log" || true
for file in "${made[@]}"; do
  [[ $file == *.sha256 ]] || echo "dist/$file: SHA-256 $(cut -d' ' -f1 "dist/$file.sha256")"
done
if [ "$snapshot" -eq 1 ]; then
  echo "A snapshot: a test build of this commit ($private), not a release; its files say -snapshot-."
elif [ -z "$rows" ]; then
  # The first release of this version: its row, below the last line of the
  # last table (its line of dashes, where it has no row yet).
  row="| $version | $commit | \`$built\` | \`$recorder\` | \`$msi\` | \`$zip\` | \`$bill\` | \`$code\` |"
  awk -v row="$row" 'NR == FNR { if (/^\|/) last = FNR; next } { print } FNR == last { print row }' \
    RELEASES.md RELEASES.md >"$staging/RELEASES.md"
  cat "$staging/RELEASES.md" >RELEASES.md
  echo "Released $version from commit $commit; added to RELEASES.md:"
  echo "$row"
  echo "Commit it alone: git commit -m 'Release list: $version' RELEASES.md"
else
  echo "Made $version again from its commit $commit${p12:+, signed}; RELEASES.md names it."
fi
