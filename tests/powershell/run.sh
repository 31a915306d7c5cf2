#!/bin/bash
# Runs a PowerShell test script with PowerShell 7: PWSH (the one
# scripts/test.sh installs) or else pwsh on PATH; without either, exits 77,
# which CTest counts as skipped, saying why. PowerShell keeps its caches
# and settings in a home of its own, in SCRATCH, not in the caller's.
# Usage: tests/powershell/run.sh PWSH SCRATCH TEST.ps1 [ARGUMENTS...]
set -euo pipefail
pwsh=$1 scratch=$2
shift 2
if [ ! -x "$pwsh" ]; then
  pwsh=$(command -v pwsh) || {
    echo "SKIPPED: no PowerShell: scripts/test.sh installs PowerShell 7.6.9 where the .NET SDK (dotnet) is, and there is none here"
    exit 77
  }
fi
rm -rf "$scratch"
mkdir -p "$scratch/home"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache \
  XDG_DATA_HOME=$scratch/home/.local/share POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off \
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 NO_COLOR=1
exec "$pwsh" -NoProfile -NonInteractive -File "$@" -Scratch "$scratch/cases" -Shell "$pwsh"
