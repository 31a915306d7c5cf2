#!/bin/sh
# What the PE headers of the .exe promise a bare Windows machine: every DLL it
# imports ships with Windows (a missing -static, for one, would add
# libstdc++-6.dll or libwinpthread-1.dll), it is a console program, so cmd and
# PowerShell wait for it and pass it their console, and it keeps the loader's
# usual protections (ASLR, no-execute data). Each FUNCTION named after the
# .exe must be among its imports: a call that Wine only pretends to make
# (the event log's) is at least shown to be made.
# Usage: check_exe_headers.sh OBJDUMP EXE [FUNCTION...]
set -eu
objdump=$1
exe=$2
shift 2

headers=$("$objdump" -p "$exe")
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports found in $exe"; exit 1; }

failed=0
for dll in $imports; do
  # Part of every Windows since 7; add a DLL here only if that holds for it.
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ntdll.dll) ;;
    *) echo "imports $dll, which does not ship with Windows"; failed=1 ;;
  esac
done

# Import table rows: address, hint, name (binutils 2.44, Debian 13's, adds
# an ordinal column before the hint, and gives the hint in hex).
for function in "$@"; do
  printf '%s\n' "$headers" | grep -Eq "^[[:space:]]+[0-9a-f]+[[:space:]].*[[:space:]]$function\$" ||
    { echo "does not import $function"; failed=1; }
done

printf '%s\n' "$headers" | grep -q '^Subsystem.*(Windows CUI)' ||
  { echo "not a console (CUI) program"; failed=1; }
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  printf '%s\n' "$headers" | grep -q "^[[:space:]]*$flag\$" || { echo "$flag is not set"; failed=1; }
done

[ "$failed" -eq 0 ] && echo "imports:" $imports
exit "$failed"
