#!/bin/sh
# Installs WHAT, the npm packages a test named TEST needs, with `npm ci`
# from SOURCE_DIR's package-lock.json into PACKAGES (npm-packages.cmake).
# When npm cannot (no registry, a proxy whose certificate is not trusted),
# says so in one line, which it also leaves in NOTE for the test to fail
# with (unless-npm-failed.sh), and exits 0: every other target still builds
# and every other test still runs. npm's own output goes to LOG. Nothing is
# marked installed after a failure, so the next build tries again.
# Usage: npm-ci.sh NPM SOURCE_DIR PACKAGES CACHE LOG NOTE WHAT TEST
set -eu
npm=$1
source_dir=$2
packages=$3
cache=$4
log=$5
note=$6
what=$7
test=$8

rm -f "$note" "$packages/installed"
mkdir -p "$packages"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$packages/"

# Some builds of Node trust only the certificate authorities built into them;
# npm then fails where the traffic is signed by an authority the system
# trusts (a company proxy, say). Hand it the system's list, unless the caller
# named an authority of their own.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi

# One retry, and no request waiting longer than a minute: without a network
# npm's own defaults take minutes to give up.
if "$npm" ci --prefix "$packages" --cache "$cache" --ignore-scripts --no-audit --no-fund \
  --no-update-notifier --loglevel=error --fetch-retries=1 --fetch-timeout=60000 \
  >"$log" 2>&1; then
  touch "$packages/installed"
  exit 0
fi

# With the build's cache, or npm writes its log and update check under HOME.
registry=$("$npm" config get registry --cache "$cache" --no-update-notifier 2>/dev/null) || registry=
# npm names the cause in a line "npm error code ECONNREFUSED" (older npm:
# "npm ERR! code ...").
code=$(sed -n -E 's/^npm (error|ERR!) code ([^ ]+)$/\2/p' "$log" | head -n 1)
where=$registry
[ -n "$code" ] && where="${where:+$where, }$code"
line="Could not fetch $what from the npm registry${where:+ ($where)}: check the network or proxy, or set NODE_EXTRA_CA_CERTS to your proxy's authority; the $test test fails, every other test still runs. npm's output: $log"
echo "$line" >"$note"
echo "$line"
