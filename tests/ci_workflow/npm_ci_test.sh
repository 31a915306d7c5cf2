#!/bin/sh
# What the build and the ci_workflow test do when npm cannot fetch the
# validator, and when it can, with a stand-in for npm: the build goes on with
# one line, the test fails with that line, and a later success clears it.
# Usage: npm_ci_test.sh CMAKE_DIR SOURCE_DIR SCRATCH
set -eu
fetch=$1/npm-ci.sh
check=$1/unless-npm-failed.sh
source_dir=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# The stand-in prints what $FAKE_NPM_OUTPUT holds and exits with
# $FAKE_NPM_STATUS; it answers `config get registry` and records the
# authority list npm would have been given.
npm=$scratch/npm
cat >"$npm" <<'STAND_IN'
#!/bin/sh
if [ "$1" = config ]; then
  echo "$*" >"$FAKE_NPM_RECORD.config"
  echo https://registry.example/
  exit 0
fi
echo "${NODE_EXTRA_CA_CERTS:-}" >"$FAKE_NPM_RECORD"
printf '%b' "$FAKE_NPM_OUTPUT"
exit "$FAKE_NPM_STATUS"
STAND_IN
chmod +x "$npm"
export FAKE_NPM_RECORD="$scratch/authorities"

failures=0
fail() {
  echo "$what: $*"
  failures=$((failures + 1))
}

packages=$scratch/packages
note=$scratch/note
# Runs the fetch with the stand-in exiting with $1 after printing $2, in the
# environment given after them.
run() {
  status=$1
  output=$2
  shift 2
  env FAKE_NPM_STATUS="$status" FAKE_NPM_OUTPUT="$output" "$@" "$fetch" "$npm" "$source_dir" "$packages" "$scratch/cache" "$scratch/log" "$note" \
    "the workflow validator @action-validator/core" ci_workflow >"$scratch/said" 2>&1 ||
    fail "the build stops (status $?)"
}

# case | npm's output | the cause the line must name
while IFS='|' read -r what output cause; do
  run 1 "$output"
  said=$(cat "$scratch/said")
  [ "$(wc -l <"$scratch/said")" -eq 1 ] || fail "says more than one line: $said"
  for word in "Could not fetch" @action-validator/core https://registry.example/ "$cause" \
    NODE_EXTRA_CA_CERTS "$scratch/log"; do
    case $said in *"$word"*) ;; *) fail "the line does not name $word: $said" ;; esac
  done
  [ ! -e "$packages/installed" ] || fail "marked installed"
  [ "$(cat "$note" 2>/dev/null)" = "$said" ] || fail "left no note of the line for the test"
  if test_said=$("$check" "$note" true); then fail "the ci_workflow test passes"; fi
  [ "$test_said" = "$said" ] || fail "the ci_workflow test says: $test_said"
  # npm writes its log and update check under HOME unless told otherwise.
  grep -q -e "--cache $scratch/cache " "$FAKE_NPM_RECORD.config" &&
    grep -q -e --no-update-notifier "$FAKE_NPM_RECORD.config" ||
    fail "asks npm for the registry outside the build's cache: $(cat "$FAKE_NPM_RECORD.config")"
done <<'CASES'
no registry|npm error code ECONNREFUSED\nnpm error syscall connect\n|ECONNREFUSED
a proxy's authority not trusted|npm error code SELF_SIGNED_CERT_IN_CHAIN\n|SELF_SIGNED_CERT_IN_CHAIN
an older npm|npm ERR! code ENOTFOUND\n|ENOTFOUND
no cause given|npm error something else\n|
CASES

what="fetched after a failure"
run 0 ""
[ -e "$packages/installed" ] || fail "not marked installed"
[ ! -e "$note" ] || fail "the note of the failure is left"
[ ! -s "$scratch/said" ] || fail "says: $(cat "$scratch/said")"
"$check" "$note" true || fail "the check does not run"
if "$check" "$note" false; then fail "the check's failure is lost"; fi

what="a caller's authority"
run 0 "" NODE_EXTRA_CA_CERTS="$scratch/proxy.crt"
[ "$(cat "$FAKE_NPM_RECORD")" = "$scratch/proxy.crt" ] ||
  fail "npm is given $(cat "$FAKE_NPM_RECORD")"

what="another package for another test"
env FAKE_NPM_STATUS=1 FAKE_NPM_OUTPUT="npm error code ECONNREFUSED\n" "$fetch" "$npm" "$source_dir" "$packages" \
  "$scratch/cache" "$scratch/log" "$note" "the library @example/lib" lib_test >"$scratch/said" 2>&1 || fail "the build stops"
case $(cat "$scratch/said") in
  *"Could not fetch the library @example/lib from "*"; the lib_test test fails,"*) ;;
  *) fail "the line does not name them: $(cat "$scratch/said")" ;;
esac

[ "$failures" -eq 0 ]
