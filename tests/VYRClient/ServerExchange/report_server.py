#!/usr/bin/env python3
"""The report peer of the report tests: HTTP/1.0 on 127.0.0.1.

    python3 report_server.py LOGDIR

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or two minutes have passed. Every request, whatever its
target, is read whole (its body by its Content-Length) and answered with a short body.

LOGDIR/control.json is read again for every request (missing: all defaults):
  "status": the value of "X-Vantir-TeskClient-Status" (default "1"; null leaves it out),
  "http_status": the status code (default 200),
  "make_folders": paths that become folders holding a file "blocker", made before the
    answer goes out (a file in the way is removed first), so that what the agent does
    after the post finds them.

LOGDIR/requests.log gets the request line of every request, one a line; LOGDIR/<n>.req
the whole head of request n (from 1, in arrival order), LOGDIR/<n>.body its body, byte
for byte, and LOGDIR/<n>.read the body as this server reads a report (report_reader.describe).
All are written before the answer.
"""
import os
import socketserver
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "TestSupport"))
from report_reader import describe  # noqa: E402
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_control, read_head, send_answer, serve_until_input_closes)

LIFETIME = 120  # seconds; the server stops by itself
log_dir = sys.argv[1]
requests = RequestLog(log_dir)


def content_length(head):
    for line in head.decode("latin-1").split("\n")[1:]:
        name, sep, value = line.partition(":")
        if sep and name.strip().lower() == "content-length":
            return int(value.strip())
    return 0


def read_body(sock, length):
    body = b""
    while len(body) < length:
        chunk = sock.recv(length - len(body))
        if not chunk:
            break
        body += chunk
    return body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head = read_head(self.request)
        if not head:
            return
        body = read_body(self.request, content_length(head))
        # The body goes down first: a reader that sees the request line finds its body.
        number = requests.count + 1
        with open(os.path.join(log_dir, "%d.body" % number), "wb") as out:
            out.write(body)
        with open(os.path.join(log_dir, "%d.read" % number), "w") as out:
            out.write(describe(body))
        requests.add(head)
        settings = read_control(log_dir)
        for path in settings.get("make_folders", []):
            if os.path.isfile(path):
                os.remove(path)
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, "blocker"), "w") as out:
                out.write("in the way\n")
        fields = []
        status = settings.get("status", "1")
        if status is not None:
            fields.append("X-Vantir-TeskClient-Status: %s" % status)
        send_answer(self.request, int(settings.get("http_status", 200)), fields, b"thanks\n")


def main():
    serve_until_input_closes(LoopbackServer(("127.0.0.1", 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
