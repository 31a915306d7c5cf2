#!/bin/bash
# The packages that the build record names (scripts/build-record-packages.sh)
# for the build here: each once, with the architecture whose file was used,
# and the libraries that write the MSI among them. Then the same on a
# made-up machine that also has the i386 copy of every package built for
# several architectures (as wine32 brings zlib1g:i386): a stand-in
# dpkg-query on PATH says that both copies own a shared file and answers for
# both when asked for a name alone. The record must not change.
# Usage: check_record.sh RECORD_SCRIPT BUILD_DIR
set -euo pipefail
record=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$what: $*"; failed=1; }

# The package that owns FILE's real path, which dpkg may know without /usr.
owner() {
  local real
  real=$(realpath "$1")
  dpkg-query -S "$real" 2>/dev/null || dpkg-query -S "${real#/usr}"
}

# The package lines: "name version architecture".
checked() {
  grep -v '^\(zip\|cmake\): ' "$1" >"$scratch/lines"
  [ -s "$scratch/lines" ] || fail "no package named"
  awk 'NF != 3 { print "not name, version and architecture: " $0 }' "$scratch/lines" >"$scratch/bad"
  cut -d' ' -f1 "$scratch/lines" | sort | uniq -d | sed 's/^/named twice: /' >>"$scratch/bad"
  [ ! -s "$scratch/bad" ] || fail "$(cat "$scratch/bad")"
  # The libraries that write the MSI, by the files wixl loads.
  # libmsi-1.0.so.0 on Debian 13.
  for library in 'libmsi(-1\.0)?\.so\.0' 'libgsf-1\.so\.114' 'libgcab-1\.0\.so\.0' 'libz\.so\.1'; do
    package=$(owner "$(ldd "$(command -v wixl)" | l="^$library\$" awk '$1 ~ ENVIRON["l"] { print $3 }')" | cut -d: -f1)
    grep -q "^$package [^ ]* $(dpkg-query -W -f='${Architecture}' "$package:$native") *\$" "$scratch/lines" ||
      fail "$package ($library) is not named with its architecture"
  done
}

native=$(dpkg --print-architecture)
what="this machine"
"$record" "$build" >"$scratch/here" || fail "no record"
checked "$scratch/here"

what="a machine with i386 copies too"
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<STANDIN
#!/bin/bash
# dpkg-query as if every package of several architectures had its i386
# copy installed too.
set -o pipefail
real=$(command -v dpkg-query)
case \$1 in
  -S)
    "\$real" "\$@" | sed 's/\([^ ,:]*\):$native/\1:i386, &/g'
    ;;
  -W)
    "\$real" "\$@"
    format=\$(printf '%s\n' "\$@" | sed -n 's/^-f=//p')
    for name in "\$@"; do
      case \$name in -*|*:*) continue ;; esac
      [ "\$("\$real" -W -f='\${Multi-Arch}' "\$name")" = same ] || continue
      "\$real" -W -f="\${format//'\${Architecture}'/i386}" "\$name:$native"
    done
    ;;
  *) exec "\$real" "\$@" ;;
esac
STANDIN
chmod +x "$scratch/bin/dpkg-query"
# The stand-in shows both copies.
PATH=$scratch/bin:$PATH owner "$(ldd "$(command -v wixl)" | awk '$1 == "libz.so.1" { print $3 }')" | grep -q ":i386, zlib1g:$native: " ||
  fail "the stand-in does not show zlib1g:i386"
if PATH=$scratch/bin:$PATH "$record" "$build" >"$scratch/there"; then
  checked "$scratch/there"
  diff "$scratch/here" "$scratch/there" >"$scratch/diff" || fail "the record changes: $(cat "$scratch/diff")"
else
  fail "no record"
fi

[ "$failed" -eq 0 ] && echo "The build record names each package once, with the architecture of the file used."
exit "$failed"
