"""The server's upload program, for the lab server (lab_server.py) and the agent's test
server (tests/TestSupport/agent_server.py): the agent posts each file of its upload
buffer in chunks to

    POST /cgi-bin/vtmarven/postfile.exe?sha1=H&range=A,B,L

with bytes A to B (both included) of a file of L bytes named H, the SHA-1 of its content.
The receiver writes the body at A of a sparse file per name and answers
"x-vyr-upload-result: Success=N,R,C": N the next offset it wants (B+1), R a rate in bytes
per second and C the largest chunk it takes (0 and 0: none). Once it answers N = L it
checks the whole file's SHA-1 against H.

The settings (a peer's control.json, read for every request) that count here:
  "upload_next": N         answer this next offset to every chunk,
  "upload_skip": {"A": N}  answer N to a chunk that starts at A (the others B+1),
  "upload_resume": true    answer at least the length of the prefix it holds whole,
  "upload_rate": R, "upload_largest": C   the rate and largest chunk it answers,
  "upload_http_status": S  answer with that HTTP status (default 200),
  "upload_result": text    answer this header value instead; null: no header at all,
  "upload_stall": seconds  wait that long before reading the body,
  "upload_check_sha1": false   skip the SHA-1 check of a finished file.

FOLDER/uploads/<H> holds the bytes received for H, and FOLDER/uploads.log one line a
chunk, written before the answer:
    <arrival, monotonic seconds> <H> <A> <B> <L> <bytes received> <header value or "-">
and one line a finished file: "<arrival> <H> complete sha1 ok|mismatch|unchecked".
"""
import hashlib
import os
import re
import threading
import time
import urllib.parse

UPLOAD_PATH = "/cgi-bin/vtmarven/postfile.exe"
RESULT_HEADER = "x-vyr-upload-result"
cPieceBytes = 1 << 20  # bytes a receive and a write take at most
cHashBytes = 1 << 22   # bytes a read of the SHA-1 check takes
cNamePattern = re.compile(r"[0-9A-Za-z_]{1,128}")


def is_upload(method, path):
    return method == "POST" and path == UPLOAD_PATH


def content_length(head):
    for line in head.split(b"\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            try:
                return max(0, int(line.split(b":", 1)[1].strip()))
            except ValueError:
                return 0
    return 0


def query_value(query, name):
    for pair in (query or "").split("&"):
        key, _, value = pair.partition("=")
        if key == name:
            return value
    return None


def file_sha1(path):
    digest = hashlib.sha1()
    with open(path, "rb") as source:
        for piece in iter(lambda: source.read(cHashBytes), b""):
            digest.update(piece)
    return digest.hexdigest()


class UploadReceiver:
    """Keeps what the chunks bring, one sparse file per name below folder/uploads."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "uploads")
        self.log_path = os.path.join(folder, "uploads.log")
        self.lock = threading.Lock()
        self.pieces = {}  # name: the (start, end) of every chunk received whole
        os.makedirs(self.folder, exist_ok=True)

    def log(self, line):
        with self.lock:
            with open(self.log_path, "a", encoding="latin-1") as out:
                out.write(line + "\n")

    def receive(self, sock, head, query, settings):
        """Reads the body of the upload whose head came (at most what it announces) and
        answers it: (status, header lines, body)."""
        arrival = time.monotonic()
        length = content_length(head)
        name = urllib.parse.unquote(query_value(query, "sha1") or "")
        try:
            first, last, total = (int(word) for word in (query_value(query, "range") or "").split(","))
        except ValueError:
            first = last = total = -1
        if not cNamePattern.fullmatch(name) or not 0 <= first <= total or last - first + 1 != length or last >= total:
            self.log("%.6f %s bad-request %s" % (arrival, name or "-", query))
            return 400, [], b"bad upload\n"
        stall = float(settings.get("upload_stall", 0))
        if stall > 0:
            time.sleep(stall)
        path = os.path.join(self.folder, name)
        received = self.write_body(sock, path, first, length, total)
        with self.lock:
            pieces = self.pieces.setdefault(name, [])
            if received == length:
                pieces.append((first, first + received))
            held = 0
            for start, end in sorted(pieces):
                if start > held:
                    break
                held = max(held, end)
        following = last + 1
        skips = settings.get("upload_skip", {})
        if str(first) in skips:
            following = int(skips[str(first)])
        if "upload_next" in settings:
            following = int(settings["upload_next"])
        if settings.get("upload_resume"):
            following = max(following, held)
        value = "Success=%d,%d,%d" % (following, int(settings.get("upload_rate", 0)),
                                      int(settings.get("upload_largest", 0)))
        scripted = "upload_result" in settings
        if scripted:
            value = settings["upload_result"]
        status = int(settings.get("upload_http_status", 200))
        self.log("%.6f %s %d %d %d %d %s" % (arrival, name, first, last, total, received, value or "-"))
        if status == 200 and not scripted and following == total:
            verdict = "unchecked"
            if settings.get("upload_check_sha1", True):
                verdict = "ok" if file_sha1(path) == name.lower() else "mismatch"
            self.log("%.6f %s complete sha1 %s" % (arrival, name, verdict))
        fields = [] if value is None else ["%s: %s" % (RESULT_HEADER, value)]
        return status, fields, b"upload\n"

    @staticmethod
    def write_body(sock, path, first, length, total):
        """Writes the body as it comes at `first` of the file, made `total` bytes long
        (sparse); the number of bytes received."""
        descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        try:
            if os.fstat(descriptor).st_size != total:
                os.ftruncate(descriptor, total)
            piece = bytearray(min(cPieceBytes, max(length, 1)))
            view = memoryview(piece)
            received = 0
            while received < length:
                got = sock.recv_into(view, min(len(piece), length - received))
                if not got:
                    break
                os.pwrite(descriptor, view[:got], first + received)
                received += got
            return received
        finally:
            os.close(descriptor)
