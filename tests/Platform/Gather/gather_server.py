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
  "endless": {path: n} (or [paths], n = ENDLESS_CAP): 200 without Content-Length, then
      zero bytes until the peer goes or n bytes have gone (so that a client without a
      bound cannot fill the disk), whether or not the path names a file; the send
      buffer is held at ENDLESS_SNDBUF so that what the peer never read stays small,
  "trickle": {path: "header" or "body"}: one byte a second, of a header line that never
      ends or of the file's body after its whole header, for at most TRICKLE_SECONDS.
Paths are targets without their query, as sent or percent-decoded. A control file that does not parse answers 500.

LOGDIR/requests.log gets the request line of every request as received, one a line;
LOGDIR/<n>.req the whole bytes of request n (from 1, in arrival order). Both are
written before the reply. LOGDIR/sent.log gets a line "PATH BYTES SNDBUF" for every file
body once its sending ends: the target path, the body bytes the socket took, and the
socket's send buffer size then.
"""
import itertools
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "TestSupport"))
from agent_paths import ReportKeeper, agent_answer, mirrored_target, split_target  # noqa: E402
from loopback_server import (  # noqa: E402
    LoopbackServer, RequestLog, read_control, read_request, send_answer, serve_until_input_closes)

LIFETIME = 120  # seconds; the server stops by itself
DEFAULT_DATE = "Tue, 05 Mar 2024 13:07:09 +0000"
CHUNK = 65536
TRICKLE_SECONDS = 60  # seconds; the most a trickled answer goes on
ENDLESS_CAP = 64 << 20  # bytes; an endless body stops here, far beyond any test file
ENDLESS_SNDBUF = 65536  # bytes asked for the send buffer of an endless body
root = os.path.realpath(sys.argv[1])
requests = RequestLog(sys.argv[2])
reports = ReportKeeper(sys.argv[2])
reports_lock = threading.Lock()
sent_lock = threading.Lock()


def log_sent(sock, path, sent):
    with sent_lock, open(os.path.join(sys.argv[2], "sent.log"), "a") as out:
        out.write("%s %d %d\n" % (path, sent, sock.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)))


def local_file(path):
    """The served file of a target path, or None when it names none under the root."""
    whole = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not (whole + "/").startswith(root + "/") or not os.path.isfile(whole):
        return None
    return whole


def head_bytes(status, fields):
    return ("HTTP/1.0 %s\r\n" % status + "".join(f + "\r\n" for f in fields) + "\r\n").encode("latin-1")


def send_file(sock, whole, fields, cut, tamper, counted):
    """Sends the file's answer; counted[0] holds the body bytes the socket took so far."""
    size = os.path.getsize(whole)
    sock.sendall(head_bytes("200 OK", fields + ["Content-Length: %d" % size]))
    send = size if cut is None else min(cut, size)
    with open(whole, "rb") as source:
        while counted[0] < send:
            piece = source.read(min(CHUNK, send - counted[0]))
            if not piece:
                break
            if tamper and counted[0] + len(piece) == size:
                piece = piece[:-1] + bytes([piece[-1] ^ 1])
            sock.sendall(piece)
            counted[0] += len(piece)


def send_endless(sock, fields, stop, counted):
    """A body with no announced end; counted[0] holds the bytes the socket took so far."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, ENDLESS_SNDBUF)
    sock.sendall(head_bytes("200 OK", fields))
    piece = bytes(CHUNK)
    while counted[0] < stop:
        counted[0] += sock.send(piece[: min(CHUNK, stop - counted[0])])


def send_trickle(sock, whole, fields, where):
    """The answer one byte a second, in its header or in its body."""
    if where == "header":
        sock.sendall(b"HTTP/1.0 200 OK\r\nX-Slow: ")
        source = itertools.repeat(b"s")
    else:
        sock.sendall(head_bytes("200 OK", fields + ["Content-Length: %d" % os.path.getsize(whole)]))
        with open(whole, "rb") as body:
            source = [bytes([byte]) for byte in body.read()]
    deadline = time.time() + TRICKLE_SECONDS
    for byte in source:
        if time.time() >= deadline:
            return
        sock.sendall(byte)
        time.sleep(1)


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
        if isinstance(endless, list):
            endless = {listed: ENDLESS_CAP for listed in endless}
        endless = endless.get(path, endless.get(urllib.parse.unquote(path)))
        if endless is not None:
            counted = [0]
            try:
                send_endless(sock, fields, endless, counted)
            finally:
                log_sent(sock, urllib.parse.unquote(path), counted[0])
        elif directory and settings.get("empty_directory") and not named("missing"):
            sock.sendall(head_bytes("200 OK", fields + ["Content-Length: 0"]))
        elif whole is None:
            message = b"not here"
            sock.sendall(head_bytes("404 Not Found", ["Content-Length: %d" % len(message)]) + message)
        else:
            counted = [0]
            try:
                trickle = settings.get("trickle", {})
                trickle = trickle.get(path, trickle.get(urllib.parse.unquote(path)))
                if trickle is not None:
                    send_trickle(sock, whole, fields, trickle)
                else:
                    send_file(sock, whole, fields, cut, named("tamper"), counted)
            finally:
                log_sent(sock, urllib.parse.unquote(path), counted[0])


class Server(LoopbackServer):
    request_queue_size = 64


def main():
    serve_until_input_closes(Server(("127.0.0.1", 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
