"""Starts Orca with its debug file written line by line, so a test reads each utterance as it
is said (Orca opens the file block-buffered). Usage: orca_launcher.py DEBUG_FILE [orca args]."""

import builtins
import runpy
import sys

debug_file = sys.argv[1]
sys.argv = ["orca", "--debug", "--debug-file", debug_file] + sys.argv[2:]

plain_open = builtins.open


def line_buffered_open(file, mode="r", *args, **kwargs):
    if file == debug_file and "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return plain_open(file, mode, *args, **kwargs)


builtins.open = line_buffered_open
orca = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
# Another desktop's Orca under the same user (another suite) is no reason to stop.
orca["main"].__globals__["otherOrcas"] = lambda: []
sys.exit(orca["main"]())
