"""A second process for the lock tests, using POSIX record locks through fcntl.lockf.

hold PATH shared|exclusive SECONDS: takes the lock (waiting for it), prints "locked",
    keeps it for SECONDS and exits.
try PATH: tries an exclusive lock without waiting; prints "taken" or "busy".
"""
import fcntl
import os
import sys
import time

command, path = sys.argv[1], sys.argv[2]
fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
if command == "hold":
    fcntl.lockf(fd, fcntl.LOCK_SH if sys.argv[3] == "shared" else fcntl.LOCK_EX)
    print("locked", flush=True)
    time.sleep(float(sys.argv[4]))
elif command == "try":
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        print("taken")
    except OSError:
        print("busy")
