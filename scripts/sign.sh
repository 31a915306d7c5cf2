#!/bin/bash
# Signs files in place with Authenticode (SHA-256), with the certificate and
# key in a PKCS#12 file: an .exe or an .msi. --timestamp adds an RFC 3161
# time stamp, so that the signature stays valid after the certificate expires.
# With --subject, only opens the PKCS#12 file and prints its certificate's
# subject: a check of the file and the password before a long build.
# Usage: scripts/sign.sh [--timestamp URL] FILE.p12 FILE...
#        scripts/sign.sh --subject FILE.p12
# The password comes from $RUSTDESK_ID_SIGN_PASSWORD (or, with
# --password-fd N, from descriptor N), read once and taken out of the
# environment (scripts/signing-password.sh). openssl and osslsigncode get it
# on pipes of their own, never on a command line, where `ps` would show it.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/signing-password.sh
source "$here/signing-password.sh"
usage="usage: $0 [--password-fd N] [--timestamp URL] FILE.p12 FILE...
       $0 [--password-fd N] --subject FILE.p12"
timestamp=()
subject_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --password-fd)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      read_password_fd "$2"
      shift 2
      ;;
    --timestamp)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      timestamp=(-ts "$2")
      shift 2
      ;;
    --subject) subject_only=1; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ "$subject_only" -eq 1 ]; then
  [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
else
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
fi
p12=$1
shift

[ -n "$signing_password_given" ] || {
  echo "RUSTDESK_ID_SIGN_PASSWORD is not set: give the password of $p12 to this command" \
    "alone (read -rs pass; RUSTDESK_ID_SIGN_PASSWORD=\$pass scripts/release.sh ...)." >&2
  exit 1
}
# openssl reads a password from a descriptor up to its first line feed, 1023
# bytes at most; osslsigncode drops every line feed and carriage return at
# its end, a byte order mark (U+FEFF) at its start, and signs with no empty
# one. Such passwords are refused, so that both tools take the same bytes:
# else the check before the build could pass a password that the signing
# after it refuses.
case $signing_password in
  "")
    echo "RUSTDESK_ID_SIGN_PASSWORD is empty: signing takes a .p12 with a password;" \
      "export it again with one." >&2
    exit 1
    ;;
  *$'\n'* | *$'\r'*)
    echo "RUSTDESK_ID_SIGN_PASSWORD holds a line feed or a carriage return (perhaps at its end," \
      "from a file read whole): openssl and osslsigncode would not take the same password. Set it" \
      "without; if the password of $p12 itself holds one, export the .p12 again with another." >&2
    exit 1
    ;;
  $'\xef\xbb\xbf'*)
    echo "RUSTDESK_ID_SIGN_PASSWORD begins with a byte order mark (U+FEFF, perhaps from a file" \
      "saved by Notepad): osslsigncode would drop it and openssl would not. Set it without; if the" \
      "password of $p12 itself begins with one, export the .p12 again with another." >&2
    exit 1
    ;;
esac
[ "$(LC_ALL=C; echo "${#signing_password}")" -le 1023 ] || {
  echo "RUSTDESK_ID_SIGN_PASSWORD is longer than 1023 bytes, more than openssl reads." >&2
  exit 1
}
[ -f "$p12" ] && [ -r "$p12" ] || { echo "cannot read $p12." >&2; exit 1; }
for file in "$@"; do
  [ -f "$file" ] && [ -r "$file" ] && [ -w "$file" ] ||
    { echo "cannot read and write $file, the file to sign." >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rustdesk-id-sign.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The leaf certificate, the one with the key. PKCS#12 files exported by
# older Windows use ciphers OpenSSL 3 keeps in its legacy provider.
opened=0
for legacy in "" -legacy; do
  if openssl pkcs12 $legacy -in "$p12" -passin fd:3 -nokeys -clcerts -out "$scratch/leaf.pem" \
      2>"$scratch/errors" 3< <(print_password); then
    opened=1
    break
  fi
done
if [ "$opened" -eq 0 ]; then
  if grep -q "Mac verify error" "$scratch/errors"; then
    echo "wrong password for $p12 (the one in RUSTDESK_ID_SIGN_PASSWORD)." >&2
  else
    echo "$p12 is no PKCS#12 file that OpenSSL can read." >&2
  fi
  exit 1
fi
subject=$(openssl x509 -in "$scratch/leaf.pem" -noout -subject -nameopt RFC2253 2>/dev/null) ||
  { echo "$p12 holds no certificate with its key." >&2; exit 1; }
subject=${subject#subject=}
if [ "$subject_only" -eq 1 ]; then
  echo "$subject"
  exit 0
fi

mkdir "$scratch/signed"
for file in "$@"; do
  signed=$scratch/signed/$(basename "$file")
  # osslsigncode's own messages name no password; they are kept for when it
  # fails, since it prints "Succeeded" and its settings otherwise.
  if ! osslsigncode sign -pkcs12 "$p12" -readpass <(print_password) \
      -h sha256 -n rustdesk-id "${timestamp[@]}" -in "$file" -out "$signed" \
      >"$scratch/log" 2>&1; then
    cat "$scratch/log" >&2
    echo "osslsigncode could not sign $file; it is left as it was." >&2
    exit 1
  fi
  # cat keeps the file's own mode and owner.
  cat "$signed" >"$file"
  rm -f "$signed"
  echo "signed $file (by $subject)"
done
