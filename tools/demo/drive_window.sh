#!/usr/bin/env bash
# Drives the installer window on a virtual display of its own, the way a user would, and
# saves a picture of every step: the start page, the settings with the folder typed in, the
# download, the finish page, and the product's own window after "Start".
# Usage: drive_window.sh INSTALLER PICTURES_DIR EVENTS_LOG INSTALL_PARENT [installer args...]
# Exit status: the installer's, or 1 when a step did not come within its time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installer=${1:?usage: drive_window.sh INSTALLER PICTURES_DIR EVENTS_LOG INSTALL_PARENT [args]}
pictures=${2:?pictures folder missing}
events=${3:?events log missing}
install_parent=${4:?installation parent missing}
shift 4
grab=${DEMO_SCREENSHOT:-$here/../../build/bin/demo-screenshot}
mkdir -p "$pictures"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A display of our own; Xvfb picks a free number and tells it on a descriptor.
exec 8< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "$!"; wait)
read -r xvfb_pid <&8
pids+=("$xvfb_pid")
read -r -t 20 display_number <&8 || { echo "drive_window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display_number

say() { printf '   %s\n' "$*" >&2; }

wait_for() {  # seconds, description, command...
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      say "no $what within $seconds s"
      return 1
    fi
    sleep 0.2
  done
}

"$installer" "$@" &
app=$!
pids+=("$app")

main_window() { xdotool search --onlyvisible --pid "$app" --name '^Corvane Vantor$' 2>/dev/null | head -1; }
window=""
find_window() { window=$(main_window); [ -n "$window" ]; }
wait_for 30 "installer window" find_window

geometry() {  # sets X Y W H of a window
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$X Y=$Y W=$WIDTH H=$HEIGHT
}
click() {  # x y inside the main window
  geometry "$window"
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
  sleep 0.4
}
shot() {  # name [window]
  sleep 0.5
  geometry "${2:-$window}"
  "$grab" "$pictures/$1.png" "$X" "$Y" "$W" "$H"
  say "picture $pictures/$1.png"
}
event_seen() { grep -q -- "$1" "$events" 2>/dev/null; }

shot 01-start
click 591 311  # "Customize": the settings below the window
shot 02-settings
# The installation folder: empty the edit and type the demo's folder.
click 300 454
xdotool key --clearmodifiers End
xdotool key --clearmodifiers --repeat 300 --delay 2 BackSpace
xdotool type --delay 5 "$install_parent"
sleep 0.3
shot 03-folder
click 325 231  # "Install Now"
sleep 3
shot 04-installing
wait_for 120 "finish" event_seen "InstallFinish001\|DownloaderFailed" || true
sleep 1
shot 05-finished
if event_seen "DownloaderFailed"; then
  say "the installation failed; see the pictures"
  exit 1
fi
click 325 231  # "Start" on the finish page
product_window() {
  xdotool search --onlyvisible --name '^Corvane Vantor$' 2>/dev/null | while read -r w; do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" != "$app" ] && echo "$w" && break
  done
}
product=""
find_product() { product=$(product_window); [ -n "$product" ]; }
if wait_for 30 "product window" find_product; then
  shot 06-product "$product"
fi
status=0
wait_for 30 "installer exit" bash -c "! kill -0 $app 2>/dev/null" || true
wait "$app" || status=$?
pids=("${pids[@]/$app}")
exit "$status"
