#!/usr/bin/env bash
# Builds and runs the window toolkit benchmark (main window build, full paint, memory) on
# the shipped skin, headless. usage: bench/skin_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-50}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target skin_bench -j "$(nproc)"
GSETTINGS_BACKEND=memory "$build/bin/skin_bench" "$rounds"
