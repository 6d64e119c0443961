#!/usr/bin/env python3
"""Reads the raw measurements of bench/fetch.sh and prints medians and ratios.

Input lines: "size scheme tool wall cpu rss_kib status"; md5 lines: "md5 tool wall".
"""
import statistics
import sys
from collections import defaultdict


def main() -> int:
    runs = defaultdict(list)
    md5 = defaultdict(list)
    md5_size = 0
    failures = []
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "md5":
            md5[parts[1]].append(float(parts[2]))
            md5_size = int(parts[3])
            continue
        size, scheme, tool, wall, cpu, rss, status = parts
        if status != "0":
            failures.append(line.strip())
            continue
        runs[(size, scheme, tool)].append((float(wall), float(cpu), int(rss)))

    def median(key, index):
        values = [run[index] for run in runs.get(key, [])]
        return statistics.median(values) if values else float("nan")

    print(f"{'size':>5} {'scheme':>6} {'tool':>18} {'runs':>4} {'wall s':>8} {'cpu s':>7} "
          f"{'RSS MiB':>8} {'wall/aria2c':>11} {'cpu/aria2c':>10} {'wall/curl':>9}")
    def ratio(value, key, index, width):
        base = median(key, index)
        return f"{value / base:>{width}.2f}" if base == base else f"{'-':>{width}}"

    for size in sorted({k[0] for k in runs}, key=lambda s: (len(s), s)):
        # The h2 rows compare with HTTPS's aria2c and curl (aria2c speaks no HTTP/2).
        for scheme in ("http", "https", "h2"):
            base = "https" if scheme == "h2" else scheme
            for tool in ("webinstaller-fetch", "webinstaller-fetch-md5", "aria2c", "curl",
                         "curl-h1x10", "curl-h2x1"):
                key = (size, scheme, tool)
                if key not in runs:
                    continue
                wall, cpu, rss = (median(key, i) for i in range(3))
                print(f"{size:>5} {scheme:>6} {tool:>18} {len(runs[key]):>4} {wall:>8.3f} "
                      f"{cpu:>7.3f} {rss / 1024:>8.1f} "
                      f"{ratio(wall, (size, base, 'aria2c'), 0, 11)} "
                      f"{ratio(cpu, (size, base, 'aria2c'), 1, 10)} "
                      f"{ratio(wall, (size, base, 'curl'), 0, 9)}")
    if md5:
        print()
        print(f"MD5 of a {md5_size / 1048576:.0f} MiB file (cached), median of {len(md5['md5sum'])} runs:")
        base = statistics.median(md5["md5sum"])
        for tool in ("md5sum", "checkMD5"):
            wall = statistics.median(md5[tool])
            print(f"  {tool:>9}: {wall:.3f} s  {md5_size / wall / 1e6:7.1f} MB/s  "
                  f"throughput ratio to md5sum {base / wall:.2f}")
    if failures:
        print()
        print("failed runs (not counted):")
        for line in failures:
            print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
