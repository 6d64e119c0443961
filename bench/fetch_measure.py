#!/usr/bin/env python3
"""Runs one command and prints "wall_s cpu_s peak_rss_kib exit_status" for it (and its
context switches after them when MEASURE_SWITCHES=1).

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
    switches = ""
    if os.environ.get("MEASURE_SWITCHES") == "1":
        # Context switches of the command: how often its threads went to sleep and woke.
        switches = f" {usage.ru_nvcsw + usage.ru_nivcsw}"
    print(f"{wall:.3f} {cpu:.3f} {usage.ru_maxrss} {code}{switches}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
