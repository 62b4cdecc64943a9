#!/usr/bin/env python3
"""The agent's server for the tests that run the agent: HTTP/1.0 on 127.0.0.1, or on the
loopback address ADDRESS when given (a relay the agent chose).

    python3 agent_server.py LOGDIR [ADDRESS]

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or ten minutes have passed. A GET of the registration
path gets a registration answer and a POST of the report path is kept and accepted
(agent_paths.py, whose settings LOGDIR/control.json holds, read again for every
request); everything else, gathers through the mirror path included, gets 404.

LOGDIR/requests.log gets the request line of every request as received, one a line;
LOGDIR/<n>.req the whole bytes of request n (from 1, in arrival order), written before
the answer; LOGDIR/report-<n>.txt the body of report n.
"""
import os
import socketserver
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_paths import ReportKeeper, agent_answer, split_target  # noqa: E402
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_control, read_request, send_answer, serve_until_input_closes)

LIFETIME = 600  # seconds; the server stops by itself
log_dir = sys.argv[1]
address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
requests = RequestLog(log_dir)
reports = ReportKeeper(log_dir)
lock = threading.Lock()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head, body = read_request(self.request)
        if not head:
            return
        line = requests.add(head + body)
        path, _ = split_target(line)
        answer = agent_answer(line.split(" ")[0], path, read_control(log_dir), body, reports, lock)
        send_answer(self.request, *(answer or (404, [], b"not here")))


def main():
    serve_until_input_closes(LoopbackServer((address, 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
