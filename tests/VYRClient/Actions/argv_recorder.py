#!/usr/bin/env python3
"""Records the arguments it is given, for the tests of the commands that start programs.

    argv_recorder.py OUT [ARG...]

Sleeps a little, so that a command that waits for it is seen to wait, then writes each ARG
on a line of its own to OUT, through a temporary file renamed into place, so OUT appears
only when complete.
"""
import os
import sys
import time

time.sleep(0.3)
out = sys.argv[1]
with open(out + ".part", "w") as f:
    for argument in sys.argv[2:]:
        f.write(argument + "\n")
os.rename(out + ".part", out)
