#!/usr/bin/env python3
"""Runs one command and prints "wall_s cpu_s peak_rss_kib exit_status" for it.

Wall time from a monotonic clock; CPU (user + system) and peak resident set size from the
child's resource usage.
"""
import os
import resource
import subprocess
import sys
import time


def main() -> int:
    if len(sys.argv) < 2:
        print("usage: fetch_measure.py COMMAND [ARGS...]", file=sys.stderr)
        return 2
    start = time.monotonic()
    with open(os.devnull, "wb") as devnull:
        proc = subprocess.Popen(sys.argv[1:], stdout=devnull, stderr=devnull)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    code = os.waitstatus_to_exitcode(status)
    print(f"{wall:.3f} {cpu:.3f} {usage.ru_maxrss} {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
