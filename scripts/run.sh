#!/bin/bash
# Builds rustdesk-id.exe and runs it once under Wine, in a Wine prefix of its
# own. Wine has no RustDesk installed, so expect RUSTDESK_NOT_FOUND.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target rustdesk-id
echo "build/windows/rustdesk-id.exe says:"
cmake/wine-run.sh build/windows/rustdesk-id.exe
