# shellcheck shell=bash
# The signing password, for release.sh, package.sh and sign.sh, which source
# this first, before they start any process; each takes --password-fd N.
# Given in $RUSTDESK_ID_SIGN_PASSWORD, it is read once and the script starts
# itself again without that variable, the password on a pipe (--password-fd
# 3): the kernel keeps a process's environment as it was started, in
# /proc/PID/environ, whatever the shell unsets later, so only a new process
# is rid of it. From here it travels only through pipes, a fresh one for
# each command: never on a command line, in the environment or in a file.
# Nothing that expands it is traced (bash -x), and no process holding it
# may dump core.

if [ -n "${RUSTDESK_ID_SIGN_PASSWORD+1}" ]; then
  ulimit -c 0
  signing_options=$-
  { set +x; } 2>/dev/null
  signing_password=$RUSTDESK_ID_SIGN_PASSWORD
  unset RUSTDESK_ID_SIGN_PASSWORD
  # Its length in bytes, without a subshell: a process forked from this one
  # would hold the variable in its environment too.
  signing_locale=${LC_ALL-}
  signing_locale_set=${LC_ALL+1}
  LC_ALL=C
  signing_bytes=${#signing_password}
  if [ -n "$signing_locale_set" ]; then LC_ALL=$signing_locale; else unset LC_ALL; fi
  # A here-string as short as this one is a pipe (bash 5.1 and later); a
  # longer one would be a file, and openssl reads no more anyway.
  [ "$signing_bytes" -le 1023 ] || {
    echo "RUSTDESK_ID_SIGN_PASSWORD is longer than 1023 bytes, more than openssl reads." >&2
    exit 1
  }
  [[ $signing_options != *x* ]] || signing_options=-x
  [[ $signing_options == -x ]] || signing_options=
  exec bash $signing_options "$0" --password-line-fd 3 "$@" 3<<<"$signing_password"
fi

# --password-fd N: the password is on descriptor N instead, to its end (how
# these scripts hand it to each other). Closed once read, so that nothing
# started later inherits it.
read_password_fd() {
  { local -; set +x; } 2>/dev/null
  local fd=$1
  ulimit -c 0
  [[ $fd =~ ^[0-9]+$ ]] && { true <&"$fd"; } 2>/dev/null ||
    { echo "--password-fd $fd: no such open descriptor to read the password from." >&2; exit 2; }
  IFS= read -r -d '' signing_password <&"$fd" || true
  exec {fd}<&-
  signing_password_given=1
}

declare -g +x signing_password=
signing_password_given=
# The start again above: the here-string ends with a line feed of its own.
if [ "${1-}" = --password-line-fd ] && [ $# -ge 2 ]; then
  read_password_fd "$2"
  signing_options=$-
  { set +x; } 2>/dev/null
  signing_password=${signing_password%$'\n'}
  [[ $signing_options != *x* ]] || set -x
  shift 2
fi

# Writes the password to standard output, untraced.
print_password() {
  { local -; set +x; } 2>/dev/null
  printf '%s' "$signing_password"
}

# Runs COMMAND --password-fd 3 ARGS... with the password on descriptor 3, or
# COMMAND ARGS... when there is none (the command then says it is missing).
with_password() {
  if [ -n "$signing_password_given" ]; then
    "$1" --password-fd 3 "${@:2}" 3< <(print_password)
  else
    "$@"
  fi
}
