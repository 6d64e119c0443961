#!/usr/bin/env python3
"""Per-connection timeline of one download from nginx's timing log (bench/wan.sh, TIMELINE=1).

Each line: msec request_time connection_time connection method status range body_bytes.
Prints, per connection, when it was opened, its requests (start-end in seconds from the first
accept, MiB) and when it went quiet, then the tail: how long each connection stood idle
between its last byte and the end of the download, and the share of connection-time that
carried no request.
"""
import sys
from collections import defaultdict


def main(path):
    conns = defaultdict(list)
    opened = {}
    for line in open(path):
        f = line.split()
        if len(f) < 8:
            continue
        end, request, age = float(f[0]), float(f[1]), float(f[2])
        conn = f[3]
        sent = int(f[7]) if f[7].isdigit() else 0
        opened[conn] = min(opened.get(conn, end - age), end - age)
        conns[conn].append((end - request, end, f[6], sent))
    if not conns:
        print("no requests")
        return
    t0 = min(opened.values())
    finish = max(r[1] for reqs in conns.values() for r in reqs)
    idle_total = 0.0
    busy_total = 0.0
    tails = []
    for conn in sorted(conns, key=lambda c: opened[c]):
        reqs = sorted(conns[conn])
        parts = " ".join(f"{s - t0:.2f}-{e - t0:.2f}({b / 1048576:.1f})" for s, e, _, b in reqs)
        busy = sum(e - s for s, e, _, _ in reqs)
        life = finish - opened[conn]
        busy_total += busy
        idle_total += life - busy
        tails.append(finish - reqs[-1][1])
        print(f"  conn {conn:>5} open {opened[conn] - t0:6.2f}  {len(reqs):3d} req  {parts}")
    tails.sort()
    print(f"  end {finish - t0:.2f} s; idle at the tail per connection (s): "
          + " ".join(f"{t:.2f}" for t in tails))
    print(f"  connections {len(conns)}, requests {sum(len(r) for r in conns.values())}, "
          f"idle share of connection-time {idle_total / max(1e-9, idle_total + busy_total):.1%}")


if __name__ == "__main__":
    main(sys.argv[1])
