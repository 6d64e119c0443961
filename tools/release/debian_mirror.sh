#!/usr/bin/env bash
# Prints the Debian archive URI apt on this machine already uses (no other source is fetched).
set -euo pipefail
uri=$(grep -h -E '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)
if [ -z "$uri" ]; then
  uri=$(grep -h -E '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -E 's/\[[^]]*\]//' | awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)
fi
echo "${uri:-http://deb.debian.org/debian}" | sed 's:/*$::'
