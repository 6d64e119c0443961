#!/usr/bin/env bash
# Download benchmark over an emulated WAN link: webinstaller-fetch against aria2c (-x10 -s10
# -k1M) and curl (one stream), alternated, over HTTP and HTTPS (TLS 1.2, or TLS_PROTOCOLS)
# from nginx, under round trips, loss, a bandwidth cap and a per-connection rate limit.
# Prints median wall and CPU times and the ratios; every output file is compared byte for
# byte with the served one.
#
# The link: two network namespaces made here (server and client) on 10.203.77.0/24, each
# with a tap device, joined by vde_switch and wirefilter (delay, loss, bandwidth, both ways),
# the emulator tuned so that it drops nothing itself. The namespaces, the emulator, nginx
# and the scratch folder are removed at the end. Needs root.
#
#   bash bench/wan.sh
#   CONDITIONS="100ms 100ms-loss1" SIZE=1G RUNS=3 bash bench/wan.sh
#   BASE_FETCH=/path/to/older/webinstaller-fetch bash bench/wan.sh   # adds an "earlier" row
#
# Conditions (CONDITIONS, default all): 0ms 25ms 100ms 100ms-loss1 100ms-200mbit
# paced-0ms paced-100ms (5 MB/s per connection) slow-cdn (100 ms, 2 Mbit/s, a host named
# like a content-delivery node: the download must complete; ours only).
# Environment: FETCH (default: built in BUILD_DIR, default build-bench), BASE_FETCH, SIZE
# (default 256M), PACED_SIZE (default 64M), SLOW_SIZE (default 8M), RUNS (default 3), the
# cores EMU_CPUS (default 12,13), SERVER_CPUS (default 11), CLIENT_CPUS (default 9,10),
# BENCH_DIR (default /tmp/webinstaller-wan-bench), KEEP=1 keeps the scratch folder, PEERS
# (default "aria2c curl"; empty: the engine alone), MEASURE_SWITCHES=1 (context switches in
# the raw lines), SCHEMES (default "http https"), TLS_PROTOCOLS (nginx's list, default
# TLSv1.2), TIMELINE=1 (per-connection request timelines from nginx's log, bench/wan_timeline.py,
# into BENCH_DIR/timeline; the tail of each is printed).
# First byte: from nginx's log, the time from the client's first SYN (the first accepted
# connection less 1.5 round trips) to the first body byte (the first GET's start plus half a
# round trip), in idle round trips; median per tool at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
[ "$(id -u)" -eq 0 ] || { echo "bench: needs root (network namespaces)"; exit 1; }
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-/tmp/webinstaller-wan-bench}
SIZE=${SIZE:-256M}
PACED_SIZE=${PACED_SIZE:-64M}
SLOW_SIZE=${SLOW_SIZE:-8M}
RUNS=${RUNS:-3}
CONDITIONS=${CONDITIONS:-"0ms 25ms 100ms 100ms-loss1 100ms-200mbit paced-0ms paced-100ms slow-cdn"}
EMU_CPUS=${EMU_CPUS:-12,13}
SERVER_CPUS=${SERVER_CPUS:-11}
CLIENT_CPUS=${CLIENT_CPUS:-9,10}
PACING_RATE=5000000
NET=10.203.77
SERVER_IP=$NET.1
CLIENT_IP=$NET.2
CDN_NAME=dl.wan-bench.test
TAG=wiwan$$
SRV=${TAG}s
CLI=${TAG}c

# Peers and the emulator come from Debian; installed here only, the tests do not need them.
need=()
command -v vde_switch >/dev/null || need+=(vde2)
command -v nginx >/dev/null || need+=(nginx)
command -v aria2c >/dev/null || need+=(aria2)
command -v curl >/dev/null || need+=(curl)
command -v openssl >/dev/null || need+=(openssl)
command -v ping >/dev/null || need+=(iputils-ping)
command -v nstat >/dev/null || need+=(iproute2)
command -v cc >/dev/null || need+=(gcc)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench: installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ -z "${FETCH:-}" ]; then
  echo "== building webinstaller-fetch in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBINSTALLER_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target webinstaller-fetch -j 8 > "$BUILD_DIR/bench-build.log" 2>&1 ||
    { tail -30 "$BUILD_DIR/bench-build.log"; exit 1; }
  FETCH="$BUILD_DIR/bin/webinstaller-fetch"
fi

mkdir -p "$BENCH_DIR"/{www,out,tls,nginx,vde}
chmod 755 "$BENCH_DIR" "$BENCH_DIR/www"
VDE="$BENCH_DIR/vde"
PIDS=()
cleanup() {
  set +e
  for pid in "${PIDS[@]}"; do kill -- "$pid" 2>/dev/null; done
  [ -f "$VDE/switch.pid" ] && kill "$(cat "$VDE/switch.pid")" 2>/dev/null
  [ -f "$VDE/filter.pgid" ] && kill -- -"$(cat "$VDE/filter.pgid")" 2>/dev/null
  [ -f "$BENCH_DIR/nginx/nginx.pid" ] && kill "$(cat "$BENCH_DIR/nginx/nginx.pid")" 2>/dev/null
  sleep 0.3
  ip netns del "$SRV" 2>/dev/null
  ip netns del "$CLI" 2>/dev/null
  rm -rf "/etc/netns/$CLI"
  [ "${KEEP:-0}" = 1 ] || rm -rf "$BENCH_DIR"
}
trap cleanup EXIT

cc -O2 -shared -fPIC -o "$BENCH_DIR/wan_shim.so" "$ROOT/bench/wan_shim.c" -ldl
SHIM="$BENCH_DIR/wan_shim.so"

for name in "file-$SIZE" "file-$PACED_SIZE" "file-$SLOW_SIZE"; do
  size=${name#file-}
  [ -f "$BENCH_DIR/www/$name.bin" ] || head -c "$size" /dev/urandom > "$BENCH_DIR/www/$name.bin"
  chmod 644 "$BENCH_DIR/www/$name.bin"
done

# Test CA and a certificate for the server's address and the content-delivery name.
TLS="$BENCH_DIR/tls"
(
  cd "$TLS"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.pem -days 2 -subj "/CN=webinstaller WAN bench CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
    -out server.csr -subj "/CN=$SERVER_IP"
  printf 'subjectAltName=IP:%s,DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$SERVER_IP" "$CDN_NAME" > ext.cnf
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days 2 -extfile ext.cnf
) >/dev/null 2>&1
chmod 644 "$TLS"/*.pem "$TLS"/server.key

# The two namespaces; `ip netns exec` shows the client its own hosts file.
ip netns add "$SRV"
ip netns add "$CLI"
mkdir -p "/etc/netns/$CLI"
printf '127.0.0.1 localhost\n%s %s\n' "$SERVER_IP" "$CDN_NAME" > "/etc/netns/$CLI/hosts"
for ns in "$SRV" "$CLI"; do
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" sysctl -qw net.unix.max_dgram_qlen=4096
done

ip netns exec "$SRV" env LD_PRELOAD="$SHIM" taskset -c "$EMU_CPUS" \
  vde_switch --daemon --hub --tap tapsrv --sock "$VDE/switch" --pidfile "$VDE/switch.pid" \
  </dev/null >"$VDE/switch.log" 2>&1
for _ in $(seq 50); do ip netns exec "$SRV" ip link show tapsrv >/dev/null 2>&1 && break; sleep 0.1; done
ip netns exec "$SRV" ip addr add "$SERVER_IP/24" dev tapsrv
ip netns exec "$SRV" ip link set tapsrv txqueuelen 10000 up

FILTER_ARGS=""
start_filter() {  # wirefilter arguments
  if [ -f "$VDE/filter.pgid" ]; then
    kill -- -"$(cat "$VDE/filter.pgid")" 2>/dev/null || true
    rm -f "$VDE/filter.pgid"
    sleep 0.5
  fi
  ip netns exec "$CLI" env LD_PRELOAD="$SHIM" taskset -c "$EMU_CPUS" setsid -f sh -c \
    "echo \$\$ > '$VDE/filter.pgid'; sleep infinity | wirefilter -v '$VDE/switch:tap://tapcli' $*" \
    </dev/null >"$VDE/filter.log" 2>&1
  for _ in $(seq 50); do ip netns exec "$CLI" ip link show tapcli >/dev/null 2>&1 && break; sleep 0.1; done
  ip netns exec "$CLI" ip addr replace "$CLIENT_IP/24" dev tapcli
  ip netns exec "$CLI" ip link set tapcli txqueuelen 10000 up
  for _ in $(seq 50); do ip netns exec "$CLI" ping -c1 -W1 "$SERVER_IP" >/dev/null 2>&1 && break; done
  FILTER_ARGS="$*"
}

NGINX_DIR="$BENCH_DIR/nginx"
TLS_PROTOCOLS=${TLS_PROTOCOLS:-TLSv1.2}
cat > "$NGINX_DIR/nginx.conf" <<CONF
user root;
worker_processes 1;
# nginx clears the environment of its workers: the pacing shim reads these there.
env WAN_PACED_PORTS;
env WAN_PACING_RATE;
daemon off;
error_log $NGINX_DIR/error.log warn;
pid $NGINX_DIR/nginx.pid;
events { worker_connections 256; }
http {
  # First byte: the server's view of each request (start, connection age), see first_byte.
  log_format timing '\$msec \$request_time \$connection_time \$connection \$request_method \$status \$http_range \$body_bytes_sent';
  access_log $NGINX_DIR/access.log timing;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $NGINX_DIR/body;
  proxy_temp_path $NGINX_DIR/proxy;
  fastcgi_temp_path $NGINX_DIR/fastcgi;
  uwsgi_temp_path $NGINX_DIR/uwsgi;
  scgi_temp_path $NGINX_DIR/scgi;
  types { application/octet-stream bin; }
  ssl_protocols $TLS_PROTOCOLS;
  ssl_session_cache shared:bench:1m;
  ssl_certificate $TLS/server.pem;
  ssl_certificate_key $TLS/server.key;
  server {
    listen $SERVER_IP:80;
    listen $SERVER_IP:443 ssl;
    listen $SERVER_IP:8080;
    listen $SERVER_IP:8443 ssl;
    root $BENCH_DIR/www;
  }
}
CONF
ip netns exec "$SRV" env LD_PRELOAD="$SHIM" WAN_PACED_PORTS=8080,8443 WAN_PACING_RATE=$PACING_RATE \
  taskset -c "$SERVER_CPUS" nginx -p "$NGINX_DIR" -c "$NGINX_DIR/nginx.conf" </dev/null >"$NGINX_DIR/out.log" 2>&1 &
PIDS+=($!)

RAW="$BENCH_DIR/raw.txt"
: > "$RAW"
OUT="$BENCH_DIR/out"
MEASURE="python3 $ROOT/bench/fetch_measure.py"
in_client() { ip netns exec "$CLI" env WEBINSTALLER_CA_FILE="$TLS/ca.pem" taskset -c "$CLIENT_CPUS" "$@"; }
retrans() { ip netns exec "$SRV" nstat -az TcpRetransSegs | awk '/TcpRetransSegs/ {print $2}'; }

run_one() {  # condition scheme tool host port size
  local condition=$1 scheme=$2 tool=$3 host=$4 port=$5 size=$6
  local url="$scheme://$host:$port/file-$size.bin" result before after
  rm -f "$OUT"/dl.bin "$OUT"/dl.bin.xml "$OUT"/dl.bin.aria2
  sync
  : > "$NGINX_DIR/access.log"
  before=$(retrans)
  case $tool in
    ours) result=$(in_client $MEASURE "$FETCH" --assume-online "$url" "$OUT/dl.bin") ;;
    earlier) result=$(in_client $MEASURE "$BASE_FETCH" --assume-online "$url" "$OUT/dl.bin") ;;
    aria2c) result=$(in_client $MEASURE aria2c -x10 -s10 -k1M --ca-certificate="$TLS/ca.pem" -q \
              --allow-overwrite=true --auto-file-renaming=false -d "$OUT" -o dl.bin "$url") ;;
    curl) result=$(in_client $MEASURE curl -s --cacert "$TLS/ca.pem" -o "$OUT/dl.bin" "$url") ;;
  esac
  after=$(retrans)
  local wall cpu rss status switches
  read -r wall cpu rss status switches <<< "$result"
  if [ "$status" = 0 ] && ! cmp -s "$OUT/dl.bin" "$BENCH_DIR/www/file-$size.bin"; then
    status=wrong-bytes
  fi
  echo "$condition $scheme $tool $wall $cpu $rss $status $((after - before)) $switches" >> "$RAW"
  [ "$status" = 0 ] && first_byte "$condition" "$scheme" "$tool" "$RTT_MS"
  if [ -n "${TIMELINE:-}" ]; then
    TIMELINE_RUN=$((${TIMELINE_RUN:-0} + 1))
    local timeline="$BENCH_DIR/timeline/$condition-$scheme-$tool-$TIMELINE_RUN.txt"
    mkdir -p "$BENCH_DIR/timeline"
    python3 "$ROOT/bench/wan_timeline.py" "$NGINX_DIR/access.log" > "$timeline"
    tail -2 "$timeline" | sed "s/^/  $condition $scheme $tool timeline:/"
  fi
  echo "  $condition $scheme $tool: wall=$wall cpu=$cpu rss=$rss status=$status" \
    "retrans=$((after - before))${switches:+ switches=$switches}"
}

ping_rtt() { in_client ping -q -c 5 -i 0.2 "$SERVER_IP" | awk -F/ '/rtt/ {print $5 " ms"}'; }

FIRST_BYTE_RAW="$BENCH_DIR/first_byte.txt"
: > "$FIRST_BYTE_RAW"
first_byte() {  # condition scheme tool rtt_ms: appends the run's first byte in round trips
  python3 - "$NGINX_DIR/access.log" "$4" "$1 $2 $3" >> "$FIRST_BYTE_RAW" <<'PY'
import sys
accepts, gets = [], []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) < 6:
        continue
    end, request, age = float(f[0]), float(f[1]), float(f[2])
    accepts.append(end - age)
    if f[4] == "GET" and f[5] in ("200", "206"):
        gets.append(end - request)
rtt = float(sys.argv[2]) / 1000.0
if accepts and gets and rtt > 0:
    print(sys.argv[3], f"{(min(gets) - min(accepts)) / rtt + 2.0:.2f}")
PY
}

PEERS=${PEERS-"aria2c curl"}
TOOLS="ours"
[ -n "${BASE_FETCH:-}" ] && TOOLS="$TOOLS earlier"
for condition in $CONDITIONS; do
  size=$SIZE
  host=$SERVER_IP
  ports="80 443"
  tools="$TOOLS $PEERS"
  case $condition in
    0ms) start_filter ;;
    25ms) start_filter -d 12.5 ;;
    100ms) start_filter -d 50 ;;
    100ms-loss1) start_filter -d 50 -l 1; tools="$TOOLS ${PEERS/curl/}" ;;  # one stream: tens of minutes
    100ms-200mbit) start_filter -d 50 -b 25000000 -c 2500000 ;;
    paced-0ms) start_filter; ports="8080 8443"; size=$PACED_SIZE ;;
    paced-100ms) start_filter -d 50; ports="8080 8443"; size=$PACED_SIZE ;;
    slow-cdn) start_filter -d 50 -b 250000 -c 25000; host=$CDN_NAME; size=$SLOW_SIZE; tools="$TOOLS"; ports=80 ;;
    *) echo "bench: unknown condition $condition"; exit 64 ;;
  esac
  RTT_MS=$(ping_rtt | awk '{print $1}')
  echo "== $condition (wirefilter $FILTER_ARGS; idle round trip $RTT_MS ms): $size, $RUNS runs (wall_s cpu_s rss_kib status)"
  runs=$RUNS
  [ "$condition" = slow-cdn ] && runs=1
  for run in $(seq "$runs"); do
    for port in $ports; do
      scheme=http
      case $port in 443 | 8443) scheme=https ;; esac
      case " ${SCHEMES:-http https} " in *" $scheme "*) ;; *) continue ;; esac
      for tool in $tools; do
        run_one "$condition" "$scheme" "$tool" "$host" "$port" "$size"
      done
    done
  done
done

echo
python3 "$ROOT/bench/wan_report.py" "$RAW"
echo
echo "first byte (round trips from the first SYN), median:"
python3 - "$FIRST_BYTE_RAW" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    *key, value = line.split()
    runs[tuple(key)].append(float(value))
for key, values in runs.items():
    print(f"  {' '.join(key):>36}  {statistics.median(values):5.2f}  ({len(values)} runs)")
PY
