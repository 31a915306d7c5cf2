#!/bin/bash
# Makes the release twice as a test build (scripts/release.sh --snapshot:
# the release's build, but for the version information and the MSI's
# product name, which say "test build" and the commit, whatever the README
# and RELEASES.md say), in two copies of the sources
# with different paths, time zones and umasks, and checks that
# rustdesk-id.exe, the MSI, the ZIP and the bill of materials are
# byte-identical: no time stamp, build path, owner, local time or random code
# may end up inside. In a git
# checkout the copies are clones of the commit (HEAD). In an unpacked source
# archive (no .git) they are copies of its files, and the MSI's and the ZIP's
# times are $SOURCE_DATE_EPOCH or a fixed date.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ -e .git ]; then
  scripts/install-deps.sh git
  commit=$(git rev-parse HEAD)
  what="commit ${commit:0:7}"
else
  scripts/install-deps.sh
  what="the files in $PWD (no .git, so no commit)"
fi

# copy, time zone, umask
for build in "one UTC 022" "another-copy Asia/Kolkata 077"; do
  read -r copy zone mask <<<"$build"
  if [ -e .git ]; then
    git clone -q --no-checkout . "$scratch/$copy"
    git -C "$scratch/$copy" checkout -q --detach "$commit"
  else
    mkdir "$scratch/$copy"
    tar -c --exclude=./build --exclude=./dist . | tar -x -C "$scratch/$copy"
  fi
  if ! (cd "$scratch/$copy" && umask "$mask" && TZ=$zone scripts/release.sh --snapshot \
      >"$scratch/$copy.log" 2>&1); then
    cat "$scratch/$copy.log"
    echo "The release build in $scratch/$copy failed."
    exit 1
  fi
done

differ=0
for file in build/release/rustdesk-id.exe dist/*.msi dist/*.zip dist/*.cdx.json; do
  one=$(cd "$scratch/one" && echo $file)
  cmp "$scratch/one/$one" "$scratch/another-copy/$one" || differ=1
  echo "$(basename "$one"): $(stat -c %s "$scratch/one/$one") bytes," \
    "SHA-256 $(sha256sum "$scratch/one/$one" | cut -d' ' -f1)"
done
if [ "$differ" -ne 0 ]; then
  echo "Two builds of $what differ."
  exit 1
fi
echo "Two builds of $what are byte-identical."
