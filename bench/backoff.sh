#!/usr/bin/env bash
# How hard webinstaller-fetch hits a failing server: GET requests in 10 s against a server
# that answers every GET with 503, and against one whose 200 bodies are shorter than the
# announced length. Talks to 127.0.0.1 only.
#
#   bash bench/backoff.sh               # uses build/bin/webinstaller-fetch
#   FETCH=path/to/webinstaller-fetch SECONDS_PER_RUN=10 bash bench/backoff.sh
set -euo pipefail
cd "$(dirname "$0")/.."
FETCH=${FETCH:-build/bin/webinstaller-fetch}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-10}
SCRATCH=$(mktemp -d /tmp/webinstaller-backoff.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT

for mode in 503 short; do
  coproc SERVER { exec python3 bench/failing_server.py "$mode"; }
  read -r port <&"${SERVER[0]}"
  { timeout -s KILL "$SECONDS_PER_RUN" "$FETCH" --assume-online "http://127.0.0.1:$port/f" \
    "$SCRATCH/f.bin" >/dev/null 2>&1 || true; } 2>/dev/null
  kill -TERM "$SERVER_PID"
  read -r requests <&"${SERVER[0]}"
  wait "$SERVER_PID" 2>/dev/null || true
  rm -f "$SCRATCH"/f.bin*
  echo "$mode: $requests GET requests in ${SECONDS_PER_RUN} s"
done
