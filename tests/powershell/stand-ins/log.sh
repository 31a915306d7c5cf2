# Sourced by the stand-ins: one line in $STANDIN_LOG for each call, the
# program's name and its arguments, each after a tab.
log() {
  { printf '%s' "$1"; shift; for argument in "$@"; do printf '\t%s' "$argument"; done; echo; } >>"$STANDIN_LOG"
}
