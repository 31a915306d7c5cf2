#!/bin/bash
# Names, for the build record, what shaped the bytes of the release built in
# BUILD_DIR, one line each:
# - the exact Debian packages, as "name version architecture", of the files
#   that made the .exe and the MSI: the compiler and binutils the build ran,
#   every header the compiler read (its dependency files), every library and
#   object the linker took in (its map), wixl, msibuild and faketime, and
#   the libraries in them that write the MSI's bytes (below);
# - zip and cmake by the version they report. zip writes the ZIP and cmake
#   only the command lines; Debian's revisions of them (security updates)
#   change neither, and naming the revision would change the ZIP for nothing.
# Each package is found by asking dpkg which one owns the file, so the names
# are the ones this Debian release gives them, and each is named once: a
# machine with a package in two architectures (zlib1g:i386 beside
# zlib1g:amd64, as wine32 brings) gives the same record.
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
# What writes the MSI's bytes. ldd lists what wixl, msibuild, gcab, zip and
# faketime load; of that, these make bytes of a package:
# - libmsi the tables and streams, libgsf the compound file that holds them
#   (gsf_outfile_msole_new), libgcab the cabinet of the files and zlib its
#   compression (MSZIP): wixl loads all four, msibuild all but libgcab;
# - libfaketime, which faketime preloads into wixl (ldd does not show it),
#   the time wixl writes into the package, and faketime the wrapper that
#   hands it the time.
# The rest carry bytes that others make, or read: GLib, GIO and GObject
# (strings, lists, streams), libxml2 (reads the .wxs), ICU, PCRE, libffi,
# libmount, libblkid, libselinux, liblzma, libstdc++ and libc. zip loads
# libbz2 but deflates with its own code (bzip2 only with -Z bzip2); the
# gcab program only lists cabinets, for the tests.
# ldd is a bash script: a traced caller's exported SHELLOPTS would hand it
# this script's errexit and nounset, and it would fail on every program.
ldd() { env -u SHELLOPTS ldd "$@"; }
# Each program as the first on PATH that is one: a script before it (a
# test's stand-in) hands over to it.
program() {
  type -P -a "$1" | while read -r file; do
    if ldd "$file" >/dev/null 2>&1; then echo "$file"; break; fi
  done
}
for name in wixl msibuild faketime; do
  files+=("$(program "$name")")
  [ -n "${files[-1]}" ] || { echo "$0: no $name program on PATH" >&2; exit 1; }
done
for name in wixl msibuild; do
  mapfile -t -O ${#files[@]} files < <(ldd "$(program "$name")" |
    awk '$1 ~ /^lib(msi(-1\.0)?|gsf-1|gcab-1\.0|z)\.so/ { print $3 }')
done
files+=("$(faketime -f '2026-01-01 00:00:00' cat /proc/self/maps | awk '$6 ~ /libfaketime/ { print $6; exit }')")
# libmsi is libmsi.so.0 in Debian 12's msitools, libmsi-1.0.so.0 in Debian 13's.
for library in libmsi libgsf-1 libgcab-1.0 libz libfaketime; do
  printf '%s\n' "${files[@]}" | grep -E "/${library//./\\.}(-1\.0)?\.so" >/dev/null ||
    { echo "$0: no $library in wixl, msibuild or faketime" >&2; exit 1; }
done

# Each file by its real path: links followed, the file actually used. dpkg
# knows it by the path its package installed it at, which may be the other
# side of /usr merged with /: it is asked for under both names, all in one
# query, and each must have an owner.
mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E '^/(usr|lib)' |
  xargs -d '\n' realpath -m | sort -u)
names() {
  printf '%s\n' "${files[@]}"
  printf '%s\n' "${files[@]}" | sed -e '\,^/usr/,{s,^/usr,,;b' -e '}' -e 's,^,/usr,'
}
owners=$(names | xargs -d '\n' dpkg-query -S 2>/dev/null | grep -v '^diversion ' || true)
# The package, with its architecture, that owns each file. A package of
# several architectures (zlib1g:amd64 and, with wine32, zlib1g:i386) may own
# one file in each of them: this machine's own is named, and only it.
packages=$(printf '%s\n' "${files[@]}" | awk -v native="$(dpkg --print-architecture)" '
  NR == FNR {
    i = index($0, ": /")
    path = substr($0, i + 2)
    sub(/^\/usr\//, "/", path)
    owners[path] = owners[path] ", " substr($0, 1, i - 1)
    next
  }
  {
    path = $0
    sub(/^\/usr\//, "/", path)
    if (!(path in owners)) { print "no Debian package owns " $0 > "/dev/stderr"; failed = 1; next }
    # name[:architecture], one per package name: this machine'"'"'s, else the first.
    n = split(substr(owners[path], 3), found, ", ")
    delete pick
    for (j = 1; j <= n; j++) {
      split(found[j], part, ":")
      if (!(part[1] in pick) || part[2] == native) pick[part[1]] = found[j]
    }
    for (name in pick) print pick[name]
  }
  END { exit failed }' <(printf '%s\n' "$owners") - | sort -u) ||
  { echo "$0: files of no Debian package were used" >&2; exit 1; }
# One line per package: dpkg-query asked for a name alone answers for every
# architecture it is installed in.
mapfile -t packages <<<"$packages"
lines=$(dpkg-query -W -f='${Package} ${Version} ${Architecture}\n' "${packages[@]}" | sort)
[ "$(wc -l <<<"$lines")" -eq ${#packages[@]} ] ||
  { echo "$0: dpkg-query names another set of packages than ${packages[*]}:" >&2; echo "$lines" >&2; exit 1; }
echo "$lines"
zip -v | sed -n 's/^This is \(Zip [^ ]*\).*Info-ZIP.*/zip: Info-ZIP \1/p'
cmake --version | sed -n '1s/^cmake version /cmake: /p'
