#!/bin/sh
# Puts in FOLDER the files the MSI packs from the build
# (Source="$(var.Folder)/..." in packaging/rustdesk-id.wxs), as
# scripts/package.sh does: EXE as rustdesk-id.exe, RECORDER as
# rustdesk-id-record.exe, the texts from SOURCE_DIR. The release makes the
# notices from the link; any text serves here.
# Usage: stage_files.sh EXE RECORDER SOURCE_DIR FOLDER
set -eu
exe=$1
recorder=$2
source=$3
folder=$4
grep '<File ' "$source/packaging/rustdesk-id.wxs" | grep -o 'Source="$(var\.Folder)/[^"]*"' |
  sed 's/^[^/]*\///; s/"$//' | while read -r file; do
    mkdir -p "$folder/$(dirname "$file")"
    case $file in
      rustdesk-id.exe) cp "$exe" "$folder/$file" ;;
      rustdesk-id-record.exe) cp "$recorder" "$folder/$file" ;;
      THIRD-PARTY-NOTICES.txt) echo "The notices of what the link brought in." >"$folder/$file" ;;
      *) cp "$source/$file" "$folder/$file" ;;
    esac
  done
