"""A stand-in for the prompt program. The test puts it at the prompt program's path with a
first line naming the Python interpreter, and the file "script.json" beside it says what
to do:

    {"pieces": [["text", seconds before it], ...]   written to standard output in turn
     "run": [program, argument, ...]                 instead: runs the program with the
                                                     request on its input and "environment"
                                                     as its environment, records its
                                                     output and passes it on
     "environment": {...}
     "unread": true}                                 instead: ends at once, reading nothing

Before answering it records, beside itself: "started" (its pid, at once), "request" (its
whole standard input, read to the end), "environment" (the environment it was started
with, NUL-separated, as the kernel holds it) and "arguments" (how many it got after its
own name); "done" once it has answered.
"""
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def record(name, data):
    path = os.path.join(here, name)
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.rename(path + ".part", path)


record("started", str(os.getpid()).encode())
with open(os.path.join(here, "script.json")) as f:
    script = json.load(f)
if script.get("unread"):
    sys.exit(0)
request = sys.stdin.buffer.read()
record("request", request)
# Python adds variables of its own to os.environ; the kernel's copy is what exec gave.
with open("/proc/self/environ", "rb") as f:
    record("environment", f.read())
record("arguments", str(len(sys.argv) - 1).encode())

if "run" in script:
    answer = subprocess.run(script["run"], input=request, stdout=subprocess.PIPE,
                            env=script.get("environment", {})).stdout
    record("reply", answer)
    sys.stdout.buffer.write(answer)
    sys.stdout.flush()
else:
    for text, delay in script.get("pieces", []):
        time.sleep(delay)
        sys.stdout.buffer.write(text.encode("latin-1"))
        sys.stdout.flush()
sys.stdout.close()
record("done", b"")
