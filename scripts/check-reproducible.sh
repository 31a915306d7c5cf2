#!/bin/bash
# Builds rustdesk-id.exe twice from the committed sources (HEAD), in two clean
# folders with different paths, and checks that the two files are
# byte-identical: no time stamp and no build path may end up inside.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for copy in one another-copy; do
  mkdir "$scratch/$copy"
  git archive HEAD | tar -x -C "$scratch/$copy"
  (cd "$scratch/$copy" &&
    cmake --preset windows -DBUILD_TESTING=OFF >/dev/null &&
    cmake --build --preset windows --target rustdesk-id >/dev/null)
done

one=$scratch/one/build/windows/rustdesk-id.exe
another=$scratch/another-copy/build/windows/rustdesk-id.exe
if ! cmp "$one" "$another"; then
  echo "Two builds of $(git rev-parse --short HEAD) differ."
  exit 1
fi
echo "Two builds of $(git rev-parse --short HEAD) are byte-identical:" \
  "$(stat -c %s "$one") bytes, SHA-256 $(sha256sum "$one" | cut -d' ' -f1)"
