#!/usr/bin/env python3
"""A scripted HTTP/1.0 peer for the client tests, on 127.0.0.1 only.

Prints its port on the first line of standard output, then serves until its standard
input closes (the test ended) or a minute and a half has passed. Each path names one
behaviour; any other path echoes the request's bytes as the body. Requests in absolute
form ("GET http://host/path", as a proxy receives them) are served by their path.
"""
import hashlib
import itertools
import os
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "TestSupport"))
from loopback_server import read_request, serve_until_input_closes  # noqa: E402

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


def one_byte_a_second(byte):
    return itertools.repeat(byte)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        with connections_lock:
            number = next(log_numbers)
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        head, body = read_request(sock)
        if not head:
            return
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
        elif path == "/post":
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
