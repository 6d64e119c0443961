"""Start-up of the installer window as a user sees it, measured from outside the process.

usage: first_paint.py PROGRAM STARTS   (DISPLAY names an X server of its own, e.g. an Xvfb)

For each start the clock is read just before the program is started (fork and exec follow at
once). X tells when the window is mapped (MapNotify on the root, SubstructureNotify); the
window's pixels are then read back until they are no longer one flat colour, which is the
first frame on the screen. The program's own trace (WEBINSTALLER_TRACE_STARTUP=1) adds the
phases inside it. One line per start, then the medians:

    start 3: map 221.4 ms, first paint 268.0 ms; main 4.0, GTK ready 96.1, ...
    median of 20 starts: map 220.9 ms, first paint 266.2 ms
    median phases (ms since exec): main 4.0, GTK ready 95.2, layout ready 130.8, first frame 176.1
"""

import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror

WINDOW_CLASS = "CV_UI_Frame_148"
PHASES = ("main", "GTK ready", "layout ready", "first frame")
TRACE = re.compile(r"start-up \(ms since exec\): main ([0-9.-]+), GTK ready ([0-9.-]+), "
                   r"layout ready ([0-9.-]+), first frame ([0-9.-]+)")
LIMIT_S = 30.0
# Rows of the window whose pixels are read back; an unpainted window is one flat colour.
SAMPLE_ROWS = (0.1, 0.3, 0.5, 0.7, 0.9)


def now_ms():
    return time.clock_gettime(time.CLOCK_BOOTTIME) * 1000.0


def is_ours(window):
    try:
        names = window.get_wm_class()
    except xerror.XError:
        return False
    return bool(names) and WINDOW_CLASS in names


def painted(window):
    """True when the window's pixels on the screen are not all one colour."""
    try:
        geometry = window.get_geometry()
        seen = set()
        for fraction in SAMPLE_ROWS:
            y = min(geometry.height - 1, int(geometry.height * fraction))
            image = window.get_image(0, y, geometry.width, 1, X.ZPixmap, 0xFFFFFFFF)
            data = image.data
            # 32 bits a pixel at depths 24 and 32.
            seen.update(data[i:i + 4] for i in range(0, len(data), 4))
            if len(seen) > 1:
                return True
    except xerror.XError:
        return False
    return False


def one_start(program, environment, log_path):
    """(map ms, first paint ms, phases) of one start; the program is stopped afterwards."""
    connection = xdisplay.Display()
    root = connection.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    connection.sync()
    with open(log_path, "w") as log:
        started = now_ms()
        process = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL,
                                   stderr=log)
    mapped_at = None
    window = None
    try:
        deadline = time.monotonic() + LIMIT_S
        while window is None:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("no window mapped")
            if not connection.pending_events():
                time.sleep(0.0005)
                continue
            event = connection.next_event()
            if event.type == X.MapNotify and is_ours(event.window):
                mapped_at = now_ms()
                window = event.window
        while not painted(window):
            if time.monotonic() > deadline:
                raise RuntimeError("the window was never painted")
            time.sleep(0.0005)
        painted_at = now_ms()
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        connection.close()
    with open(log_path) as log:
        found = TRACE.search(log.read())
    phases = [float(v) for v in found.groups()] if found else None
    return mapped_at - started, painted_at - started, phases


def main():
    program, starts = sys.argv[1], int(sys.argv[2])
    environment = dict(os.environ, WEBINSTALLER_TRACE_STARTUP="1")
    maps, paints, phases = [], [], []
    with tempfile.TemporaryDirectory(prefix="window_bench_") as scratch:
        log_path = os.path.join(scratch, "stderr")
        one_start(program, environment, log_path)  # caches warm, not counted
        for number in range(1, starts + 1):
            mapped, first_paint, inside = one_start(program, environment, log_path)
            maps.append(mapped)
            paints.append(first_paint)
            text = "start %d: map %.1f ms, first paint %.1f ms" % (number, mapped, first_paint)
            if inside:
                phases.append(inside)
                text += "; " + ", ".join("%s %.1f" % pair for pair in zip(PHASES, inside))
            print(text, flush=True)
    print("median of %d starts: map %.1f ms, first paint %.1f ms" %
          (starts, statistics.median(maps), statistics.median(paints)))
    if phases:
        medians = [statistics.median(column) for column in zip(*phases)]
        print("median phases (ms since exec): " +
              ", ".join("%s %.1f" % pair for pair in zip(PHASES, medians)))
    else:
        print("no start-up trace from the program (a build without it?)")


if __name__ == "__main__":
    main()
