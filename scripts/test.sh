#!/bin/bash
# Builds and runs every test: the portable logic natively under AddressSanitizer
# and UndefinedBehaviorSanitizer, then everything cross-built for Windows under
# Wine, where each test program gets a Wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
