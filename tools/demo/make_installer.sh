#!/usr/bin/env bash
# Packs the demo product into its native installer.
# Usage: make_installer.sh PRODUCT_PROGRAM VERSION OUT [--exit-status N] [--sleep SECONDS]
#                          [--filler-mib N]
#   --exit-status N  an installer that fails with status N before installing (tests)
#   --sleep SECONDS  an installer that takes that long (tests)
#   --filler-mib N   N MiB of incompressible product data (large downloads, benchmarks)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?usage: make_installer.sh PRODUCT_PROGRAM VERSION OUT [options]}
version=${2:?version missing}
out=${3:?output missing}
shift 3
exit_status=0 sleep_seconds=0 filler_mib=0
while [ $# -gt 0 ]; do
  case "$1" in
    --exit-status) exit_status=$2; shift 2 ;;
    --sleep) sleep_seconds=$2; shift 2 ;;
    --filler-mib) filler_mib=$2; shift 2 ;;
    *) echo "make_installer.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/product"
install -m 755 "$program" "$work/product/corvane-vantor"
printf 'Corvane Vantor %s\nStart it with ./corvane-vantor (add --console for a line instead of a window).\n' \
  "$version" >"$work/product/README.txt"
if [ "$filler_mib" -gt 0 ]; then
  mkdir -p "$work/product/data"
  head -c $((filler_mib * 1048576)) /dev/urandom >"$work/product/data/assets.bin"
fi
tar -cf - -C "$work/product" --owner=0 --group=0 . | gzip -1 >"$work/payload.tar.gz"

# Numbers are padded to a fixed width so the head's size does not depend on them.
pad() { printf '%-12s' "$1"; }
fill() {  # head bytes, payload bytes
  sed -e "s|@@HEAD_BYTES@@|$(pad "$1")|" -e "s|@@PAYLOAD_BYTES@@|$(pad "$2")|" \
      -e "s|@@VERSION@@|$(pad "$version")|" -e "s|@@EXIT_STATUS@@|$(pad "$exit_status")|" \
      -e "s|@@SLEEP@@|$(pad "$sleep_seconds")|" "$here/installer_head.sh"
}
payload_bytes=$(stat -c %s "$work/payload.tar.gz")
head_bytes=$(fill 0 0 | wc -c)
{ fill "$head_bytes" "$payload_bytes"; cat "$work/payload.tar.gz"; } >"$out.part"
chmod 755 "$out.part"
mv "$out.part" "$out"
