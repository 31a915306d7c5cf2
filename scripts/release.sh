#!/bin/bash
# Makes a release: rustdesk-id.exe built afresh in build/release (nothing
# cached by another build reaches it), then dist/rustdesk-id-VERSION-x64.msi,
# dist/rustdesk-id-VERSION-win64.zip and a .sha256 for each
# (scripts/package.sh). Says so when the README names another
# SHA-256 for this version's .exe, the value to put there before tagging.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
# Compiler flags from the environment would go into the cache and the .exe.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS

extra=()
[ -e .git ] && extra=(git)
scripts/install-deps.sh "${extra[@]}"
cmake --preset release --fresh >/dev/null
cmake --build --preset release
scripts/package.sh build/release dist

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
built=$(sha256sum build/release/rustdesk-id.exe | cut -d' ' -f1)
# The README's row for this version: | 0.2.0 | `<sha-256>` |
named=$(sed -n "s/^| $version | \`\([0-9a-f]\{64\}\)\` |.*/\1/p" README.md)
if [ "$named" != "$built" ]; then
  echo "README.md names SHA-256 ${named:-nothing} for rustdesk-id.exe $version;" \
    "this build is $built: update the README's table before releasing."
fi
# The PowerShell sample repeats the hash outside the table.
for stale in $(grep -v "^| " README.md | grep -o "[0-9a-f]\{64\}" | grep -vx "$built" | sort -u); do
  echo "README.md also names SHA-256 $stale outside the table: update it to $built."
done
