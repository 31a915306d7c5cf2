#!/bin/bash
# Whatever the link of rustdesk-id.exe brings in from outside this project
# must be named, with its Debian package and version, by the notices and the
# bill of materials that scripts/third-party.mjs makes. What the link brings
# in is read here from the linker's own map, on its own terms: every library
# or object file outside the build folder with bytes in a section the .exe
# keeps. A new static library, another runtime or a new member of a known
# one then fails here until the notices name it. Two made-up links show
# that: a member of a library nobody has traced to a licence must stop the
# notices, and a new member of a known library must be named with its
# source file's licence.
# Usage: check_drift.sh THIRD_PARTY_SCRIPT MAP EXE
set -euo pipefail
third_party=$1
map=$2
exe=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$what: $*"; failed=1; }

# "FILE MEMBER" (MEMBER "-" for a plain object file) for every input section
# of non-zero size, outside the debug sections that the release strips.
linked() {
  awk '
    # The path with its "dir/.." steps taken out.
    function plain(path,   parts, n, i, depth, out) {
      n = split(path, parts, "/")
      depth = 0
      for (i = 2; i <= n; i++) {
        if (parts[i] == "..") depth--
        else if (parts[i] != "." && parts[i] != "") kept_part[++depth] = parts[i]
      }
      out = ""
      for (i = 1; i <= depth; i++) out = out "/" kept_part[i]
      return out
    }
    /^Linker script and memory map$/ { inside = 1; next }
    !inside { next }
    /^[^ ]/ { kept = $1 !~ /^(\/DISCARD\/|\.z?debug|\.stab)/; name = ""; next }
    /^ [^ *][^ ]*$/ { name = $1; next }
    {
      if ($0 ~ /^ [^ *]/ && NF >= 4) { size = $3; file = $4 }
      else if (name != "" && $1 ~ /^0x/ && $2 ~ /^0x/ && NF >= 3) { size = $2; file = $3 }
      else { name = ""; next }
      name = ""
      if (!kept || size ~ /^0x0+$/ || file !~ /^\//) next
      member = "-"
      if (match(file, /\([^()]*\)$/)) {
        member = substr(file, RSTART + 1, RLENGTH - 2)
        file = substr(file, 1, RSTART - 1)
      }
      print plain(file), member
    }' "$1" | LC_ALL=C sort -u
}

# Checks that the notices and the bill made from MAP name every linked file.
named() {
  local map=$1 file member package version
  "$third_party" notices "$map" "$scratch/notices" || { fail "no notices"; return; }
  "$third_party" bill "$map" "$exe" 0.0.0 "$scratch/bill" || { fail "no bill"; return; }
  tr -d '\r' <"$scratch/notices" >"$scratch/notices.lf"
  # file|package version|members, from the bill
  node -e '
    const bill = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    for (const c of bill.components) {
      const p = Object.fromEntries(c.properties.map((q) => [q.name, q.value]));
      console.log([c.description.split(" ")[0], p["debian:package"], p["rustdesk-id:linked-members"]].join("|"));
    }' "$scratch/bill" >"$scratch/bill-components"
  # A plain object file is its own member.
  linked "$map" | awk '$2 == "-" { n = split($1, p, "/"); $2 = p[n] } { print }' >"$scratch/linked"
  while read -r file; do
    package=$(dpkg-query -S "$file" | cut -d: -f1)
    version=$(dpkg-query -W -f='${Version}' "$package")
    awk -v want="$(basename "$file"): $file" '/^[0-9]+\. / && substr($0, 1 + index($0, " ")) == want { found = 1 }
      END { exit !found }' "$scratch/notices.lf" || fail "the notices do not name $file"
    grep -A1 -xF "   from the Debian package $package" "$scratch/notices.lf" |
      grep -qF "   $version (source package " || fail "the notices do not name $package $version"
    awk -F'|' -v file="$file" -v package="$package $version " '$1 == file && index($2, package) == 1 { found = 1 }
      END { exit !found }' "$scratch/bill-components" || fail "the bill does not name $file from $package $version"
  done < <(cut -d' ' -f1 "$scratch/linked" | uniq)
  awk -F'|' 'NR == FNR { n = split($3, m, " "); for (i = 1; i <= n; i++) named[$1 " " m[i]] = 1; next }
    !($0 in named) { print }' "$scratch/bill-components" "$scratch/linked" >"$scratch/unnamed"
  [ ! -s "$scratch/unnamed" ] || fail "the bill does not name these members: $(tr '\n' ' ' <"$scratch/unnamed")"
}

what="the release's link"
[ -n "$(linked "$map")" ] || fail "nothing read from $map"
named "$map"

# A made-up link: the real one and one more member, put into .text.
with() {
  awk -v extra="$1" '{ print } /^\.text / && !done { print " .text          0x0000000140001000       0x40 " extra; done = 1 }' \
    "$map" >"$scratch/drifted.map"
}

what="a library not traced to a licence"
# GCC's own folder, as this release's compiler names it (12-posix, 14-posix).
gcc=$(grep -o -m 1 '/usr/lib/gcc/x86_64-w64-mingw32/[^/]*/libgcc\.a' "$map" | head -n 1)
[ -n "$gcc" ] || fail "no libgcc.a in $map"
with "${gcc%/*}/libssp.a(ssp.o)"
if "$third_party" notices "$scratch/drifted.map" "$scratch/notices" 2>"$scratch/said"; then
  fail "notices made without it"
fi
grep -qF "libssp.a(ssp.o)" "$scratch/said" || fail "the refusal does not name it: $(cat "$scratch/said")"

what="a new member of a known library"
with /usr/x86_64-w64-mingw32/lib/libmingwex.a\(lib64_libmingwex_a-strtok_r.o\)
named "$scratch/drifted.map"
grep -qE "^   BSD-3-Clause: .*mingw-w64-crt/stdio/strtok_r\.c" "$scratch/notices.lf" ||
  fail "its source is not named with its licence"
grep -qx -- "--- BSD-3-Clause ---" "$scratch/notices.lf" || fail "its licence text is not kept"

[ "$failed" -eq 0 ] && echo "Every library member the link brings in is named, with its package and licence."
exit "$failed"
