#!/bin/bash
# The installer window's start as a user sees it, measured from outside the process under an
# Xvfb of its own: from exec to the window's map and to its first painted frame on the screen
# (X's MapNotify and the window's pixels read back, bench/first_paint.py), the median of 20
# starts (target < 250 ms), with the program's own phases (WEBINSTALLER_TRACE_STARTUP=1).
# Then the in-process figures: ClickToShowTime (< 50 ms), CPU of an idle window and of a
# running carousel between scrolls (< 2 % of one core), and one scroll step (< 5 ms).
# Run it on an otherwise idle machine: other work on the cores makes the figures meaningless.
# usage: bench/window_bench.sh [PROGRAM [BUILD_DIR]]
#   PROGRAM: the program to start (default: dist/webinstaller when it exists, else
#   BUILD_DIR/bin/webinstaller); BUILD_DIR (default build) holds window_bench.
#   WINDOW_BENCH_STARTS overrides the number of starts (20).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${2:-build}
program=${1:-}
if [ -z "$program" ]; then
  program=$build/bin/webinstaller
  [ -x dist/webinstaller ] && program=dist/webinstaller
fi
starts=${WINDOW_BENCH_STARTS:-20}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (scripts/bootstrap.sh)" >&2; exit 1; }
/usr/bin/python3 -c 'import Xlib' 2>/dev/null ||
  { echo "python3-xlib is needed (scripts/bootstrap.sh)" >&2; exit 1; }

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own (Xvfb names it on a pipe), not reset between the starts.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" number || { echo "Xvfb did not start" >&2; exit 1; }
exec {display_fd}<&-

# A user of our own making, every endpoint on a closed local port.
mkdir -p "$scratch/home" "$scratch/run" "$scratch/tmp"
chmod 700 "$scratch/run"
env_args=(DISPLAY=":$number" HOME="$scratch/home" TMPDIR="$scratch/tmp"
  XDG_RUNTIME_DIR="$scratch/run" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache"
  XDG_CONFIG_HOME="$scratch/config" WEBINSTALLER_STATE_DIR="$scratch/store"
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C.UTF-8)
for v in UPDATE_HOST UPDATE_HOST_REGIONAL EXCEPTION_HOST VENDOR_WEB_HOST USER_SERVICE_URL \
  GEO_HOST UA_HOST GA4_HOST REPORT_HOST REPORT_TEST_HOST; do
  env_args+=("WEBINSTALLER_$v=https://127.0.0.1:9")
done

echo "== $program: exec to map and to the first painted frame, seen from outside"
env -u WAYLAND_DISPLAY -u WEBINSTALLER_UI "${env_args[@]}" \
  /usr/bin/python3 bench/first_paint.py "$program" "$starts"

bench="$build/bin/window_bench"
if [ ! -x "$bench" ]; then
  echo "(build the target window_bench for the in-process figures)"
  exit 0
fi
run() { env "${env_args[@]}" "$bench" "$@"; }
echo "== in-process figures (window_bench)"
shows=()
for _ in $(seq "$starts"); do
  shows+=("$(run start 2>/dev/null | awk '/click_to_show_ms/ {print $2}')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "ClickToShowTime: median $(median "${shows[@]}") ms (target < 50)"
run cpu 2>/dev/null | awk '
  /idle_cpu_percent/ {print "idle window: " $2 " % of one core (target < 2)"}
  /carousel_cpu_percent/ {print "carousel between scrolls: " $2 " % of one core (target < 2)"}
  /scroll_cpu_percent/ {print "during a scroll (1.25 s): " $2 " % of one core"}
  /step_ms_median/ {print "scroll step: median " $2 " ms"}
  /step_ms_max/ {print "scroll step: max " $2 " ms (target < 5)"}'
