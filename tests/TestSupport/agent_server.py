#!/usr/bin/env python3
"""The agent's server for the tests that run the agent: HTTP/1.0 on 127.0.0.1, or on the
loopback address ADDRESS when given (a relay the agent chose).

    python3 agent_server.py LOGDIR [ADDRESS]

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or ten minutes have passed. A GET of the registration
path gets a registration answer and a POST of the report path is kept and accepted
(agent_paths.py, whose settings LOGDIR/control.json holds, read again for every
request); a POST of the upload path goes to the upload program the lab has too
(demo/upload_receiver.py); everything else, gathers through the mirror path included,
gets 404.

LOGDIR/requests.log gets the request line of every request as received, one a line;
LOGDIR/<n>.req the whole bytes of request n (from 1, in arrival order), written before
the answer (an upload's head only); LOGDIR/report-<n>.txt the body of report n;
LOGDIR/uploads.log and LOGDIR/uploads/ what the upload program received.
"""
import os
import socketserver
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo"))
from agent_paths import ReportKeeper, agent_answer, split_target  # noqa: E402
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_body, read_control, read_head, send_answer, serve_until_input_closes)
from upload_receiver import UploadReceiver, is_upload  # noqa: E402

LIFETIME = 600  # seconds; the server stops by itself
log_dir = sys.argv[1]
address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
requests = RequestLog(log_dir)
reports = ReportKeeper(log_dir)
uploads = UploadReceiver(log_dir)
lock = threading.Lock()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head = read_head(self.request)
        if not head:
            return
        path, query = split_target(head.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1"))
        if is_upload(head.split(b" ", 1)[0].decode("latin-1"), path):
            requests.add(head)
            send_answer(self.request, *uploads.receive(self.request, head, query, read_control(log_dir)))
            return
        body = read_body(self.request, head)
        line = requests.add(head + body)
        answer = agent_answer(line.split(" ")[0], path, read_control(log_dir), body, reports, lock)
        send_answer(self.request, *(answer or (404, [], b"not here")))


def main():
    serve_until_input_closes(LoopbackServer((address, 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
