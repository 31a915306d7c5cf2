#!/bin/sh
# The .exe must run on a bare Windows machine: every DLL it imports has to
# ship with Windows. A missing -static, for one, would add libstdc++-6.dll or
# libwinpthread-1.dll here.
# Usage: check_imports.sh OBJDUMP EXE
set -eu
objdump=$1
exe=$2

imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports found in $exe"; exit 1; }

failed=0
for dll in $imports; do
  # Part of every Windows since 7; add a DLL here only if that holds for it.
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ntdll.dll) ;;
    *) echo "imports $dll, which does not ship with Windows"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] && echo "imports:" $imports
exit "$failed"
