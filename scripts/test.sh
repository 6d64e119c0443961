#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs the whole suite twice
# (Release, the configuration packagers build, and AddressSanitizer +
# UndefinedBehaviorSanitizer), and the threaded engine's suites a third time under
# ThreadSanitizer. Between the first build and its tests it makes the portable release file
# (scripts/release.sh), which the portable suite runs in fresh Debian roots. Each step prints
# how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh

# A suite that cannot find a tool skips its cases, and a skipped case proves nothing: every tool
# bootstrap installs must be there.
for tool in g++ cmake ninja pkg-config ccache clang clang-format python3 openssl osslsigncode \
            x86_64-w64-mingw32-gcc Xvfb xauth xdotool tinyproxy orca speech-dispatcher \
            dbus-launch openbox sway swaymsg grim wtype notify-send; do
  if ! command -v "$tool" >/dev/null; then
    echo "test: $tool is missing although scripts/bootstrap.sh installs it" >&2
    exit 1
  fi
done

JOBS=$(nproc)
export GSETTINGS_BACKEND=memory
# Compiler cache entries keyed by paths relative to the checkout, so a fresh clone in another
# folder still finds the objects an earlier run compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

started=$SECONDS
step_start=$SECONDS
step_done() {  # what
  echo "-- $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

echo "== Release build"
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$JOBS"
step_done "Release build"

echo "== Portable release file (dist/webinstaller)"
# Its suite (label portable) runs it in fresh Debian roots; without the Debian archive neither
# the file nor the roots can be made, and the suite is skipped with one line.
portable_labels=()
set +e
bash scripts/release.sh
release_status=$?
set -e
if [ $release_status -eq 3 ]; then
  echo "portable: skipped, debootstrap cannot reach the Debian archive"
  portable_labels=(-LE portable)
elif [ $release_status -ne 0 ]; then
  exit $release_status
fi
step_done "portable release file"
ctest --test-dir build --output-on-failure -j "$JOBS" "${portable_labels[@]}"
step_done "Release tests"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBINSTALLER_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
step_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE portable
step_done "sanitizer tests"

echo "== ThreadSanitizer build (threaded engine suites and the window suite)"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBINSTALLER_TSAN=ON
cmake --build build-tsan -j "$JOBS" --target tsan_tests
step_done "ThreadSanitizer build"
if [ -n "$(ctest --test-dir build-tsan -N -L tsan | grep 'Test *#')" ]; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L tsan
fi
step_done "ThreadSanitizer tests"
echo "== all tests passed in $((SECONDS - started)) s"
