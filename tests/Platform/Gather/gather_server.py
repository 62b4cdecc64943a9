#!/usr/bin/env python3
"""The site server of the gathering tests: HTTP/1.0 on 127.0.0.1, serving the files
under a root folder.

    python3 gather_server.py ROOT LOGDIR

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or two minutes have passed. A GET of target P (absolute
form "http://host/P" too) serves the file ROOT + P, the query (from the first "?") cut
off and the rest percent-decoded; 404 when there is none. A request whose query starts with "Time=" is a site
directory request: its reply also carries the server date and, when set, the local
address header. A gather through the server's mirror path ("?url=" and the site's URL)
is served as a request of that URL. As the agent's server it also answers registrations
and keeps and accepts reports (tests/TestSupport/agent_paths.py, whose settings are read
from the control file too; the reports go to LOGDIR/report-<n>.txt).

ROOT/control.json is read again for every request (missing: all defaults):
  "server_date": text of the directory date header (default below; null: no header),
  "local_addr": text of the local address header on directory replies (default: none),
  "empty_directory": true: directory replies are "Content-Length: 0" without a body,
  "missing": [paths]: 404 for these,
  "cut": {path: n}: the full Content-Length, then only n bytes of the body and close,
  "tamper": [paths]: the last byte of the body XOR 1,
  "endless": {path: n}: 200 without Content-Length, then zero bytes until the client
      goes away or n bytes are out (so that a client without a bound cannot fill the
      disk); ROOT/sent.log then gets the line "PATH COUNT", the body bytes the
      socket took.
Paths are targets without their query, as sent or percent-decoded. A control file that does not parse answers 500.

LOGDIR/requests.log gets the request line of every request as received, one a line;
LOGDIR/<n>.req the whole bytes of request n (from 1, in arrival order). Both are
written before the reply.
"""
import os
import socket
import socketserver
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "TestSupport"))
from agent_paths import ReportKeeper, agent_answer, mirrored_target, split_target  # noqa: E402
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_control, read_request, send_answer, serve_until_input_closes)

LIFETIME = 120  # seconds; the server stops by itself
DEFAULT_DATE = "Tue, 05 Mar 2024 13:07:09 +0000"
CHUNK = 65536
ENDLESS_SEND_BUFFER = 65536  # bytes
root = os.path.realpath(sys.argv[1])
requests = RequestLog(sys.argv[2])
reports = ReportKeeper(sys.argv[2])
reports_lock = threading.Lock()
sent_lock = threading.Lock()


def local_file(path):
    """The served file of a target path, or None when it names none under the root."""
    whole = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not (whole + "/").startswith(root + "/") or not os.path.isfile(whole):
        return None
    return whole


def head_bytes(status, fields):
    return ("HTTP/1.0 %s\r\n" % status + "".join(f + "\r\n" for f in fields) + "\r\n").encode("latin-1")


def send_endless(sock, path, fields, stop):
    """The socket's send buffer is kept small, so the count stays close to what the
    client really took."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, ENDLESS_SEND_BUFFER)
    sent = 0
    try:
        sock.sendall(head_bytes("200 OK", fields))
        zeros = bytes(CHUNK)
        while sent < stop:
            sent += sock.send(zeros[: min(CHUNK, stop - sent)])
    except (BrokenPipeError, ConnectionResetError):
        pass
    with sent_lock:
        with open(os.path.join(root, "sent.log"), "a") as out:
            out.write("%s %d\n" % (path, sent))


def send_file(sock, whole, fields, cut, tamper):
    size = os.path.getsize(whole)
    sock.sendall(head_bytes("200 OK", fields + ["Content-Length: %d" % size]))
    send = size if cut is None else min(cut, size)
    with open(whole, "rb") as source:
        done = 0
        while done < send:
            piece = source.read(min(CHUNK, send - done))
            if not piece:
                break
            if tamper and done + len(piece) == size:
                piece = piece[:-1] + bytes([piece[-1] ^ 1])
            sock.sendall(piece)
            done += len(piece)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        head, body = read_request(sock)
        if not head:
            return
        request_line = requests.add(head + body)
        try:
            self.serve(sock, request_line, body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve(self, sock, request_line, body):
        try:
            settings = read_control(root)
        except ValueError as error:
            message = ("control.json: %s" % error).encode()
            sock.sendall(head_bytes("500 Bad Control", ["Content-Length: %d" % len(message)]) + message)
            return
        path, query = split_target(request_line)
        answer = agent_answer(request_line.split(" ")[0], path, settings, body, reports, reports_lock)
        if answer is not None:
            send_answer(sock, *answer)
            return
        path, query = mirrored_target(path, query)
        fields = []
        directory = query is not None and query.startswith("Time=")
        if directory:
            date = settings.get("server_date", DEFAULT_DATE)
            if date is not None:
                fields.append("X-Vantir-Directory-Server-Date: " + date)
            if settings.get("local_addr") is not None:
                fields.append("X-VYR-HTTP-Local-Addr: " + settings["local_addr"])
        named = lambda key: path in settings.get(key, []) or urllib.parse.unquote(path) in settings.get(key, [])
        whole = None if named("missing") else local_file(urllib.parse.unquote(path))
        cut = settings.get("cut", {})
        cut = cut.get(path, cut.get(urllib.parse.unquote(path)))
        endless = settings.get("endless", {})
        endless = endless.get(path, endless.get(urllib.parse.unquote(path)))
        if endless is not None:
            send_endless(sock, path, fields, endless)
        elif directory and settings.get("empty_directory") and not named("missing"):
            sock.sendall(head_bytes("200 OK", fields + ["Content-Length: 0"]))
        elif whole is None:
            message = b"not here"
            sock.sendall(head_bytes("404 Not Found", ["Content-Length: %d" % len(message)]) + message)
        else:
            send_file(sock, whole, fields, cut, named("tamper"))


class Server(LoopbackServer):
    request_queue_size = 64


def main():
    serve_until_input_closes(Server(("127.0.0.1", 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
