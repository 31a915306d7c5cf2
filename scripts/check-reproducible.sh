#!/bin/bash
# Makes the release twice as a test build (scripts/release.sh --snapshot:
# the release's build, but for the version information and the MSI's
# product name, which say "test build" and the commit, whatever the README
# and the release list say), in two copies of the sources with different
# paths, and checks that both .exes and every file in dist/ (MSI, ZIP,
# bill of materials and their .sha256) are byte-identical: no time stamp,
# build path, owner, local time or random code may end up inside. The second
# build runs with a hostile caller's environment: another time zone and
# umask, a locale, SOURCE_DATE_EPOCH, compiler and linker flags, CMake's,
# make's, zip's, gzip's and libfaketime's own variables, LD_PRELOAD,
# BASH_ENV, a HOME and TMPDIR of its own; release.sh must keep every one of
# them from what it runs. In a git checkout the copies are clones of the
# commit (HEAD). In an unpacked source archive (no .git) they are copies of
# its files, and the MSI's and the ZIP's times are a fixed date.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ -e .git ]; then
  scripts/install-deps.sh git
  commit=$(git rev-parse HEAD)
  what="commit ${commit:0:7}"
else
  scripts/install-deps.sh
  what="the files in $PWD (no .git, so no commit)"
fi

# What the tools would read from a caller's environment, each set to
# change the bytes or break the build.
mkdir "$scratch/home" "$scratch/tmp"
printf 'set(CMAKE_CXX_FLAGS_INIT -O0)\n' >"$scratch/toolchain.cmake"
printf 'umask 000; export SOURCE_DATE_EPOCH=1 CXXFLAGS=-O1\n' >"$scratch/bash-env"
hostile=(TZ=Pacific/Chatham LANG=tr_TR.UTF-8 LC_ALL=POSIX LANGUAGE=tr SOURCE_DATE_EPOCH=86400
  CFLAGS=-O0 CXXFLAGS="-O0 -g" CPPFLAGS=-DNDEBUG=0 LDFLAGS=-Wl,--insert-timestamp RCFLAGS=-DX
  MAKEFLAGS="-e CXX_FLAGS=-O0" CMAKE_GENERATOR=Ninja CMAKE_BUILD_TYPE=Debug
  CMAKE_TOOLCHAIN_FILE="$scratch/toolchain.cmake" CMAKE_CXX_COMPILER_LAUNCHER=false
  ZIPOPT="-n .md:.txt" ZIP=-0 GZIP=-1 FAKETIME="@2001-02-03 04:05:06" BASH_ENV="$scratch/bash-env"
  NODE_OPTIONS=--max-old-space-size=16 HOME="$scratch/home"
  TMPDIR="$scratch/tmp")
faketime=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n 1) || true
[ -z "$faketime" ] || hostile+=(LD_PRELOAD="$faketime")

for copy in one another-copy; do
  if [ -e .git ]; then
    git clone -q --no-checkout . "$scratch/$copy"
    git -C "$scratch/$copy" checkout -q --detach "$commit"
  else
    mkdir "$scratch/$copy"
    tar -c --exclude=./build --exclude=./dist . | tar -x -C "$scratch/$copy"
  fi
  environment=(TZ=UTC)
  mask=022
  [ "$copy" = one ] || { environment=("${hostile[@]}"); mask=077; }
  if ! (cd "$scratch/$copy" && umask "$mask" && env "${environment[@]}" scripts/release.sh --snapshot \
      >"$scratch/$copy.log" 2>&1); then
    cat "$scratch/$copy.log"
    echo "The release build in $scratch/$copy failed."
    exit 1
  fi
done

differ=0
diff <(cd "$scratch/one/dist" && ls) <(cd "$scratch/another-copy/dist" && ls) || differ=1
for file in build/release/rustdesk-id.exe build/release/rustdesk-id-record.exe \
  $(cd "$scratch/one" && ls dist/*); do
  cmp "$scratch/one/$file" "$scratch/another-copy/$file" || differ=1
  echo "$(basename "$file"): $(stat -c %s "$scratch/one/$file") bytes," \
    "SHA-256 $(sha256sum "$scratch/one/$file" | cut -d' ' -f1)"
done
if [ "$differ" -ne 0 ]; then
  echo "Two builds of $what differ."
  exit 1
fi
echo "Two builds of $what are byte-identical."
