#!/usr/bin/env bash
# Whole installations side by side, over loopback HTTPS:
#   installer  webinstaller --silent: download-info query, ten-thread download, MD5 and
#              signature checks, the product's installer run, the reporter's last sends
#   baseline   curl -o + sha256sum + the same product installer with the same switches
# for a product installer of MIB MiB (default 200), RUNS times each (default 5), printing
# the medians and their ratio; then the window's start to first paint under Xvfb.
#
#   bash bench/e2e.sh [BUILD_DIR] [MIB] [RUNS]       (PAINT_ONLY=1: only the window part)
#
# The installer file is served by a local nginx (installed from Debian when missing) so both
# sides download from the same fast server; the query and the analytics go to the demo
# vendor's server. Everything is written below BUILD_DIR/bench-e2e.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-$ROOT/build}")
MIB=${2:-200}
RUNS=${3:-5}
BENCH=$BUILD_DIR/bench-e2e

need=()
command -v nginx >/dev/null || need+=(nginx)
command -v curl >/dev/null || need+=(curl)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bench: installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

echo "== building in $BUILD_DIR"
[ -f "$BUILD_DIR/build.ninja" ] ||
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target webinstaller webinstaller-sign corvane-vantor \
  demo-screenshot >/dev/null

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$BENCH"/{www/download,nginx,machine}
bash "$ROOT/tools/demo/make_pki.sh" "$BENCH/pki"
installer=$BENCH/www/download/corvane_vantor_setup_64.exe
if [ ! -s "$installer" ] || [ "$(cat "$BENCH/installer.mib" 2>/dev/null)" != "$MIB" ] ||
   ! WEBINSTALLER_CODESIGN_CA_FILE=$BENCH/pki/codesign-root.pem \
     "$BUILD_DIR/bin/webinstaller-verify" "$installer" >/dev/null 2>&1; then
  echo "== making a signed $MIB MiB product installer"
  bash "$ROOT/tools/demo/make_installer.sh" "$BUILD_DIR/bin/corvane-vantor" 1.0.0.0 \
    "$BENCH/setup.run" --filler-mib "$MIB"
  rm -f "$installer"
  "$BUILD_DIR/bin/webinstaller-sign" --key "$BENCH/pki/codesign-leaf.key" \
    --cert "$BENCH/pki/codesign-leaf.pem" "$BENCH/setup.run" "$installer" >/dev/null
  rm -f "$BENCH/setup.run"
  echo "$MIB" >"$BENCH/installer.mib"
fi
chmod -R a+rX "$BENCH/www" "$BENCH/pki"
size=$(stat -c %s "$installer")

nginx_port=$(free_port)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$BENCH/nginx/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
error_log $BENCH/nginx/error.log warn;
pid $BENCH/nginx/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $BENCH/nginx/body;
  proxy_temp_path $BENCH/nginx/proxy;
  fastcgi_temp_path $BENCH/nginx/fastcgi;
  uwsgi_temp_path $BENCH/nginx/uwsgi;
  scgi_temp_path $BENCH/nginx/scgi;
  types { application/octet-stream exe; }
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $BENCH/pki/server.pem;
    ssl_certificate_key $BENCH/pki/server.key;
    root $BENCH/www;
  }
}
CONF
nginx -p "$BENCH/nginx" -c "$BENCH/nginx/nginx.conf" &
pids+=($!)
rm -f "$BENCH/server.port"
python3 "$ROOT/tools/demo/demo_server.py" --cert "$BENCH/pki/server.pem" --key "$BENCH/pki/server.key" \
  --installer "$installer" --events "$BENCH/events.log" --port-file "$BENCH/server.port" \
  --download-base "https://127.0.0.1:$nginx_port" 2>"$BENCH/server.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$BENCH/server.port" ] && break; sleep 0.1; done
server=https://127.0.0.1:$(cat "$BENCH/server.port")
url=https://127.0.0.1:$nginx_port/download/corvane_vantor_setup_64.exe
for _ in $(seq 50); do
  curl -sf --cacert "$BENCH/pki/tls-root.pem" -o /dev/null -r 0-0 "$url" && break
  sleep 0.1
done

machine=$BENCH/machine
export HOME=$machine/home TMPDIR=$machine/tmp WEBINSTALLER_STATE_DIR=$machine/state \
  XDG_RUNTIME_DIR=$machine/runtime XDG_CONFIG_HOME=$machine/home/.config \
  XDG_STATE_HOME=$machine/home/.local/state XDG_CACHE_HOME=$machine/home/.cache \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  WEBINSTALLER_CA_FILE=$BENCH/pki/tls-root.pem \
  WEBINSTALLER_CODESIGN_CA_FILE=$BENCH/pki/codesign-root.pem
for name in UPDATE_HOST UPDATE_HOST_REGIONAL EXCEPTION_HOST VENDOR_WEB_HOST USER_SERVICE_URL \
            GEO_HOST UA_HOST GA4_HOST REPORT_HOST REPORT_TEST_HOST; do
  export "WEBINSTALLER_$name=$server"
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY DISPLAY WAYLAND_DISPLAY

fresh_machine() {
  rm -rf "$machine"
  mkdir -p "$HOME/Desktop" "$TMPDIR" "$WEBINSTALLER_STATE_DIR" "$XDG_RUNTIME_DIR" "$machine/programs"
  chmod 700 "$XDG_RUNTIME_DIR"
  sync
}

now() { date +%s.%N; }

installer_run() {
  fresh_machine
  local t0 t1
  t0=$(now)
  "$BUILD_DIR/bin/webinstaller" --silent --dir "$machine/programs" 2>"$BENCH/last-installer.err" ||
    { echo "webinstaller failed:" >&2; tail -5 "$BENCH/last-installer.err" >&2; exit 1; }
  t1=$(now)
  [ -x "$machine/programs/Corvane/Corvane Vantor/corvane-vantor" ] ||
    [ -n "$(find "$machine/programs" -name corvane-vantor -type f)" ] ||
    { echo "the product was not installed" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}

baseline_run() {
  fresh_machine
  local t0 t1 file=$TMPDIR/corvane_vantor_setup_64.exe
  t0=$(now)
  curl -sf --cacert "$WEBINSTALLER_CA_FILE" -o "$file" "$url"
  sha256sum "$file" >/dev/null
  chmod +x "$file"
  "$file" /VERYSILENT /SP- /NORESTART "/DIR=$machine/programs/Corvane Vantor" /LANG=en \
    "/LOG=$TMPDIR/setup.log" /sptrack null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

command -v bc >/dev/null || { echo "bench: needs bc" >&2; exit 1; }
if [ "${PAINT_ONLY:-0}" != 1 ]; then
echo "== $RUNS runs each, product installer $((size / 1048576)) MiB ($size bytes), $(nproc) CPUs"
: >"$BENCH/times.txt"
for i in $(seq "$RUNS"); do
  a=$(installer_run)
  b=$(baseline_run)
  printf 'run %d: webinstaller --silent %.2f s, curl+sha256sum+installer %.2f s\n' "$i" "$a" "$b"
  echo "$a $b" >>"$BENCH/times.txt"
done
m_installer=$(awk '{print $1}' "$BENCH/times.txt" | median)
m_baseline=$(awk '{print $2}' "$BENCH/times.txt" | median)
printf '== median: webinstaller --silent %.2f s, baseline %.2f s, ratio %.2f\n' \
  "$m_installer" "$m_baseline" "$(echo "$m_installer / $m_baseline" | bc -l)"
fi

# Window start to first paint: time from the start of the program until anything shows on
# an all-black virtual display (one grabber process grabs back to back, every few ms).
if command -v Xvfb >/dev/null; then
  exec 7< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -br -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
  read -r _ xvfb_pid <&7 || true
  read -r display <&7 || true
  pids+=("$xvfb_pid")
  if [ -n "${display:-}" ]; then
    export DISPLAY=:$display
    : >"$BENCH/paint.txt"
    for i in $(seq "$RUNS"); do
      fresh_machine
      # The grabber is up before the program starts and grabs back to back in one process.
      "$BUILD_DIR/bin/demo-screenshot" --wait-painted 60 >"$BENCH/paint.out" 2>/dev/null &
      grabber=$!
      for _ in $(seq 600); do grep -q ready "$BENCH/paint.out" 2>/dev/null && break; sleep 0.05; done
      t0=$(now)
      "$BUILD_DIR/bin/webinstaller" >/dev/null 2>&1 &
      app=$!
      painted=""
      wait "$grabber" && painted=$(sed -n 2p "$BENCH/paint.out")
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
      [ -n "$painted" ] && echo "$painted - $t0" | bc -l >>"$BENCH/paint.txt"
    done
    if [ -s "$BENCH/paint.txt" ]; then
      printf '== window start to first paint: median %.0f ms over %d starts\n' \
        "$(median <"$BENCH/paint.txt" | awk '{print $1 * 1000}')" "$(wc -l <"$BENCH/paint.txt")"
    fi
  fi
fi
