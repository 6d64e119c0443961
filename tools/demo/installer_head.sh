#!/bin/sh
# Corvane Vantor setup (demo vendor). A self-extracting native installer that accepts the
# switches the web installer passes: /VERYSILENT /SP- /NORESTART /DIR="folder" /LANG=code
# /LOG="file" /sptrack id. The product archive follows this script; a code signature may
# follow the archive.
HEAD_BYTES=@@HEAD_BYTES@@
PAYLOAD_BYTES=@@PAYLOAD_BYTES@@
PRODUCT_VERSION=@@VERSION@@
EXIT_STATUS=@@EXIT_STATUS@@
SECONDS_BEFORE_EXIT=@@SLEEP@@

dir="" lang="en" log="" track="null" silent=0 expect_track=0
# Values may arrive with the quotes and the trailing separator of the command line.
clean() { printf '%s' "$1" | sed -e 's/^"//' -e 's/"$//' -e 's/[\\/]*$//'; }
for arg in "$@"; do
  if [ "$expect_track" = 1 ]; then track=$arg; expect_track=0; continue; fi
  case "$arg" in
    /[Vv][Ee][Rr][Yy][Ss][Ii][Ll][Ee][Nn][Tt]|/[Ss][Ii][Ll][Ee][Nn][Tt]) silent=1 ;;
    /[Ss][Pp]-|/[Nn][Oo][Rr][Ee][Ss][Tt][Aa][Rr][Tt]) ;;
    /[Dd][Ii][Rr]=*) dir=$(clean "${arg#*=}") ;;
    /[Ll][Aa][Nn][Gg]=*) lang=$(clean "${arg#*=}") ;;
    /[Ll][Oo][Gg]=*) log=$(clean "${arg#*=}") ;;
    /[Ss][Pp][Tt][Rr][Aa][Cc][Kk]) expect_track=1 ;;
    *) unknown="${unknown:-}${unknown:+ }$arg" ;;
  esac
done

say() {
  line="$(date '+%Y-%m-%d %H:%M:%S')   $*"
  if [ -n "$log" ]; then printf '%s\n' "$line" >>"$log"; fi
  if [ "$silent" = 0 ]; then printf '%s\n' "$*"; fi
}
[ -n "$log" ] && : >"$log" 2>/dev/null || log=""
say "Setup version: Corvane Vantor setup $PRODUCT_VERSION (demo)"
say "Original Setup EXE filename: $0"
say "Dest dir: ${dir:-<none>}"
say "Language: $lang"
say "Tracking id: $track"
[ -n "${unknown:-}" ] && say "Ignored switches: $unknown"

if [ -z "$dir" ]; then
  say "No destination folder (/DIR=) given."
  exit 2
fi
[ "$SECONDS_BEFORE_EXIT" -gt 0 ] && sleep "$SECONDS_BEFORE_EXIT"
if [ "$EXIT_STATUS" != 0 ]; then
  say "Setup failed with exit status $EXIT_STATUS."
  exit "$EXIT_STATUS"
fi

if ! mkdir -p "$dir"; then
  say "Cannot create the destination folder."
  exit 3
fi
say "Extracting the product"
if ! tail -c +$((HEAD_BYTES + 1)) "$0" | head -c "$PAYLOAD_BYTES" | tar -xzf - -C "$dir"; then
  say "The product archive is damaged."
  exit 4
fi
{
  echo "[Corvane Vantor]"
  echo "version=$PRODUCT_VERSION"
  echo "language=$lang"
  echo "tracking=$track"
} >"$dir/install.ini"
say "Installation process succeeded."
exit 0
