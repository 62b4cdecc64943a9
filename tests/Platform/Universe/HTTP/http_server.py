#!/usr/bin/env python3
"""A scripted HTTP/1.0 peer for the client tests, on 127.0.0.1 only.

    python3 http_server.py [LOGDIR]

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or a minute and a half has passed. Each path names one
behaviour; any other path echoes the request's bytes as the body. Requests in absolute
form ("GET http://host/path", as a proxy receives them) are served by their path. With
LOGDIR, the bytes of request n go to LOGDIR/<n>.req.

/files/<name> serves the file LOGDIR/files/<name> (404 when there is none). A request
with one range "Range: bytes=A-B", "bytes=A-" or "bytes=-N" (a blank after the colon or
not) gets 206 with that part and "Content-Range: bytes A-B/LENGTH"; one that starts past
the end gets 416 with "Content-Range: bytes */LENGTH"; any other Range is ignored.
LOGDIR/control.json, read again for every request, may script each file by its name:
{"<name>": {...}} with any of
  "status": N          answer status N with a short body instead of the file,
  "ignore_range": true answer 200 with the whole file even when a range was asked,
  "content_range": T   send T as the Content-Range value instead of the true one,
  "length": N          announce N as the Content-Length instead of the true length,
  "no_length": true    send no Content-Length,
  "pace_ms": N         wait N ms after each 64 KiB of the body,
  "stall_after": N     send at most N bytes of the body, then nothing more, holding the
                       connection until the client closes it (at most a minute),
  "cut_after": N       send at most N bytes of the body, then close,
  "trickle_after": N   send N bytes of the body at once, then the rest one byte every
                       "trickle_ms" (default 50) ms, for at most a minute: a transfer that
                       is slow but never silent, so the client's checks keep running.
"""
import hashlib
import itertools
import json
import os
import re
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "TestSupport"))
from loopback_server import read_body, read_head, serve_until_input_closes  # noqa: E402

LIFETIME = 90  # seconds; the server stops by itself
SENDING = 60  # seconds; the most any slow or endless answer goes on
CREDENTIALS = b"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="  # Aladdin / open sesame
connections = 0
closes_seen = 0  # endless answers whose client went away
connections_lock = threading.Lock()
log_numbers = itertools.count(1)
log_dir = sys.argv[1] if len(sys.argv) > 1 else None


def path_of(head):
    target = head.split(b"\r\n", 1)[0].split(b" ")[1] if b" " in head else b"/"
    if target.startswith(b"http://"):
        rest = target[len(b"http://"):]
        slash = rest.find(b"/")
        target = rest[slash:] if slash >= 0 else b"/"
    return target.decode("latin-1")


def answer(status, body, fields=(), length=True):
    text = "HTTP/1.0 %s\r\n" % status
    for field in fields:
        text += field + "\r\n"
    if length:
        text += "Content-Length: %d\r\n" % len(body)
    return text.encode("latin-1") + b"\r\n" + body


def send_paced(sock, pieces, pause):
    """Sends each piece and waits `pause` seconds after it, for at most SENDING seconds."""
    deadline = time.time() + SENDING
    for piece in pieces:
        if time.time() >= deadline:
            return
        sock.sendall(piece)
        time.sleep(pause)


def read_script(name):
    """The scripted behaviour of a served file: its entry in LOGDIR/control.json."""
    try:
        with open(os.path.join(log_dir, "control.json"), "rb") as control:
            return json.load(control).get(name, {})
    except FileNotFoundError:
        return {}


def range_of(head):
    """The value of the request's Range field, or None."""
    for line in head.split(b"\r\n")[1:]:
        name, colon, value = line.partition(b":")
        if colon and name.strip().lower() == b"range":
            return value.strip().decode("latin-1")
    return None


def byte_range(value, length):
    """(first, last) of one "bytes=" range within the length, "unsatisfiable" for one that
    starts past the end, or None when the whole file is to be sent."""
    found = re.fullmatch(r"bytes\s*=\s*(\d*)\s*-\s*(\d*)", value or "", re.ASCII | re.IGNORECASE)
    if not found or (found.group(1) == "" and found.group(2) == ""):
        return None
    if found.group(1) == "":
        suffix = int(found.group(2))
        return (max(0, length - suffix), length - 1) if suffix > 0 else "unsatisfiable"
    first = int(found.group(1))
    last = int(found.group(2)) if found.group(2) else length - 1
    if found.group(2) and last < first:
        return None
    if first >= length:
        return "unsatisfiable"
    return first, min(last, length - 1)


def hold_until_closed(sock):
    """Sends nothing more and waits, at most SENDING seconds, for the client to close."""
    deadline = time.time() + SENDING
    sock.settimeout(1.0)
    while time.time() < deadline:
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def serve_file(sock, name, head):
    path = os.path.join(log_dir or "", "files", name)
    if not log_dir or "/" in name or name in ("", ".", "..") or not os.path.isfile(path):
        sock.sendall(answer("404 Not Found", b"not here"))
        return
    script = read_script(name)
    if "status" in script:
        sock.sendall(answer("%d Scripted" % script["status"], b"scripted answer"))
        return
    with open(path, "rb") as source:
        data = source.read()
    part = None if script.get("ignore_range") else byte_range(range_of(head), len(data))
    if part == "unsatisfiable":
        sock.sendall(answer("416 Range Not Satisfiable", b"", ["Content-Range: bytes */%d" % len(data)]))
        return
    fields = []
    if part is None:
        status, body = "200 OK", data
    else:
        first, last = part
        status, body = "206 Partial Content", data[first:last + 1]
        fields.append("Content-Range: bytes %d-%d/%d" % (first, last, len(data)))
    if "content_range" in script:
        fields = [f for f in fields if not f.startswith("Content-Range:")]
        fields.append("Content-Range: " + script["content_range"])
        status = "206 Partial Content"
    if not script.get("no_length"):
        fields.append("Content-Length: %d" % script.get("length", len(body)))
    sock.sendall(answer(status, b"", fields, length=False))
    limit = len(body)
    for key in ("stall_after", "cut_after"):
        if key in script:
            limit = min(limit, script[key])
    if "trickle_after" in script:
        limit = min(limit, script["trickle_after"])
    pause = script.get("pace_ms", 0) / 1000.0
    piece = 65536
    for at in range(0, limit, piece):
        sock.sendall(body[at:min(at + piece, limit)])
        if pause:
            time.sleep(pause)
    if "trickle_after" in script:
        send_paced(sock, (body[at:at + 1] for at in range(limit, len(body))), script.get("trickle_ms", 50) / 1000.0)
    if "stall_after" in script and script["stall_after"] < len(body):
        hold_until_closed(sock)


def one_byte_a_second(byte):
    return itertools.repeat(byte)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        with connections_lock:
            number = next(log_numbers)
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        head = read_head(sock)
        if not head:
            return
        # A slow reader: the body is taken 64 KiB every 40 ms, some 1.6 MB/s.
        body = read_body(sock, head, 0.04 if path_of(head).startswith("/slowread") else 0.0)
        if log_dir:
            with open(os.path.join(log_dir, "%d.req" % number), "wb") as log:
                log.write(head + body)
        path = path_of(head)
        try:
            self.serve(sock, path, head, body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve(self, sock, path, head, body):
        global closes_seen
        if path == "/connections":
            with connections_lock:
                count = connections - 1  # not this one
            sock.sendall(answer("200 OK", b"%d" % count))
        elif path == "/closed":
            with connections_lock:
                count = closes_seen
            sock.sendall(answer("200 OK", b"%d" % count))
        elif path.startswith("/trickle/"):
            # One byte a second in the header, in a body with a length, or in one without.
            start = {
                "/trickle/header": b"HTTP/1.0 200 OK\r\nX-Slow: ",
                "/trickle/body": b"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n",
                "/trickle/nolength": b"HTTP/1.0 200 OK\r\n\r\n",
            }[path]
            sock.sendall(start)
            send_paced(sock, one_byte_a_second(b"t"), 1.0)
        elif path == "/lines":
            sock.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            send_paced(sock, (b"line %d\n" % n for n in itertools.count(1)), 0.02)
        elif path.startswith("/paced/"):
            # /paced/<pieces>/<bytes a piece>/<ms after each piece>, with its length.
            pieces, size, pause = (int(part) for part in path[len("/paced/"):].split("/"))
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % (pieces * size))
            send_paced(sock, (bytes([n % 256]) * size for n in range(pieces)), pause / 1000.0)
        elif path == "/endless" or path.startswith("/endless/"):
            # Without a length, or with the (lying) length after the slash; counted in
            # /closed once the client has gone.
            length = path[len("/endless/"):]
            sock.sendall(b"HTTP/1.0 200 OK\r\n" + (b"Content-Length: %s\r\n" % length.encode() if length else b"") + b"\r\n")
            try:
                send_paced(sock, itertools.repeat(b"e" * 1000), 0.001)
            except (BrokenPipeError, ConnectionResetError):
                with connections_lock:
                    closes_seen += 1
        elif path.startswith("/nolengthbytes/"):
            count = int(path[len("/nolengthbytes/"):])
            sock.sendall(b"HTTP/1.0 200 OK\r\n\r\n" + b"n" * count)
        elif path.startswith("/announce/"):
            # A length, then a thousand bytes of it and the close.
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %s\r\n\r\n" % path[len("/announce/"):].encode() + b"a" * 1000)
        elif path == "/nolength":
            sock.sendall(answer("200 OK", head, length=False))
        elif path.startswith("/auth"):
            lines = head.split(b"\r\n")
            if b"Authorization: " + CREDENTIALS in lines:
                sock.sendall(answer("200 OK", head))
            else:
                sock.sendall(answer("401 Unauthorized", b"denied", ['WWW-Authenticate: Basic realm="vyr"']))
        elif path == "/missing":
            sock.sendall(answer("404 Not Found", b"not here"))
        elif path == "/cut":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + b"c" * 50)
        elif path == "/noheader":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-")
        elif path == "/empty":
            sock.sendall(answer("200 OK", b""))
        elif path == "/longer":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n" + b"0123456789abcdefghij")
        elif path == "/huge":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\n" + b"h" * 1000)
        elif path == "/slow":
            # Far more than any test waits for; it ends when the client goes away.
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n")
            deadline = time.time() + 60
            while time.time() < deadline:
                sock.sendall(b"s" * 100)
                time.sleep(0.02)
        elif path == "/bytewise":
            for byte in answer("200 OK", b"bytewise body", ["X-Kind: one byte at a time"]):
                sock.sendall(bytes([byte]))
                time.sleep(0.001)
        elif path.startswith("/split/"):
            whole = answer("200 OK", b"split body", ["X-Kind: split"])
            at = int(path[len("/split/"):])
            sock.sendall(whole[:at])
            time.sleep(0.03)
            sock.sendall(whole[at:])
        elif path == "/bigheader":
            filler = "X-Filler: " + "f" * 1000
            sock.sendall(answer("200 OK", b"big", [filler] * 1048))
        elif path.startswith("/bytes/"):
            count = int(path[len("/bytes/"):])
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % count)
            block = bytes(range(256)) * 256
            while count > 0:
                piece = block[: min(count, len(block))]
                sock.sendall(piece)
                count -= len(piece)
        elif path.startswith("/files/"):
            serve_file(sock, path[len("/files/"):], head)
        elif path == "/post" or path == "/slowread":
            digest = hashlib.sha1(body).hexdigest()
            sock.sendall(answer("200 OK", head, ["X-Body-SHA1: " + digest, "x-vyr-upload-result: stored %d" % len(body)]))
        else:
            sock.sendall(answer("200 OK", head))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def verify_request(self, request, client_address):
        # Counted as accepted, in order, before the connection gets a thread of its own.
        global connections
        with connections_lock:
            connections += 1
        return True


def main():
    serve_until_input_closes(Server(("127.0.0.1", 0), Handler), LIFETIME)


if __name__ == "__main__":
    main()
