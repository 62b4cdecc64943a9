#!/usr/bin/env python3
"""Checks the file answers of http_server.py by themselves, over a raw socket: ranges,
416, and each scripted behaviour of control.json, judged against the file's own bytes.

    python3 check_http_server_files.py

Exits 1 when anything is wrong.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(condition, text):
    print(("ok    " if condition else "WRONG ") + text)
    if not condition:
        failures.append(text)


def exchange(port, target, fields=(), read_timeout=10.0):
    """Status code, lower-cased headers, body, and whether the server closed (False when
    read_timeout seconds passed with the connection still open)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n%s\r\n" %
                      (target, "".join(f + "\r\n" for f in fields))).encode())
        deadline = time.monotonic() + read_timeout
        data, closed = b"", False
        try:
            while time.monotonic() < deadline:
                sock.settimeout(max(0.01, deadline - time.monotonic()))
                piece = sock.recv(65536)
                if not piece:
                    closed = True
                    break
                data += piece
        except socket.timeout:
            pass
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    code = int(lines[0].split(" ")[1]) if len(lines[0].split(" ")) > 1 else 0
    return code, headers, body, closed


def main():
    work = tempfile.mkdtemp(prefix="vyr-http-files.")
    server = None
    try:
        os.makedirs(os.path.join(work, "files"))
        data = os.urandom(300000)
        with open(os.path.join(work, "files", "f"), "wb") as out:
            out.write(data)
        server = subprocess.Popen([sys.executable, os.path.join(here, "http_server.py"), work],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline())
        n = len(data)

        for field, code, content_range, body in (
                (None, 200, None, data),
                ("Range:bytes=0-", 206, "bytes 0-%d/%d" % (n - 1, n), data),
                ("Range:bytes=1230-", 206, "bytes 1230-%d/%d" % (n - 1, n), data[1230:]),
                ("Range: bytes=10-19", 206, "bytes 10-19/%d" % n, data[10:20]),
                ("Range: bytes=-5", 206, "bytes %d-%d/%d" % (n - 5, n - 1, n), data[-5:]),
                ("Range: bytes=%d-" % n, 416, "bytes */%d" % n, b""),
                ("Range: bytes=0-1,5-6", 200, None, data)):
            got = exchange(port, "/files/f", [field] if field else [])
            check(got[0] == code and got[1].get("content-range") == content_range and got[2] == body and
                  got[1].get("content-length") == str(len(body)), "%s: %d %s" % (field, code, content_range or ""))
        check(exchange(port, "/files/none")[0] == 404 and exchange(port, "/files/../http_server.py")[0] == 404,
              "404 for a file not in the folder")

        def script(entry):
            with open(os.path.join(work, "control.json.part"), "w") as control:
                json.dump({"f": entry}, control)
            os.replace(os.path.join(work, "control.json.part"), os.path.join(work, "control.json"))

        script({"status": 503})
        check(exchange(port, "/files/f")[0] == 503, "scripted status 503")
        script({"ignore_range": True})
        got = exchange(port, "/files/f", ["Range:bytes=100-"])
        check(got[0] == 200 and got[2] == data and "content-range" not in got[1], "a range ignored: 200, whole file")
        script({"content_range": "bytes 0-98/100"})
        got = exchange(port, "/files/f", ["Range:bytes=0-"])
        check(got[0] == 206 and got[1].get("content-range") == "bytes 0-98/100" and got[2] == data,
              "a scripted Content-Range with the true bytes")
        script({"length": 7})
        got = exchange(port, "/files/f")
        check(got[1].get("content-length") == "7" and got[2] == data, "a scripted Content-Length")
        script({"no_length": True})
        got = exchange(port, "/files/f")
        check("content-length" not in got[1] and got[2] == data and got[3], "no Content-Length, then the close")
        script({"cut_after": 1234})
        got = exchange(port, "/files/f")
        check(got[1].get("content-length") == str(n) and got[2] == data[:1234] and got[3], "cut after 1234 bytes")
        script({"stall_after": 4321})
        started = time.monotonic()
        got = exchange(port, "/files/f", read_timeout=1.5)
        check(got[2] == data[:4321] and not got[3] and time.monotonic() - started >= 1.5,
              "a stall after 4321 bytes keeps the connection open")
        script({"stall_after": 0, "pace_ms": 1})
        got = exchange(port, "/files/f", ["Range:bytes=5-"], read_timeout=1.0)
        check(got[0] == 206 and got[2] == b"" and not got[3], "a stall before the first byte of a range")
        script({"trickle_after": 1000, "trickle_ms": 100})
        started = time.monotonic()
        got = exchange(port, "/files/f", read_timeout=1.5)
        check(data[:1005] == got[2][:1005] and 1005 <= len(got[2]) < 1100 and not got[3],
              "a trickle after 1000 bytes: a byte every 100 ms")
        script({"pace_ms": 20})
        started = time.monotonic()
        got = exchange(port, "/files/f")
        check(got[2] == data and time.monotonic() - started >= 0.08, "a paced body arrives whole")
    finally:
        if server:
            server.stdin.close()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
