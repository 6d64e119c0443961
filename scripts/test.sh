#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs the whole suite twice
# (normal, and AddressSanitizer + UndefinedBehaviorSanitizer), and the threaded engine's
# suites a third time under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh

JOBS=$(nproc)
export GSETTINGS_BACKEND=memory

run_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== normal build"
run_build build
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
run_build build-asan -DWEBINSTALLER_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== ThreadSanitizer build (threaded engine suites)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBINSTALLER_TSAN=ON >/dev/null
cmake --build build-tsan -j "$JOBS" --target tsan_tests
if [ -n "$(ctest --test-dir build-tsan -N -L tsan | grep 'Test *#')" ]; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L tsan
fi
echo "== all tests passed"
