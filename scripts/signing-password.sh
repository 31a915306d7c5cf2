# shellcheck shell=bash
# The signing password, for release.sh, package.sh and sign.sh, which source
# this before they start any process. It is read once, from
# $RUSTDESK_ID_SIGN_PASSWORD, and taken out of the environment: otherwise
# every process started from here on (apt-get as root, cmake, the compilers,
# wixl, openssl, osslsigncode) would carry it, readable in
# /proc/PID/environ. From here it travels only through pipes, a fresh one
# for each command: never on a command line, in the environment or in a file.

# Not exported, even when the caller's environment has a variable of this
# name.
declare -g +x signing_password=${RUSTDESK_ID_SIGN_PASSWORD-}
signing_password_given=${RUSTDESK_ID_SIGN_PASSWORD+1}
unset RUSTDESK_ID_SIGN_PASSWORD

# --password-fd N: the password is on descriptor N instead, to its end (how
# these scripts hand it to each other). Closed once read, so that nothing
# started later inherits it.
read_password_fd() {
  local fd=$1
  [[ $fd =~ ^[0-9]+$ ]] && { true <&"$fd"; } 2>/dev/null ||
    { echo "--password-fd $fd: no such open descriptor to read the password from." >&2; exit 2; }
  IFS= read -r -d '' signing_password <&"$fd" || true
  exec {fd}<&-
  signing_password_given=1
}

# Runs COMMAND --password-fd 3 ARGS... with the password on descriptor 3, or
# COMMAND ARGS... when there is none (the command then says it is missing).
with_password() {
  if [ -n "$signing_password_given" ]; then
    "$1" --password-fd 3 "${@:2}" 3< <(printf '%s' "$signing_password")
  else
    "$@"
  fi
}
