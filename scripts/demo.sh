#!/usr/bin/env bash
# The run command: plays the vendor of the demo product "Corvane Vantor" on this machine and
# installs it with the web installer, against local servers only.
#
#   bash scripts/demo.sh                   the window when a display is available, else silent
#   bash scripts/demo.sh --silent          the silent mode with its progress bar
#   bash scripts/demo.sh --screenshots DIR the window under a virtual display, driven by
#                                          xdotool, with a picture of every step in DIR
#   bash scripts/demo.sh --release         any of the above with the shipped file, dist/webinstaller
#                                          (made by scripts/release.sh when missing)
#   options: --lang INDEX (interface language 0-19, silent mode), --keep-serving (leave the
#            server up after the run until Ctrl-C), --fast (serve at full speed; by default
#            the server sends the 16 MiB product at about 2.5 MiB/s so that the progress
#            can be watched)
#
# Everything it writes stays in build/demo: keys, the signed installer, the server's event
# log, and the home, temporary, state and program folders the installer sees. Ctrl-C stops
# every server it started; a second run needs no cleaning up.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=auto shots="" lang="" keep_serving=0 fast=0 release=0
while [ $# -gt 0 ]; do
  case "$1" in
    --silent) mode=silent; shift ;;
    --window) mode=window; shift ;;
    --screenshots) mode=screenshots; shots=${2:?--screenshots needs a folder}; shift 2 ;;
    --lang) lang=${2:?--lang needs an index}; shift 2 ;;
    --keep-serving) keep_serving=1; shift ;;
    --fast) fast=1; shift ;;
    --release) release=1; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 64 ;;
  esac
done
if [ "$mode" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=window; else mode=silent; fi
fi
[ -n "$shots" ] && shots=$(mkdir -p "$shots" && cd "$shots" && pwd)

say() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }

say "checking the Debian packages"
bash scripts/bootstrap.sh

say "building"
build=$root/build
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target webinstaller webinstaller-sign corvane-vantor \
  demo-screenshot >/dev/null

demo=$build/demo
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap cleanup EXIT
trap 'echo; say "stopped"; exit 130' INT TERM

say "making the demo vendor in build/demo"
bash tools/demo/make_pki.sh "$demo/pki"
mkdir -p "$demo/www"
bash tools/demo/make_installer.sh "$build/bin/corvane-vantor" 1.0.0.0 "$demo/www/setup.run" \
  --filler-mib 16
rm -f "$demo/www/corvane_vantor_setup_64.exe"
"$build/bin/webinstaller-sign" --key "$demo/pki/codesign-leaf.key" \
  --cert "$demo/pki/codesign-leaf.pem" "$demo/www/setup.run" \
  "$demo/www/corvane_vantor_setup_64.exe" >/dev/null
# What a user downloads: the one installer file, named with the campaign's tracking id.
installer=$demo/CorvaneVantorSetup_demo2026.run
if [ $release -eq 1 ]; then
  [ -x dist/webinstaller ] || bash scripts/release.sh
  cp dist/webinstaller "$installer"
else
  cp "$build/bin/webinstaller" "$installer"
fi

# The machine as the installer sees it: every folder inside build/demo.
home=$demo/home
mkdir -p "$home/Desktop" "$home/.config" "$home/.cache" "$home/.local/share" \
  "$home/.local/state" "$home/.local/opt" "$demo/tmp" "$demo/state" "$demo/runtime"
chmod 700 "$demo/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
  XDG_RUNTIME_DIR=$demo/runtime TMPDIR=$demo/tmp WEBINSTALLER_STATE_DIR=$demo/state \
  GSETTINGS_BACKEND=memory
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
program_files=$home/.local/opt

say "starting the demo server on 127.0.0.1"
: >"$demo/events.log"
rm -f "$demo/server.port"
speed=(--download-mode slow --slow-rate 262144)  # per connection; the installer opens ten
[ "$fast" = 1 ] && speed=()
python3 tools/demo/demo_server.py --cert "$demo/pki/server.pem" --key "$demo/pki/server.key" \
  --installer "$demo/www/corvane_vantor_setup_64.exe" --events "$demo/events.log" \
  --port-file "$demo/server.port" "${speed[@]}" 2>"$demo/server.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/server.port" ] && break; sleep 0.1; done
[ -s "$demo/server.port" ] || { echo "demo server did not start:" >&2; cat "$demo/server.log" >&2; exit 1; }
server=https://127.0.0.1:$(cat "$demo/server.port")
for name in UPDATE_HOST UPDATE_HOST_REGIONAL EXCEPTION_HOST VENDOR_WEB_HOST USER_SERVICE_URL \
            GEO_HOST UA_HOST GA4_HOST REPORT_HOST REPORT_TEST_HOST; do
  export "WEBINSTALLER_$name=$server"
done
export WEBINSTALLER_CA_FILE=$demo/pki/tls-root.pem
export WEBINSTALLER_CODESIGN_CA_FILE=$demo/pki/codesign-root.pem
# The vendor's publisher: only installers signed under its own code-signing root run.
WEBINSTALLER_PUBLISHER_SHA256=$(cat "$demo/pki/codesign-root.sha256")
export WEBINSTALLER_PUBLISHER_SHA256
echo "   server $server, events in build/demo/events.log" >&2

lang_args=()
[ -n "$lang" ] && lang_args=(--lang "$lang")
if [ "$(id -u)" -eq 0 ] && [ -z "${SUDO_UID:-}${PKEXEC_UID:-}" ]; then
  echo "   (as root without sudo the product is not started at the end: the installer starts it" >&2
  echo "    only as the desktop user who ran it through sudo or pkexec)" >&2
fi
status=0
case "$mode" in
  silent)
    say "installing Corvane Vantor silently"
    "$installer" --silent --start --dir "$program_files" "${lang_args[@]}" || status=$?
    ;;
  window)
    say "the installer window is open: click Install Now, then Start"
    if [ "$(id -u)" -eq 0 ]; then
      echo "   (as root the window proposes /opt; to stay inside build/demo, open Customize and" >&2
      echo "    type $program_files as the folder)" >&2
    fi
    "$installer" || status=$?
    ;;
  screenshots)
    say "driving the window on a virtual display; pictures in $shots"
    bash tools/demo/drive_window.sh "$installer" "$shots" "$demo/events.log" "$program_files" ||
      status=$?
    ;;
esac

say "what the server received (GA4 copies of the events left out; all in build/demo/events.log)"
grep -v '^[0-9:.]* ga4 ' "$demo/events.log" | sed 's/^/   /' >&2 || true
if [ -f "$home/.local/state/corvane-vantor/launches.log" ]; then
  say "Corvane Vantor launches"
  sed 's/^/   /' "$home/.local/state/corvane-vantor/launches.log" >&2
fi
say "installer exit status $status"
if [ "$keep_serving" = 1 ]; then
  say "the server stays up at $server; Ctrl-C stops it"
  wait
fi
exit "$status"
