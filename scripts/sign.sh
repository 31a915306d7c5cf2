#!/bin/bash
# Signs files in place with Authenticode (SHA-256), with the certificate and
# key in a PKCS#12 file: an .exe or an .msi. --timestamp adds an RFC 3161
# time stamp, so that the signature stays valid after the certificate expires.
# With --subject, only opens the PKCS#12 file and prints its certificate's
# subject: a check of the file and the password before a long build.
# Usage: scripts/sign.sh [--timestamp URL] FILE.p12 FILE...
#        scripts/sign.sh --subject FILE.p12
# The password comes from $RUSTDESK_ID_SIGN_PASSWORD and nowhere else. It
# never goes on a command line, where `ps` would show it: osslsigncode reads
# it from a pipe, openssl from the environment.
set -euo pipefail
usage="usage: $0 [--timestamp URL] FILE.p12 FILE... | $0 --subject FILE.p12"
timestamp=()
subject_only=0
while [ $# -gt 0 ]; do
  case $1 in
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

[ -n "${RUSTDESK_ID_SIGN_PASSWORD+set}" ] || {
  echo "RUSTDESK_ID_SIGN_PASSWORD is not set: put the password of $p12 there" \
    "(read -rs RUSTDESK_ID_SIGN_PASSWORD; export RUSTDESK_ID_SIGN_PASSWORD)." >&2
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
  if openssl pkcs12 $legacy -in "$p12" -passin env:RUSTDESK_ID_SIGN_PASSWORD -nokeys -clcerts \
      -out "$scratch/leaf.pem" 2>"$scratch/errors"; then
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
  if ! osslsigncode sign -pkcs12 "$p12" -readpass <(printf '%s' "$RUSTDESK_ID_SIGN_PASSWORD") \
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
