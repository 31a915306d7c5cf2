#!/bin/bash
# Makes a release: rustdesk-id.exe built afresh in build/release (nothing
# cached by another build reaches it), then dist/rustdesk-id-VERSION-x64.msi,
# dist/rustdesk-id-VERSION-win64.zip, the bill of materials
# dist/rustdesk-id-VERSION.cdx.json and a .sha256 for each
# (scripts/package.sh).
# One version, one set of bytes for ever (scripts/release-list.sh): the
# release list names the commit of each released version and the SHA-256 of
# its two .exes, MSI, ZIP and bill; an entry, once committed, stands, and
# every one in git's history counts, changed or deleted since or not. A
# version it names is built only from that commit (HEAD, no uncommitted
# change), and must come out as the list says (signed, its .exes unsigned
# must); a new version is released from a clean checkout, and its entry is
# written to releases/rustdesk-id-VERSION.sha256, to be committed alone. A
# release needs the whole list: the clone must not be shallow, and must hold
# the main branch, origin's main as last fetched (the clone's own main where
# it has no remote origin), whose list must hold every entry ever
# committed. The README must also name this build's two .exes
# (scripts/check-readme-hash.sh).
# It runs in an environment of its own: of the caller's it keeps only PATH,
# which finds the tools (the build record names their packages); the locale
# is C.UTF-8, the zone UTC, the umask 022, HOME and TMPDIR a folder of its
# own, and no variable of the caller's (SOURCE_DATE_EPOCH, CFLAGS,
# MAKEFLAGS, CMAKE_TOOLCHAIN_FILE, ZIPOPT, FAKETIME, LD_PRELOAD...) reaches
# what it runs: the times are the commit's.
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
# The environment of its own: this script again, in it, the password (if
# any) on a pipe. A trace (bash -x) goes on in it. Git reads no settings of
# the caller's there, so it is told that this folder is safe: a checkout
# owned by another user (a CI container's) is one the caller trusts, as it
# runs this script from it.
if [ "${1-}" != --in-own-environment ]; then
  own=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-release.XXXXXX")
  trap 'rm -rf "$own"' EXIT
  in_own_environment() {
    local trace=() folder
    [[ $- != *x* ]] || trace=(SHELLOPTS=xtrace)
    folder=$(cd "$here/.." && pwd -P)
    env -i PATH="$PATH" LC_ALL=C.UTF-8 TZ=UTC HOME="$own" TMPDIR="$own" "${trace[@]}" \
      GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$folder" \
      bash "$0" --in-own-environment "$@"
  }
  status=0
  with_password in_own_environment "$@" || status=$?
  exit "$status"
fi
shift
umask 022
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
# The published hashes are those of Debian 12's packages: another release's
# compiler makes another .exe. A snapshot can be made anywhere.
reference="Debian 12"
system=$(. /etc/os-release 2>/dev/null && echo "${NAME%% *} ${VERSION_ID:-}") || system="not Debian"
if [ "$snapshot" -eq 0 ] && [ "$system" != "$reference" ]; then
  echo "No release made: releases are built on $reference, whose packages make the published" \
    "hashes; this system is ${system:-unknown}. scripts/release.sh --snapshot makes a test" \
    "build here." >&2
  exit 1
fi

extra=()
[ -e .git ] && extra=(git)
scripts/install-deps.sh "${extra[@]}"

commit=
[ ! -e .git ] || commit=$(git rev-parse -q --verify HEAD) || commit=
if [ "$snapshot" -eq 0 ]; then
  version=$(sed -n 's/^project(rustdesk-id VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  [ -n "$commit" ] || {
    echo "No release made: a release is made from a git checkout, whose commit the release list names." \
      "scripts/release.sh --snapshot makes a test build here." >&2
    exit 1
  }
  # Only the whole history says whether this version was released, and how:
  # a shallow clone lacks the commits of older lists, and a checkout of a
  # tag, older than its own entry, finds it in the main branch.
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "No release made: this clone is shallow, so it may not hold every entry of the release list." \
      "Make it whole with: git fetch --unshallow (on CI: actions/checkout with fetch-depth: 0)." >&2
    exit 1
  fi
  main_ref=refs/heads/main
  ! git remote get-url origin >/dev/null 2>&1 || main_ref=refs/remotes/origin/main
  git cat-file -e "$main_ref:RELEASES.md" 2>/dev/null || {
    echo "No release made: this clone has no main branch ($main_ref), whose list holds every" \
      "release. Fetch it with: git fetch origin main (or clone in full; on CI:" \
      "actions/checkout with fetch-depth: 0)." >&2
    exit 1
  }
  # The list is no part of what is built: an entry is added after a release.
  [ -z "$(git status --porcelain --untracked-files=no -- . ':(exclude)RELEASES.md' ':(exclude)releases')" ] || {
    echo "No release made: the work tree has uncommitted changes; a release is built from its commit alone." >&2
    exit 1
  }
  entry=$(scripts/release-list.sh "$main_ref" "$version") || {
    echo "No release made: the release list is not as committed (above)." >&2
    exit 1
  }
  listed_commit=${entry%% *}
  if [ -n "$entry" ] && [ "$listed_commit" != "$commit" ]; then
    echo "No release made: $version was released from commit $listed_commit (the release list); this is" \
      "$commit. Build it from its own commit: git checkout --detach $listed_commit" >&2
    exit 1
  fi
  [ -n "$entry" ] || [ -z "$p12" ] || {
    echo "No release made: the release list names no release $version to sign. Release it" \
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
    git diff --quiet HEAD -- . ':(exclude)RELEASES.md' ':(exclude)releases' || private="$private, changed"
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
if [ "$snapshot" -eq 0 ] && [ -n "$entry" ]; then
  read -r listed_commit listed_exe listed_recorder _ <<<"$entry"
  if [ "$listed_commit $listed_exe $listed_recorder" != "$commit $built $recorder" ]; then
    echo "This build of $version is not the one the release list names (commit, rustdesk-id.exe," \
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
if [ "$snapshot" -eq 0 ] && [ -n "$entry" ] && [ -z "$p12" ] && [ "$this" != "$entry" ]; then
  echo "This build of $version is not the one the release list names (commit, rustdesk-id.exe," \
    "rustdesk-id-record.exe, MSI, ZIP, bill, product code):" >&2
  echo "  listed: $entry" >&2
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
elif [ -z "$entry" ]; then
  # The first release of this version: its entry, written once.
  list=releases/rustdesk-id-$version.sha256
  mkdir -p releases
  # shellcheck disable=SC2086 # the entry's fields are words
  scripts/release-list.sh render "$version" $this >"$staging/entry"
  mv "$staging/entry" "$list"
  echo "Released $version from commit $commit; its entry in the release list, $list:"
  cat "$list"
  echo "Commit it alone, at once: git add $list && git commit -m 'Release list: $version' $list"
else
  echo "Made $version again from its commit $commit${p12:+, signed}; the release list names it."
fi
