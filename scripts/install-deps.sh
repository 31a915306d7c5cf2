#!/bin/bash
# Installs, with apt-get, whatever building and testing need that this Debian
# machine does not have yet, and the packages named as arguments too.
set -euo pipefail

packages=(cmake make g++ clang-format googletest g++-mingw-w64-x86-64-posix wine64 bsdutils
  nodejs ca-certificates zip unzip wixl msitools faketime gcab osslsigncode openssl "$@")
# wixl builds the MSI, msitools' msibuild finishes it and msiinfo reads it
# back; faketime holds the clock that wixl writes into it; gcab lists the
# cabinet inside. osslsigncode and openssl sign a release on request.
# npm fetches the workflow check's packages over TLS: ca-certificates gives
# Debian's Node the system's authorities. Debian's npm is a package of its
# own; some other builds of nodejs bring it.
command -v npm >/dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "Missing: ${missing[*]}. Install them, or run this as root." >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing with apt-get: ${missing[*]}, and what they depend on."
# Measured in a bare Debian 12 and 13 (debootstrap): about 400 MB (12) and
# 500 MB (13) to download, 2 GB and 2.5 GB on disk; the compilers, the
# cross-compiler and Wine make most of it.
if [[ " ${missing[*]} " == *" wine64 "* ]]; then
  echo "On a fresh Debian all that the scripts install comes to about 400 MB (Debian 12)" \
    "or 500 MB (Debian 13) to download and 2 to 2.5 GB on disk; it takes a few minutes, quietly."
fi
# apt's own messages (debconf's notes on a bare system among them) are shown
# only when it fails.
log=$(mktemp "${TMPDIR:-/tmp}/rustdesk-id-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq &&
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
echo "Installed."
