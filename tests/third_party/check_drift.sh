#!/bin/bash
# Whatever the link of a program (MAP, EXE) brings in from outside this
# project must be named, with its Debian package and version, by the notices
# and, under that program, by the bill of materials that
# scripts/third-party.mjs makes. What the link brings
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
  "$third_party" bill 0.0.0 "$scratch/bill" "$map" "$exe" || { fail "no bill"; return; }
  tr -d '\r' <"$scratch/notices" >"$scratch/notices.lf"
  # file|package version|members, from the bill: the components the program
  # depends on.
  node -e '
    const bill = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const program = bill.dependencies.find((entry) => entry.ref === process.argv[2]);
    for (const c of bill.components.filter((c) => program && program.dependsOn.includes(c["bom-ref"]))) {
      const p = Object.fromEntries(c.properties.map((q) => [q.name, q.value]));
      console.log([c.description.split(" ")[0], p["debian:package"], p["rustdesk-id:linked-members"]].join("|"));
    }' "$scratch/bill" "$(basename "$exe")" >"$scratch/bill-components"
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

# A made-up link: the real one and more members, put into .text.
with() {
  awk -v extra="$*" '{ print } /^\.text / && !done {
      n = split(extra, member, " ")
      for (i = 1; i <= n; i++) print " .text          0x0000000140001000       0x40 " member[i]
      done = 1
    }' "$map" >"$scratch/drifted.map"
}
# The notices' lines, each licence's list of files on one line.
unwrapped() { awk '/^     [^ ]/ { sub(/^ +/, ""); line = line " " $0; next } { if (NR > 1) print line; line = $0 } END { print line }' "$1"; }

# GCC's own folder, as this release's compiler names it (12-posix, 14-posix).
gcc=$(grep -o -m 1 '/usr/lib/gcc/x86_64-w64-mingw32/[^/]*/libgcc\.a' "$map" | head -n 1)
[ -n "$gcc" ] || fail "no libgcc.a in $map"
# member | why it must stop the notices
while IFS='|' read -r member why; do
  what="a member not traced to a licence: $why"
  with "${gcc%/*}/$member"
  if "$third_party" notices "$scratch/drifted.map" "$scratch/notices" 2>"$scratch/said"; then
    fail "notices made with it"
  fi
  grep -qF "$member" "$scratch/said" || fail "the refusal does not name it: $(cat "$scratch/said")"
done <<'EOF'
libssp.a(ssp.o)|a library no rule covers
libstdc++.a(floating_to_chars.o)|code from Ryu, which GCC's copyright file does not cover
EOF

what="new members of a known library"
mingwex=/usr/x86_64-w64-mingw32/lib/libmingwex.a
with "$mingwex(lib64_libmingwex_a-strtok_r.o)" "$mingwex(lib64_libmingwex_a-mingw_pformat.o)"
named "$scratch/drifted.map"
unwrapped "$scratch/notices.lf" >"$scratch/notices.lines"
# licence | source file named under it
while IFS='|' read -r licence source; do
  grep -qE "^   $licence: (.*, )?$source(,|\$)" "$scratch/notices.lines" ||
    fail "$source is not named under $licence"
  grep -qx -- "--- $licence ---" "$scratch/notices.lf" || fail "the text of $licence is not kept"
done <<'EOF'
BSD-3-Clause|mingw-w64-crt/stdio/strtok_r.c
Keith-Marshall|mingw-w64-crt/stdio/mingw_pformat.c
Lucent|mingw-w64-crt/stdio/mingw_pformat.c
EOF

what="a second program's link"
cp "$scratch/drifted.map" "$scratch/another-program.map"
if "$third_party" notices "$map" "$scratch/another-program.map" "$scratch/both"; then
  [ "$(head -n 1 "$scratch/both")" = "Third-party notices for $(basename "$map" .map).exe and another-program.exe"$'\r' ] ||
    fail "the heading does not name both programs: $(head -n 1 "$scratch/both")"
  tr -d '\r' <"$scratch/both" | unwrapped /dev/stdin | grep -qE "^   BSD-3-Clause: (.*, )?mingw-w64-crt/stdio/strtok_r\.c" ||
    fail "the member only the second program links is not named"
else
  fail "no notices"
fi

# A made-up copyright file that names a licence: the notices take its text,
# and stop, naming the package, file and licence, when it is not there.
what="a licence named without its text"
licence_of() {
  node --input-type=module -e '
    import fs from "node:fs";
    const [copyright, script] = process.argv.slice(1);
    const { dep5Licences, parseDep5 } = await import(script);
    const [licence] = dep5Licences(parseDep5(fs.readFileSync(copyright, "utf8")), "src/member.c", "made-up");
    process.stdout.write(licence.text);
  ' "$1" "$(realpath "$third_party")"
}
stanza='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: src/*
Copyright: 2026 A. Maker
License: BSD-3-clause'
printf '%s\n Redistribution and use are permitted.\n' "$stanza" >"$scratch/copyright"
[ "$(licence_of "$scratch/copyright")" = "Redistribution and use are permitted." ] ||
  fail "the text given in the stanza is not taken"
printf '%s\n\nLicense: BSD-3-clause\n Redistribution and use are permitted.\n' "$stanza" >"$scratch/copyright"
[ "$(licence_of "$scratch/copyright")" = "Redistribution and use are permitted." ] ||
  fail "the text given in a License paragraph is not taken"
printf '%s\n' "$stanza" >"$scratch/copyright"
if licence_of "$scratch/copyright" >/dev/null 2>"$scratch/said"; then
  fail "a licence without its text is taken"
fi
grep -q "made-up .*BSD-3-clause.*src/member\.c\|made-up .*src/member\.c.*BSD-3-clause" "$scratch/said" ||
  fail "the refusal does not name the file and the licence: $(cat "$scratch/said")"

[ "$failed" -eq 0 ] && echo "Every library member the link brings in is named, with its package and licence."
exit "$failed"
