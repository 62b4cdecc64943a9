#!/usr/bin/env python3
"""A stand-in for the system commands (restart, power off, broadcast) and for the prompt
program of the restart dialog.

    command_recorder.py EVENTS NOLOGIN NAME [ARG...]

Appends one JSON line to EVENTS: {"name": NAME, "args": [ARG...], "nologin": the text of
the file NOLOGIN or null when there is none, "file": the text of the last ARG when it
names a readable file (the broadcast's warning), else null}. With NAME "prompt" it plays
the prompt program: ARG is the reply; it reads its standard input to the end into
"request", records, and then writes the reply.
"""
import json
import os
import sys


def text_of(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return None


events, nologin, name = sys.argv[1], sys.argv[2], sys.argv[3]
args = sys.argv[4:]
record = {"name": name, "args": args, "nologin": text_of(nologin), "file": None}
if name == "prompt":
    record["request"] = sys.stdin.buffer.read().decode("latin-1")
    record["args"] = []
elif args:
    record["file"] = text_of(args[-1])
line = (json.dumps(record) + "\n").encode()
fd = os.open(events, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
os.write(fd, line)
os.close(fd)
if name == "prompt":
    sys.stdout.write(args[0] if args else "")
    sys.stdout.flush()
