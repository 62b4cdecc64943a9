"""The life of a scripted test server on 127.0.0.1: it prints its port on the first line
of standard output, serves on a thread of its own, and ends when its standard input
closes (the test that started it is gone) or when its lifetime has passed."""
import json
import os
import socketserver
import sys
import threading
import time


def serve_until_input_closes(server, lifetime):
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    stop = threading.Event()

    def watch_input():
        sys.stdin.read()
        stop.set()

    threading.Thread(target=watch_input, daemon=True).start()
    stop.wait(lifetime)
    server.shutdown()


def read_head(sock):
    """The request's bytes up to and including its blank line (CR LF or LF), or what came
    before the peer closed."""
    head = b""
    while b"\r\n\r\n" not in head and b"\n\n" not in head:
        byte = sock.recv(1)
        if not byte:
            break
        head += byte
    return head


def read_request(sock):
    """The request's head and the body its Content-Length announces (what came of it
    before the peer closed)."""
    head = read_head(sock)
    return head, read_body(sock, head)


def read_body(sock, head, pause=0.0):
    """The body the head's Content-Length announces (what came of it before the peer
    closed), read 64 KiB at a time with `pause` seconds after each piece."""
    if b"\r\n\r\n" not in head and b"\n\n" not in head:
        return b""
    length = 0
    for line in head.split(b"\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            try:
                length = int(line.split(b":", 1)[1].strip())
            except ValueError:
                length = 0
    body = b""
    while len(body) < length:
        piece = sock.recv(min(65536, length - len(body)))
        if not piece:
            break
        body += piece
        if pause:
            time.sleep(pause)
    return body


class RequestLog:
    """Numbers the requests as they come: folder/<n>.req holds request n's bytes and
    folder/requests.log one request line a request, in arrival order."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0

    def add(self, request):
        line = request.split(b"\n", 1)[0].rstrip(b"\r")
        with self.lock:
            self.count += 1
            with open(os.path.join(self.folder, "%d.req" % self.count), "wb") as out:
                out.write(request)
            with open(os.path.join(self.folder, "requests.log"), "ab") as out:
                out.write(line + b"\n")
        return line.decode("latin-1")


def read_control(folder):
    """The settings of folder/control.json, read afresh for every request; none without it."""
    try:
        with open(os.path.join(folder, "control.json"), "rb") as source:
            return json.load(source)
    except FileNotFoundError:
        return {}


def send_answer(sock, status, fields, body):
    """An HTTP/1.0 answer with the given status number, header lines and body; a peer that
    has gone is no failure of the server."""
    answer = "HTTP/1.0 %d Answer\r\n" % status
    answer += "".join(field + "\r\n" for field in fields)
    answer += "Content-Length: %d\r\n\r\n" % len(body)
    try:
        sock.sendall(answer.encode("latin-1") + body)
    except (BrokenPipeError, ConnectionResetError):
        pass


class LoopbackServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
