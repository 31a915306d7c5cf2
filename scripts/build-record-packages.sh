#!/bin/bash
# Names, for the build record, what shaped the bytes of the release built in
# BUILD_DIR, one line each:
# - the exact Debian packages, with their versions, of the files that made
#   the .exe and the MSI: the compiler and binutils the build ran, every
#   header the compiler read (its dependency files), every library and
#   object the linker took in (its map), and wixl, msibuild and the
#   libraries in them that write the MSI and compress its cabinet;
# - zip and cmake by the version they report. zip writes the ZIP and cmake
#   only the command lines; Debian's revisions of them (security updates)
#   change neither, and naming the revision would change the ZIP for nothing.
# Each package is found by asking dpkg which one owns the file, so the names
# are the ones this Debian release gives them.
# Usage: scripts/build-record-packages.sh BUILD_DIR
set -euo pipefail
build=$1

# The compilers CMake found, as it noted them for the build.
compiler() {
  sed -n "s/^set(CMAKE_$1_COMPILER \"\(.*\)\")$/\1/p" "$build"/CMakeFiles/*/CMake"$1"Compiler.cmake
}
compiler=$(compiler CXX)
files=("$compiler" "$(command -v "$(compiler RC)")")
for program in cc1plus collect2 as ld; do
  files+=("$("$compiler" -print-prog-name="$program")")
done
# Headers, from the compiler's dependency files; libraries and objects, from
# the linker's map where the build writes one, and from the linker's trace
# of the smallest program linked as the build links: the C and C++
# runtimes, which every program takes in.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-record.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo 'int main() { return 0; }' |
  "$compiler" -x c++ - -static -o "$scratch/smallest.exe" -Wl,--trace >"$scratch/trace"
mapfile -t -O ${#files[@]} files < <(
  find "$build/CMakeFiles" -name '*.d' -exec cat {} + | tr ' \\' '\n\n'
  cat "$build"/*.map 2>/dev/null | tr ' ()' '\n\n\n' || true
  cat "$scratch/trace"
)
for program in wixl msibuild; do
  files+=("$(command -v "$program")")
  # libmsi writes the package, libgcab the cabinet, which zlib compresses.
  mapfile -t -O ${#files[@]} files < <(ldd "$(command -v "$program")" |
    awk '$1 ~ /^lib(msi|gcab|z)[.-]/ { print $3 }')
done

# dpkg knows a file by the path its package installed it at, which may be
# the other side of /usr merged with /: each file is asked for under every
# name it has, all in one query, and each must have an owner.
mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E '^/(usr|lib)' | sort -u)
names() {
  local real
  for file in "${files[@]}"; do
    real=$(realpath -m "$file")
    printf '%s\n' "$file" "$real" "${real#/usr}" "/usr$real"
  done | sort -u
}
owners=$(names | xargs -d '\n' dpkg-query -S 2>/dev/null | grep -v '^diversion ' || true)
owned=$(sed 's/^.*: //' <<<"$owners")
for file in "${files[@]}"; do
  real=$(realpath -m "$file")
  grep -q -F -x -e "$file" -e "$real" -e "${real#/usr}" -e "/usr$real" <<<"$owned" ||
    { echo "$0: no Debian package owns $file" >&2; exit 1; }
done
printf '%s\n' "$owners" | sed 's/: .*//' | tr ', ' '\n\n' | sed 's/:[a-z0-9]*$//' | grep . | sort -u |
  xargs dpkg-query -W -f='${Package} ${Version}\n'
zip -v | sed -n 's/^This is \(Zip [^ ]*\).*Info-ZIP.*/zip: Info-ZIP \1/p'
cmake --version | sed -n '1s/^cmake version /cmake: /p'
