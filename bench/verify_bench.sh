#!/usr/bin/env bash
# Signature check throughput: webinstaller-verify on a signed file of SIZE MiB (a native
# installer with an appended signature, and a PE image with Authenticode) against hashing
# the same file once with sha256sum. Files are hot in the page cache; each figure is the
# median of RUNS runs. Target: verify <= ~1.3x sha256sum, memory independent of size.
#
#   bench/verify_bench.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
set -euo pipefail
BUILD=${1:-build}
SIZE=${2:-200}
RUNS=${3:-5}
BIN=$(cd "$BUILD/bin" && pwd)
for tool in webinstaller-verify webinstaller-sign; do
  [ -x "$BIN/$tool" ] || { echo "missing $BIN/$tool (build it first)" >&2; exit 1; }
done
command -v osslsigncode >/dev/null || { echo "osslsigncode is needed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Test PKI: a root and a code-signing leaf.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key \
  -out root.pem -days 2 -subj /CN=BenchRoot \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr \
  -subj /CN=BenchVendor 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -days 1 \
  -extfile leaf.ext -out leaf.pem 2>/dev/null
export WEBINSTALLER_CODESIGN_CA_FILE=$WORK/root.pem

# Payloads: random bytes as a native installer, and as the one section of a PE image.
head -c "$((SIZE << 20))" /dev/urandom > payload.bin
"$BIN/webinstaller-sign" --key leaf.key --cert leaf.pem payload.bin native.run >/dev/null
python3 - "$SIZE" <<'PY'
import struct, sys
size = int(sys.argv[1]) << 20
headers = 0x200
opt = bytearray(224)
struct.pack_into('<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII', opt, 0, 0x10B, 1, 0, size, 0, 0, 0x1000,
                 0x1000, 0, 0x400000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                 0x1000 + ((size + 0xFFF) & ~0xFFF), headers, 0, 3, 0, 0x100000, 0x1000,
                 0x100000, 0x1000, 0, 16)
section = bytearray(40)
struct.pack_into('<8sIIIIIIHHI', section, 0, b'.data', size, 0x1000, size, headers, 0, 0, 0, 0,
                 0x40000040)
image = bytearray(headers)
image[0:2] = b'MZ'
struct.pack_into('<I', image, 0x3C, 0x40)
image[0x40:0x44] = b'PE\0\0'
struct.pack_into('<HHIIIHH', image, 0x44, 0x14C, 1, 0, 0, 0, len(opt), 0x0102)
image[0x58:0x58 + len(opt)] = opt
image[0x58 + len(opt):0x58 + len(opt) + 40] = section
with open('payload.bin', 'rb') as src, open('image.exe', 'wb') as out:
    out.write(image)
    while chunk := src.read(1 << 20):
        out.write(chunk)
PY
osslsigncode sign -certs leaf.pem -key leaf.key -h sha256 -in image.exe -out signed.exe >/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {  # command... -> wall seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
measure() {  # runs a command RUNS times, prints the median
  for _ in $(seq "$RUNS"); do seconds "$@"; done | median
}

echo "file size: $SIZE MiB, $RUNS runs each, median wall time"
for file in native.run signed.exe; do
  cat "$file" >/dev/null  # page cache
  "$BIN/webinstaller-verify" "$file" | grep -q "signature was verified" ||
    { echo "$file did not verify" >&2; exit 1; }
  hash=$(measure sha256sum "$file")
  verify=$(measure "$BIN/webinstaller-verify" "$file")
  rss=$( { /usr/bin/time -f '%M' "$BIN/webinstaller-verify" "$file" >/dev/null; } 2>&1 | tail -n 1)
  printf '%-11s sha256sum %6.3f s   webinstaller-verify %6.3f s   ratio %.2f   verify max RSS %s KiB\n' \
    "$file" "$hash" "$verify" "$(echo "$verify / $hash" | bc -l)" "$rss"
done
