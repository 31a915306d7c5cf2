#!/bin/bash
# The release list: what each released version is, for ever. Up to 0.6.0,
# the rows of RELEASES.md's tables, which the release.sh of those versions
# reads; from 0.7.0, one file a version, releases/rustdesk-id-VERSION.sha256,
# which release.sh writes once (render, below) and nothing edits afterwards.
# An entry, once in a commit, stands: no later commit may change or delete
# it, nor list its version otherwise. Git's history keeps every entry ever
# committed, so this reads all of it, not only today's list: a version whose
# entry was deleted is still made from its commit alone, with its bytes.
# Two entries were withdrawn before that rule (below): each is no release,
# listed again nowhere, and its bytes must never be made again.
#
# Usage:
#   scripts/release-list.sh
#       Checks this checkout's list: every entry in HEAD's history is in the
#       work tree as it was, and no version is listed two ways.
#   scripts/release-list.sh MAIN VERSION
#       For release.sh: checks the entries of every branch's and tag's
#       history, and the work tree's, against each other and against the
#       tree of MAIN (the main branch), which must hold every committed one;
#       then prints VERSION's entry, if it has one, as "COMMIT EXE RECORDER
#       MSI ZIP BILL PRODUCT-CODE" (EXE and RECORDER unsigned; "-" for a
#       file that version did not publish, "*" for a column its table lacks).
#   scripts/release-list.sh render VERSION COMMIT EXE RECORDER MSI ZIP BILL PRODUCT-CODE
#       Prints a new version's file.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

# Version and commit of each withdrawn entry: 0.5.0's first, withdrawn
# before it was published (its MSI's task rollback actions ran at once);
# 0.6.0's first (MSI c934769f..., ZIP ce9c5e78..., product code
# {984FADCB-...}), replaced when its documents and scripts changed after it
# was made. The entries from f70e2a7 and e33e3f7 are 0.5.0 and 0.6.0.
withdrawn="0.5.0 88db5c40c1161dce80acde2f1d3e60a2a65904c3
0.6.0 92c4a2763de3e55646c3a8a51d96b1c3a887c40b"

# The file of a version's entry: sha256sum's lines, so that an administrator
# checks the downloads (and the .exes in the unpacked ZIP) with one command,
# after a comment that names the commit and the MSI's product code.
render() {
  local version=$1 commit=$2 exe=$3 recorder=$4 msi=$5 zip=$6 bill=$7 code=$8
  local folder=rustdesk-id-$version-win64
  printf '# rustdesk-id %s, released from commit %s; MSI product code %s.\n' "$version" "$commit" "$code"
  printf '# In the folder of the downloads and the unpacked ZIP: sha256sum -c --ignore-missing rustdesk-id-%s.sha256\n' \
    "$version"
  printf '%s  %s\n' "$msi" "rustdesk-id-$version-x64.msi" "$zip" "$folder.zip" \
    "$bill" "rustdesk-id-$version.cdx.json" "$exe" "$folder/rustdesk-id.exe" \
    "$recorder" "$folder/rustdesk-id-record.exe"
}
if [ "${1-}" = render ]; then
  [ $# -eq 9 ] || { echo "usage: $0 render VERSION COMMIT EXE RECORDER MSI ZIP BILL PRODUCT-CODE" >&2; exit 2; }
  shift
  render "$@"
  exit
fi

# entries PATH WHERE <TEXT: the entries the list file PATH holds, one a line,
# "VERSION COMMIT EXE RECORDER MSI ZIP BILL PRODUCT-CODE<TAB>WHERE".
entries() {
  local path=$1 where=$2 text version fields
  case $path in
    RELEASES.md)
      # Each table's columns are named by its header (the tables of 0.5.0's
      # shape have no recorder's column), and so are those of a row below
      # it, outside any table, which the release.sh of 0.5.0 and 0.6.0 read
      # as a row all the same.
      tr -d '\r`' | awk -v where="$where" '
        function clean(text) { gsub(/^[ \t]+|[ \t]+$/, "", text); return text == "" ? "?" : text }
        !/^\|/ { next }
        /^\|[-|: ]+\|[ \t]*$/ {
          table = 1
          split("", column)
          for (i = 2; i < count; i++) column[clean(cell[i])] = i
          next
        }
        {
          count = split($0, cell, "|")
          if (!table || clean(cell[2]) !~ /^[0-9]+(\.[0-9]+)+$/) next
          line = clean(cell[2])
          n = split("Commit|rustdesk-id.exe|rustdesk-id-record.exe|MSI|ZIP|Bill of materials|MSI product code", name, "|")
          for (i = 1; i <= n; i++) line = line " " (name[i] in column ? clean(cell[column[name[i]]]) : "*")
          print line "\t" where
        }'
      ;;
    releases/rustdesk-id-*.sha256)
      version=${path#releases/rustdesk-id-}
      version=${version%.sha256}
      text=$(cat; echo .)
      text=${text%.}
      # What release.sh writes, and nothing else: render of what it names.
      fields=$(printf '%s' "$text" | sed -n \
        -e '1s/^# rustdesk-id [^ ]*, released from commit \([0-9a-f]\{40\}\); MSI product code \({[0-9A-F-]\{36\}}\)\.$/commit \1\ncode \2/p' \
        -e 's/^\([0-9a-f]\{64\}\)  .*\(-x64\.msi\|\.zip\|\.cdx\.json\|\/rustdesk-id\.exe\|-record\.exe\)$/\2 \1/p' |
        awk '{ value[$1] = $2 } END { print value["commit"], value["/rustdesk-id.exe"], value["-record.exe"],
          value["-x64.msi"], value[".zip"], value[".cdx.json"], value["code"] }')
      # shellcheck disable=SC2086 # the fields are words
      if [ "$(render "$version" $fields 2>/dev/null)"$'\n' != "$text" ]; then
        echo "$version !"$'\t'"$where"
      else
        echo "$version $fields"$'\t'"$where"
      fi
      ;;
  esac
}

# The entries of each version of the list files in the history of REV...,
# "H", each where it was first committed.
history_entries() {
  local blob path commit
  git log "$@" --full-history -m --root --no-renames --format='commit %H' --raw --no-abbrev \
    -- RELEASES.md releases/ |
    awk '$1 == "commit" { commit = $2; next }
      /^:/ { split($0, part, "\t"); split(part[1], field, " ")
        if (field[4] !~ /^0+$/) print field[4], part[2], commit }' |
    tac | awk '!seen[$1 " " $2]++' |
    while read -r blob path commit; do
      git cat-file blob "$blob" | entries "$path" "$path at ${commit:0:7}" | sed 's/^/H\t/'
    done
}
# The entries of the list files in the tree of REV, as SET, or in the work
# tree (no REV).
tree_entries() {
  local set=$1 rev=${2-} path
  if [ -n "$rev" ]; then
    git ls-tree -r --name-only "$rev" -- RELEASES.md releases/ | while read -r path; do
      git cat-file blob "$rev:$path" | entries "$path" "$path on $rev" | sed "s/^/$set\t/"
    done
  else
    for path in RELEASES.md releases/*; do
      [ ! -f "$path" ] || entries "$path" "$path in the work tree" <"$path" | sed "s/^/$set\t/"
    done
  fi
}

# Judges "SET<TAB>ENTRY<TAB>WHERE" lines: H committed, T the tree that must
# hold every committed entry, W another tree. Prints VERSION's entry.
judge() {
  awk -F '\t' -v withdrawn="$withdrawn" -v version="$1" -v tip="$2" '
    BEGIN {
      n = split(withdrawn, line, "\n")
      for (i = 1; i <= n; i++) { split(line[i], w, " "); gone[w[1] " " w[2]] = 1 }
    }
    function agree(a, b,   x, y, i) {
      split(a, x, " "); split(b, y, " ")
      for (i = 2; i <= 8; i++) if (x[i] != y[i] && x[i] != "*" && y[i] != "*") return 0
      return 1
    }
    {
      split($2, field, " ")
      v = field[1]
      if (field[2] == "!") { print $3 ": not as release.sh writes a version'"'"'s entry." > "/dev/stderr"; bad = 1; next }
      if ((field[1] " " field[2]) in gone) {
        if ($1 != "H") { print $3 ": " v " from " field[2] " was withdrawn: it is no release, never to be listed or made again." > "/dev/stderr"; bad = 1 }
        next
      }
      if ($1 == "H") committed[v] = $3
      if ($1 == "T") held[v] = 1
      if (($2 in where)) next
      where[$2] = $3
      count[v]++
      entry[v, count[v]] = $2
    }
    END {
      for (v in count) for (i = 2; i <= count[v]; i++) for (j = 1; j < i; j++)
        if (!agree(entry[v, i], entry[v, j])) {
          print v " is listed two ways: an entry, once committed, stands for ever; put back the first:" > "/dev/stderr"
          print "  " where[entry[v, j]] ": " entry[v, j] > "/dev/stderr"
          print "  " where[entry[v, i]] ": " entry[v, i] > "/dev/stderr"
          bad = 1
        }
      for (v in committed) if (!(v in held)) {
        print v "'"'"'s entry (" committed[v] ") is gone from " tip ": an entry, once committed, stands for ever; put it back as it was." > "/dev/stderr"
        bad = 1
      }
      if (bad) exit 1
      # One line, each column from the entry that has it.
      if (version in count) {
        split(entry[version, 1], merged, " ")
        for (i = 2; i <= count[version]; i++) {
          split(entry[version, i], other, " ")
          for (k = 2; k <= 8; k++) if (merged[k] == "*") merged[k] = other[k]
        }
        print merged[2], merged[3], merged[4], merged[5], merged[6], merged[7], merged[8]
      }
    }'
}

case $# in
  0)
    { history_entries HEAD; tree_entries T; } | judge "" "the work tree"
    ;;
  2)
    { history_entries HEAD --branches --tags --remotes; tree_entries T "$1"; tree_entries W; } | judge "$2" "$1"
    ;;
  *)
    echo "usage: $0 [MAIN VERSION]" >&2
    exit 2
    ;;
esac
