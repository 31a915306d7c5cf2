#!/bin/bash
# Installs, with apt-get, whatever building and testing need that this Debian
# machine does not have yet, and the packages named as arguments too.
set -euo pipefail

packages=(cmake make g++ clang-format googletest g++-mingw-w64-x86-64-posix wine64 bsdutils nodejs zip "$@")
# Debian's npm is a package of its own; some other builds of nodejs bring it.
command -v npm >/dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
