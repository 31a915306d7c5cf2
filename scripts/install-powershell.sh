#!/bin/bash
# Installs PowerShell 7.6.9 into DIR (DIR/pwsh) as a .NET tool, from NuGet,
# with the .NET SDK's dotnet, for the tests of the PowerShell scripts; one
# already there is kept. dotnet and NuGet keep their files in a folder of
# their own beside DIR, removed afterwards: nothing goes to HOME or TMPDIR.
# Exits 3, saying so, where there is no dotnet (Debian's archive has
# neither).
# Usage: scripts/install-powershell.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$(realpath -m -- "$1")
version=7.6.9
[ ! -x "$dir/pwsh" ] || exit 0
command -v dotnet >/dev/null || { echo "no dotnet (the .NET SDK): PowerShell $version is not installed"; exit 3; }
mkdir -p "$(dirname "$dir")"
home=$(mktemp -d "$dir.home.XXXXXX")
trap 'rm -rf "$home"' EXIT
# An unfinished install is never taken for one.
rm -rf "$dir.partial"
mkdir "$home/tmp"
# TMPDIR too: NuGet leaves its scratch folder and lock there.
env HOME="$home" TMPDIR="$home/tmp" DOTNET_CLI_HOME="$home" NUGET_PACKAGES="$home/packages" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
  DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 DOTNET_GENERATE_ASPNET_CERTIFICATE=0 DOTNET_ADD_GLOBAL_TOOLS_TO_PATH=0 \
  dotnet tool install PowerShell --version "$version" --tool-path "$dir.partial"
mv "$dir.partial" "$dir"
