#!/usr/bin/env python3
"""Reads the raw measurements of bench/wan.sh and prints medians and ratios.

Input lines: "condition scheme tool wall cpu rss_kib status retransmissions [switches]"
(switches -1 when not measured).
"""
import statistics
import sys
from collections import defaultdict

TOOLS = ("ours", "earlier", "aria2c", "curl")


def main() -> int:
    runs = defaultdict(list)
    failures = []
    conditions = []
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        condition, scheme, tool, wall, cpu, rss, status, retrans = parts[:8]
        switches = int(parts[8]) if len(parts) > 8 else -1
        if condition not in conditions:
            conditions.append(condition)
        if status != "0":
            failures.append(line.strip())
            continue
        runs[(condition, scheme, tool)].append((float(wall), float(cpu), int(retrans), switches))

    def median(key, index):
        values = [run[index] for run in runs.get(key, [])]
        return statistics.median(values) if values else float("nan")

    def ratio(value, base):
        return f"{value / base:.2f}" if base == base and base > 0 else "-"

    print(f"{'condition':>14} {'scheme':>6} {'tool':>8} {'runs':>4} {'wall s':>8} {'cpu s':>7} "
          f"{'retrans':>8} {'switches':>9} {'wall/aria2c':>11} {'cpu/aria2c':>10} {'curl/wall':>9}")
    for condition in conditions:
        for scheme in ("http", "https"):
            aria = (condition, scheme, "aria2c")
            curl = (condition, scheme, "curl")
            for tool in TOOLS:
                key = (condition, scheme, tool)
                if key not in runs:
                    continue
                wall, cpu, retrans, switches = (median(key, i) for i in range(4))
                # curl/wall: how many times one stream's time this tool's is (the gain of
                # its connections).
                print(f"{condition:>14} {scheme:>6} {tool:>8} {len(runs[key]):>4} {wall:>8.3f} "
                      f"{cpu:>7.3f} {retrans:>8.0f} {switches:>9.0f} {ratio(wall, median(aria, 0)):>11} "
                      f"{ratio(cpu, median(aria, 1)):>10} {ratio(median(curl, 0), wall):>9}")
    if failures:
        print()
        print("failed runs (not counted):")
        for line in failures:
            print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
