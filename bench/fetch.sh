#!/usr/bin/env bash
# Download benchmark: webinstaller-fetch against aria2c (-x10 -s10 -k1M) and curl (one
# stream), over HTTP and HTTPS from a local nginx, for a 64 MiB and a 1 GiB file; then the
# MD5 check against md5sum. Prints median wall time, CPU time (user + sys), peak RSS and the
# ratios. Talks to 127.0.0.1 only.
#
# The "h2" rows come from a port where nginx offers HTTP/2 as well, as most servers do: the
# engine there (it stays on HTTP/1.1), and libcurl's two ways of fetching the file's 1 MiB
# ranges ten at a time: "curl-h1x10" (ten HTTP/1.1 connections, the engine's way) and
# "curl-h2x1" (ten streams over one HTTP/2 connection), both written to /dev/null.
#
#   bash bench/fetch.sh                 # 5 runs for 64 MiB, 3 for 1 GiB
#   RUNS_SMALL=3 RUNS_LARGE=1 SIZES="64M" bash bench/fetch.sh
#   FETCH=build-release/bin/webinstaller-fetch bash bench/fetch.sh   # the shipped engine
#
# Environment: FETCH (a built webinstaller-fetch to measure; otherwise one is built in
# BUILD_DIR, default build-bench, with BUILD_TYPE, default RelWithDebInfo, the project's
# build; scripts/release.sh builds one with the shipped program's static libraries in
# build-release), BENCH_DIR (scratch folder, default /tmp/webinstaller-fetch-bench),
# HTTP_PORT / HTTPS_PORT / H2_PORT (default 18480 / 18443 / 18444), TRANSPORTS=0 (leaves out
# the h2 rows), MD5_SIZE (size of the file for the MD5 part; default: the largest download),
# WITH_MD5=1 (adds webinstaller-fetch --md5 rows: the download and its MD5 check together).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
BENCH_DIR=${BENCH_DIR:-/tmp/webinstaller-fetch-bench}
HTTP_PORT=${HTTP_PORT:-18480}
HTTPS_PORT=${HTTPS_PORT:-18443}
H2_PORT=${H2_PORT:-18444}
TRANSPORTS=${TRANSPORTS:-1}
RUNS_SMALL=${RUNS_SMALL:-5}
RUNS_LARGE=${RUNS_LARGE:-3}
SIZES=${SIZES:-"64M 1G"}

# Peers come from Debian; installed here only, they are not needed by the tests.
need=()
command -v nginx >/dev/null || need+=(nginx)
command -v aria2c >/dev/null || need+=(aria2)
command -v curl >/dev/null || need+=(curl)
command -v openssl >/dev/null || need+=(openssl)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bench: installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# nginx's package starts a system instance on port 80; the benchmark runs its own.
if command -v systemctl >/dev/null && systemctl is-active --quiet nginx 2>/dev/null; then
  echo "bench: note: a system nginx is running; the benchmark uses its own instance"
fi

if [ -n "${FETCH:-}" ]; then
  echo "== measuring $FETCH"
else
  echo "== building webinstaller-fetch ($BUILD_TYPE) in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DWEBINSTALLER_TESTS=OFF >/dev/null
  if ! cmake --build "$BUILD_DIR" --target webinstaller-fetch -j "$(nproc)" > "$BUILD_DIR/bench-build.log" 2>&1; then
    tail -30 "$BUILD_DIR/bench-build.log"
    exit 1
  fi
  FETCH="$BUILD_DIR/bin/webinstaller-fetch"
fi

mkdir -p "$BENCH_DIR"/{www,out,tls,nginx}
chmod 755 "$BENCH_DIR" "$BENCH_DIR/www"
for size in $SIZES; do
  file="$BENCH_DIR/www/file-$size.bin"
  if [ ! -f "$file" ]; then
    echo "== making $file"
    head -c "$size" /dev/urandom > "$file.tmp" && mv "$file.tmp" "$file"
    rm -f "$BENCH_DIR/www/file-$size.md5"
  fi
  chmod 644 "$file"
done

# Test CA and a certificate for 127.0.0.1, made here.
TLS="$BENCH_DIR/tls"
if [ ! -f "$TLS/server.pem" ]; then
  (
    cd "$TLS"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
      -out ca.pem -days 30 -subj "/CN=webinstaller bench CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
      -out server.csr -subj "/CN=127.0.0.1"
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
      -days 30 -extfile ext.cnf
  ) >/dev/null 2>&1
fi
chmod 644 "$TLS"/*.pem "$TLS"/server.key

NGINX_DIR="$BENCH_DIR/nginx"
USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat > "$NGINX_DIR/nginx.conf" <<CONF
$USER_LINE
worker_processes 1;
daemon off;
error_log $NGINX_DIR/error.log warn;
pid $NGINX_DIR/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $NGINX_DIR/body;
  proxy_temp_path $NGINX_DIR/proxy;
  fastcgi_temp_path $NGINX_DIR/fastcgi;
  uwsgi_temp_path $NGINX_DIR/uwsgi;
  scgi_temp_path $NGINX_DIR/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$HTTP_PORT;
    listen 127.0.0.1:$HTTPS_PORT ssl;
    listen 127.0.0.1:$H2_PORT ssl http2;
    ssl_certificate $TLS/server.pem;
    ssl_certificate_key $TLS/server.key;
    root $BENCH_DIR/www;
  }
}
CONF
nginx -p "$NGINX_DIR" -c "$NGINX_DIR/nginx.conf" &
NGINX_PID=$!
trap 'kill $NGINX_PID 2>/dev/null || true; wait $NGINX_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$HTTP_PORT/" && break
  sleep 0.1
done

RAW="$BENCH_DIR/raw.txt"
: > "$RAW"
MEASURE="python3 $ROOT/bench/fetch_measure.py"
OUT="$BENCH_DIR/out"
export WEBINSTALLER_CA_FILE="$TLS/ca.pem"

clean_out() { rm -f "$OUT"/dl.bin "$OUT"/dl.bin.xml "$OUT"/dl.bin.db "$OUT"/dl.bin.aria2; sync; }

# curl's list of the file's 1 MiB ranges, each to /dev/null.
ranges_config() {  # size url
  local config="$BENCH_DIR/ranges-$1.cfg" bytes
  bytes=$(stat -c %s "$BENCH_DIR/www/file-$1.bin")
  if [ ! -f "$config" ]; then
    awk -v bytes="$bytes" -v url="$2" 'BEGIN {
      for (from = 0; from < bytes; from += 1048576) {
        to = from + 1048575; if (to >= bytes) to = bytes - 1
        printf "url = \"%s\"\nrange = \"%d-%d\"\noutput = \"/dev/null\"\n", url, from, to
      } }' > "$config.tmp" && mv "$config.tmp" "$config"
  fi
  echo "$config"
}

md5_of() {  # size: the served file's MD5, computed once
  local sum="$BENCH_DIR/www/file-$1.md5"
  [ -s "$sum" ] || md5sum "$BENCH_DIR/www/file-$1.bin" | cut -c1-32 > "$sum"
  cat "$sum"
}

run_one() {  # size scheme tool
  local size=$1 scheme=$2 tool=$3 url
  case $scheme in
    http) url="http://127.0.0.1:$HTTP_PORT/file-$size.bin" ;;
    https) url="https://127.0.0.1:$HTTPS_PORT/file-$size.bin" ;;
    h2) url="https://127.0.0.1:$H2_PORT/file-$size.bin" ;;
  esac
  clean_out
  local result
  case $tool in
    webinstaller-fetch) result=$($MEASURE "$FETCH" --assume-online "$url" "$OUT/dl.bin") ;;
    webinstaller-fetch-md5) result=$($MEASURE "$FETCH" --assume-online --md5 "$(md5_of "$size")" \
                              "$url" "$OUT/dl.bin") ;;
    aria2c) result=$($MEASURE aria2c -x10 -s10 -k1M --ca-certificate="$TLS/ca.pem" -q \
              --allow-overwrite=true --auto-file-renaming=false -d "$OUT" -o dl.bin "$url") ;;
    curl) result=$($MEASURE curl -s --cacert "$TLS/ca.pem" -o "$OUT/dl.bin" "$url") ;;
    curl-h1x10) result=$($MEASURE curl -s --cacert "$TLS/ca.pem" --http1.1 --parallel \
                  --parallel-max 10 -K "$(ranges_config "$size" "$url")") ;;
    curl-h2x1) result=$($MEASURE curl -s --cacert "$TLS/ca.pem" --http2 --parallel \
                 --parallel-max 10 -K "$(ranges_config "$size" "$url")") ;;
  esac
  # A run only counts when the file is complete and right (the range runs keep no file).
  if [ "$(echo "$result" | awk '{print $4}')" = 0 ] && [ "${tool#curl-}" = "$tool" ] &&
     ! cmp -s "$OUT/dl.bin" "$BENCH_DIR/www/file-$size.bin"; then
    result="$(echo "$result" | awk '{print $1, $2, $3}') wrong-bytes"
  fi
  echo "$size $scheme $tool $result" >> "$RAW"
  echo "  $size $scheme $tool: $result"
}

for size in $SIZES; do
  runs=$RUNS_SMALL
  [ "$size" = 1G ] && runs=$RUNS_LARGE
  echo "== $size: $runs runs per tool and scheme (wall_s cpu_s rss_kib status)"
  for run in $(seq "$runs"); do
    for scheme in http https; do
      for tool in webinstaller-fetch aria2c curl ${WITH_MD5:+webinstaller-fetch-md5}; do
        run_one "$size" "$scheme" "$tool"
      done
    done
    if [ "$TRANSPORTS" = 1 ]; then
      for tool in webinstaller-fetch curl-h1x10 curl-h2x1; do
        run_one "$size" h2 "$tool"
      done
    fi
  done
done
clean_out

# MD5: checkMD5 (webinstaller-fetch --verify-only) against md5sum on the largest file, cached,
# or on a file of MD5_SIZE (e.g. 512M) so that process start-up does not weigh in.
largest=$(ls -S "$BENCH_DIR"/www/file-*.bin | head -1)
if [ -n "${MD5_SIZE:-}" ]; then
  largest="$BENCH_DIR/md5-$MD5_SIZE.bin"
  [ -f "$largest" ] || { head -c "$MD5_SIZE" /dev/urandom > "$largest.tmp" && mv "$largest.tmp" "$largest"; }
fi
digest=$(md5sum "$largest" | cut -c1-32)
largest_bytes=$(stat -c %s "$largest")
echo "== MD5 of $(basename "$largest")"
for _ in $(seq 5); do
  t=$($MEASURE md5sum "$largest" | awk '{print $1}')
  echo "md5 md5sum $t $largest_bytes" >> "$RAW"
  t=$($MEASURE "$FETCH" --verify-only --md5 "$digest" "$largest" | awk '{print $1}')
  echo "md5 checkMD5 $t $largest_bytes" >> "$RAW"
done
rm -f "$largest.db"

echo
python3 "$ROOT/bench/fetch_report.py" "$RAW"
