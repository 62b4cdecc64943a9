#!/usr/bin/env python3
"""The relay peer of the relay query tests: HTTP/1.0 on 127.0.0.1.

    python3 relay_server.py LOGDIR [ADDRESS]

With a second argument ADDRESS (a loopback address) it serves there instead.
Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or two minutes have passed. Every request, whatever its
target, gets the answer LOGDIR/control.json describes (read again for every request;
missing: status 200 and no extra fields):
  "http_status": the status code,
  "fields": a list of [name, value] header fields, sent in that order,
  "body": the body as text, each character one byte (missing: "relay\n").

LOGDIR/requests.log gets the request line of every request, one a line; LOGDIR/<n>.req
the whole head of request n (from 1). Both are written before the answer.
"""
import os
import socketserver
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "TestSupport"))
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_control, read_head, send_answer, serve_until_input_closes)

LIFETIME = 120  # seconds; the server stops by itself
log_dir = sys.argv[1]
address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
requests = RequestLog(log_dir)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head = read_head(self.request)
        if not head:
            return
        requests.add(head)
        settings = read_control(log_dir)
        body = settings.get("body", "relay\n").encode("latin-1")
        fields = ["%s: %s" % (name, value) for name, value in settings.get("fields", [])]
        send_answer(self.request, int(settings.get("http_status", 200)), fields, body)


def main():
    serve_until_input_closes(LoopbackServer((address, 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
