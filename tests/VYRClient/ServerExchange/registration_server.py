#!/usr/bin/env python3
"""The registration peer of the registration tests: HTTP/1.0 on 127.0.0.1.

    python3 registration_server.py LOGDIR [ADDRESS]

With a second argument ADDRESS (a loopback address) it serves there instead.
Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or two minutes have passed. Every request, whatever its
target, gets a registration answer with a short body.

LOGDIR/control.json is read again for every request (missing: all defaults); each key
gives a header's value, null leaves the header out:
  "computerid": "X-Vantir-TeskClient-ComputerId" (default "1234,0,6603"),
  "version": "X-Vantir-ClientRegister-Version" (default "4.1.4.0"),
  "status": "X-Vantir-ClientRegister-Status" (default: none),
  "date": "Date" (default: now, RFC 822 in GMT),
  "http_status": the status code (default 200),
  "fields": a list of [name, value] header fields sent after those (default none), so
  the peer can also answer as a relay.

LOGDIR/requests.log gets the request line of every request as received, one a line;
LOGDIR/<n>.req the whole head of request n (from 1, in arrival order). Both are written
before the answer.
"""
import email.utils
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
        fields = []
        for key, name, default in (
            ("computerid", "X-Vantir-TeskClient-ComputerId", "1234,0,6603"),
            ("version", "X-Vantir-ClientRegister-Version", "4.1.4.0"),
            ("status", "X-Vantir-ClientRegister-Status", None),
            ("date", "Date", email.utils.formatdate(usegmt=True)),
        ):
            value = settings.get(key, default)
            if value is not None:
                fields.append("%s: %s" % (name, value))
        fields += ["%s: %s" % (name, value) for name, value in settings.get("fields", [])]
        body = b"registered\n"
        status = int(settings.get("http_status", 200))
        send_answer(self.request, status, fields, body)


def main():
    serve_until_input_closes(LoopbackServer((address, 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
