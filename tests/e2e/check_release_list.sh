#!/bin/bash
# The release list stands for ever: scripts/release-list.sh finds this
# checkout's list as committed, and, in a repository of its own, refuses
# each change or deletion of an entry that a later commit (or the work
# tree) makes, whether the checkout's check or release.sh's reads it,
# and accepts what leaves every entry as it was.
# Usage: check_release_list.sh SOURCE_DIR
set -uo pipefail
source=$(cd "$1" && pwd)
list=$source/scripts/release-list.sh
failed=0
cases=0
fail() { echo "$1"; failed=1; }

if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  [ "$(git -C "$source" rev-parse --show-toplevel)" = "$source" ]; then
  "$list" || fail "this checkout's release list is not as committed (above)"
else
  echo "skipped: $source is no git checkout, so this list has no history to check"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test \
  GIT_COMMITTER_EMAIL=test@example.org
hash() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
code='{01234567-89AB-5CDE-8F01-23456789ABCD}'
# entry VERSION MSI-SEED: a version's file as release.sh writes it.
entry() {
  "$list" render "$1" "$(git rev-parse HEAD)" "$(hash exe)" "$(hash recorder)" "$(hash "$2")" \
    "$(hash zip)" "$(hash bill)" "$code" >"releases/rustdesk-id-$1.sha256"
}

# The list as released: RELEASES.md as it is here, then 1.0.0's entry in a
# commit of its own.
base=$scratch/base
mkdir -p "$base/scripts" "$base/releases"
cp "$source/RELEASES.md" "$base/"
(
  cd "$base" && git init -q -b main && git add RELEASES.md && git commit -qm sources &&
    entry 1.0.0 msi && git add releases && git commit -qm "Release list: 1.0.0"
) || exit 1
withdrawn='| 0.6.0 | 92c4a2763de3e55646c3a8a51d96b1c3a887c40b | `a` | `b` | `c` | `d` | `e` | `f` |'

# case; what is done, in a clone of the list as released; what the
# checkout's check says; what release.sh's check says (ok, or a word of
# the refusal)
while IFS=';' read -r what change checkout release; do
  [ -n "$what" ] || continue
  tree=$scratch/case-$((++cases))
  git clone -q "$base" "$tree"
  mkdir "$tree/scripts"
  cp "$list" "$tree/scripts/"
  (cd "$tree" && eval "$change") >"$scratch/change.log" 2>&1 ||
    { cat "$scratch/change.log"; fail "$what: the change failed"; continue; }
  for check in checkout release; do
    expected=${!check}
    command=("$tree/scripts/release-list.sh")
    [ "$check" = checkout ] || command+=(main 1.0.0)
    if "${command[@]}" >"$scratch/log" 2>&1; then
      [ "$expected" = ok ] || fail "$what: the $check check accepts it"
    elif [ "$expected" = ok ]; then
      fail "$what: the $check check refuses it:"
      cat "$scratch/log"
    else
      grep -q "$expected" "$scratch/log" ||
        { fail "$what: the $check check does not say \"$expected\":"; cat "$scratch/log"; }
    fi
  done
done <<END
as released;true;ok;ok
a new version's entry;entry 1.1.0 msi && git add releases && git commit -qm list;ok;ok
RELEASES.md's text reworded;sed -i 's/for ever/forever/' RELEASES.md && git commit -qam text;ok;ok
a row of RELEASES.md changed;sed -i '/^| 0.3.0 /s/bd9473ae/00000000/' RELEASES.md && git commit -qam row;two ways;two ways
a row of RELEASES.md deleted;sed -i '/^| 0.3.0 /d' RELEASES.md && git commit -qam row;gone;gone
an entry's file changed;entry 1.0.0 another-msi && git commit -qam file;two ways;two ways
an entry's file deleted;git rm -q releases/rustdesk-id-1.0.0.sha256 && git commit -qm file;gone;gone
an entry's file deleted and put back as it was;git rm -q releases/* && git commit -qm out && git revert --no-edit HEAD;ok;ok
an entry's file renamed;git mv releases/rustdesk-id-1.0.0.sha256 releases/rustdesk-id-1.0.1.sha256 && git commit -qm file;gone;gone
a line added to an entry's file;echo '# signed' >>releases/rustdesk-id-1.0.0.sha256 && git commit -qam file;not as release.sh writes;not as release.sh writes
an entry's file changed in the work tree;entry 1.0.0 another-msi;two ways;two ways
an entry's file deleted in the work tree (a checkout older than its entry);rm releases/*;gone;ok
the version listed in RELEASES.md too, otherwise;sed -i '/^| 0.6.0 /a | 1.0.0 | $(git -C "$base" rev-parse HEAD) | - | - | - | - | - | - |' RELEASES.md && git commit -qam row;two ways;two ways
a withdrawn entry listed again;sed -i '/^| 0.6.0 /a $withdrawn' RELEASES.md && git commit -qam row;withdrawn;withdrawn
an entry on another branch alone;git checkout -qb other && entry 2.0.0 msi && git add releases && git commit -qm list && git checkout -q main;ok;gone from main
END

[ "$failed" -eq 0 ] && echo "the release list: every entry as committed; each change or deletion refused"
exit "$failed"
