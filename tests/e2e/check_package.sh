#!/bin/sh
# What a release ships: `"$cmake" --install` puts the .exe and the README in a
# folder, and CPack makes a ZIP of the same two files.
# Usage: check_package.sh CMAKE CPACK BUILD_DIR ZIP_NAME
set -eu
cmake=$1
cpack=$2
build=$3
zip_name=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cmake" --install "$build" --prefix "$scratch/installed" >/dev/null
(cd "$scratch/installed" && find . -type f | sort) >"$scratch/files"
printf './README.md\n./rustdesk-id.exe\n' >"$scratch/expected"
if ! cmp -s "$scratch/files" "$scratch/expected"; then
  echo "installed files differ from the .exe and README.md:"; cat "$scratch/files"; exit 1
fi
cmp "$build/rustdesk-id.exe" "$scratch/installed/rustdesk-id.exe"

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
(cd "$scratch/package" && "$cmake" -E tar tf "$zip_name.zip" | sort) >"$scratch/entries"
printf '%s/README.md\n%s/rustdesk-id.exe\n' "$zip_name" "$zip_name" >"$scratch/expected"
if ! cmp -s "$scratch/entries" "$scratch/expected"; then
  echo "$zip_name.zip holds something else:"; cat "$scratch/entries"; exit 1
fi
[ -s "$scratch/package/$zip_name.zip.sha256" ] || { echo "no SHA-256 file beside the ZIP"; exit 1; }
echo "$zip_name.zip: README.md and rustdesk-id.exe"
