#!/bin/bash
# The installer window's figures under Xvfb: process start to first paint (median of 21
# starts, target < 250 ms), ClickToShowTime (< 50 ms), CPU of an idle window and of a running
# carousel between scrolls (< 2 % of one core), and the time of one scroll step (< 5 ms).
# usage: bench/window_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bin/window_bench"
[ -x "$bench" ] || { echo "build the target window_bench first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (scripts/bootstrap.sh)" >&2; exit 1; }
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory WEBINSTALLER_STATE_DIR="$build/bench-state"
for v in UPDATE_HOST UPDATE_HOST_REGIONAL UA_HOST GA4_HOST; do export "WEBINSTALLER_$v=http://127.0.0.1:9"; done

run() {
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$@"
}

starts=()
shows=()
run start >/dev/null 2>&1 || true  # warm the caches once
for _ in $(seq 21); do
  out=$(run start 2>/dev/null)
  starts+=("$(awk '/first_paint_ms/ {print $2}' <<<"$out")")
  shows+=("$(awk '/click_to_show_ms/ {print $2}' <<<"$out")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "process start to first paint: median $(median "${starts[@]}") ms (21 starts; target < 250)"
echo "ClickToShowTime: median $(median "${shows[@]}") ms (target < 50)"
run cpu 2>/dev/null | awk '
  /idle_cpu_percent/ {print "idle window: " $2 " % of one core (target < 2)"}
  /carousel_cpu_percent/ {print "carousel between scrolls: " $2 " % of one core (target < 2)"}
  /scroll_cpu_percent/ {print "during a scroll (1.25 s): " $2 " % of one core"}
  /step_ms_median/ {print "scroll step: median " $2 " ms"}
  /step_ms_max/ {print "scroll step: max " $2 " ms (target < 5)"}'
