#!/usr/bin/env python3
"""The lab server: one management server and two relays on this machine, for showing and
checking the agent's main job. HTTP/1.0 on 127.0.0.1, 127.0.0.2 and 127.0.0.3, all on the
same port; Python's standard library only.

    python3 lab_server.py ROOT LOGDIR [--port N] [--udp-port N] [--lifetime SECONDS]
    python3 lab_server.py --send PORT TYPE [ARG1 [ARG2]]
    python3 lab_server.py --help

The first form prints "PORT UDPPORT" on its first line and serves until SIGINT or SIGTERM
(or the lifetime, when given, has passed). PORT is the given one or a free one; UDPPORT,
the port the registration answer gives the agent, is the given one or a free one.

The second form asks the lab server on 127.0.0.1:PORT, the lab's HTTP port (the first
number it printed, the one in the lab's URL), to send the agent a command datagram of
TYPE (the /lab/command request below). A mistake ends it with one line on standard error
and status 2; a lab that does not answer, with status 1.

What it answers (targets in origin or absolute form; every request is logged first):
  .../sites/<site>?Time=...      the site directory protocol: the file ROOT/sites/<site>
                                 with "X-Vantir-Directory-Server-Date" (now)
  .../files/<site>/<name>        the published files under ROOT
  /cgi-bin/vtmarven/VYRGatherMirror.exe?url=<site URL>?Time=...
                                 the gather through the server: the site URL's own path
  /cgi-bin/vtmarven/clientregister.exe?RequestType=RegisterMe|InvalidateAndReRegisterMe...
                                 registration: "x-vantir-teskclient-computerid: 1234,0,UDPPORT"
                                 (then ",1," and the last accepted report sequence number),
                                 "x-vantir-clientregister-version" and "Date"
     ...?RequestType=Version     relay information: "x-vantir-teskclient-status: 1" and
                                 "x-sorvel-site-gather-url" (the published action site's)
     ...?RequestType=GetComputerID      "x-vantir-teskclient-getcomputerid-result"
     ...?RequestType=IsDescendant&...   "x-vantir-teskclient-isdescendant-result: false"
  POST /cgi-bin/vtmarven/PostResults.exe
                                 keeps the report; 200 with "x-vantir-teskclient-status: 1"
  POST /cgi-bin/vtmarven/postfile.exe?sha1=H&range=A,B,L
                                 the upload program (upload_receiver.py): writes the body
                                 at A of LOGDIR/uploads/H and answers
                                 "x-vyr-upload-result: Success=B+1,0,0"; control.json's
                                 "upload_..." settings script other answers
  GET /lab/command?type=T&arg1=A[&arg2=B]
                                 sends the agent a command datagram ("VYR10" without arg2,
                                 "VYR11" with it) on 127.0.0.1:UDPPORT; arg1 defaults to the
                                 published action site's version

LOGDIR/control.json is read again for every request (missing: all defaults):
  "computerid": the whole registration reply text (default as above),
  "version": the server version (default "4.1.4.0"; "2.0.6.0" makes an old server),
  "register_status": the "x-vantir-clientregister-status" value (default: none),
  "register_http_status", "report_http_status": status codes (default 200),
  "report_status": the "x-vantir-teskclient-status" value of report answers (default "1";
      null leaves the header out),
  "relay_ids": {address: computer id} for GetComputerID (default .1 1, .2 2002, .3 2003),
  "relay_gather_url": the gather URL the relays name (default the action site's).

ROOT/lab.json (written by make_lab_site.py) names the action site: {"gather_url",
"version", "epoch"}.

LOGDIR gets, written before each answer:
  requests.log            one line a request: the address it came to and its request line
  <n>.req                 the whole request n (head and body; an upload's head only)
  uploads.log, uploads/   each upload chunk with its arrival time, and the files received
  registrations.log       one line a registration: its reply text
  reports/<k>.head, <k>.body  the request line and header lines, and the body, of POST k
  reports/<k>.answer      how the lab answers it: "received" (200 with status 1), or
                          "refused (CODE)" for another HTTP status, "refused (status S)"
                          or "refused (no status)" for another or no status header
  datagrams.log           one line a datagram sent
"""
import argparse
import email.utils
import json
import os
import re
import signal
import socket
import socketserver
import struct
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request

from upload_receiver import UploadReceiver, is_upload

CHUNK = 65536
cRegistrationPath = "/cgi-bin/vtmarven/clientregister.exe"
cReportPath = "/cgi-bin/vtmarven/PostResults.exe"
cGatherMirrorPath = "/cgi-bin/vtmarven/VYRGatherMirror.exe"
cAddresses = ("127.0.0.1", "127.0.0.2", "127.0.0.3")
cDefaultRelayIds = {"127.0.0.1": "1", "127.0.0.2": "2002", "127.0.0.3": "2003"}
cMaxHeadBytes = 65536
cMaxArgument = 0xFFFFFFFF  # datagram fields are 32-bit unsigned
cCommandTypes = ((1, "Gather"), (2, "GatherAction"), (3, "Refresh"), (4, "ForceRefresh"), (5, "QuickForceRefresh"),
                 (6, "GatherNow"), (7, "Register"), (8, "DownloadPing"), (9, "GatherHash"), (10, "ForceRefreshHash"),
                 (11, "QuickForceRefreshHash"), (12, "ResendReport"))
cSendTimeout = 10  # seconds for the lab to answer --send


def read_json(path):
    try:
        with open(path, "rb") as source:
            return json.load(source)
    except FileNotFoundError:
        return {}


def write_whole(path, data):
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)


def read_head(sock):
    head = b""
    while b"\r\n\r\n" not in head and b"\n\n" not in head and len(head) < cMaxHeadBytes:
        byte = sock.recv(1)
        if not byte:
            break
        head += byte
    return head


def read_body(sock, head):
    length = 0
    for line in head.split(b"\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            try:
                length = max(0, int(line.split(b":", 1)[1].strip()))
            except ValueError:
                length = 0
    body = b""
    while len(body) < length:
        piece = sock.recv(min(CHUNK, length - len(body)))
        if not piece:
            break
        body += piece
    return body


def split_target(request_line):
    """The method, and the target's path and query (None without a "?")."""
    words = request_line.split(" ")
    method = words[0] if words else ""
    target = words[1] if len(words) > 1 else "/"
    if target.lower().startswith("http://"):
        rest = target[len("http://"):]
        slash = rest.find("/")
        target = rest[slash:] if slash >= 0 else "/"
    path, mark, query = target.partition("?")
    return method, path, query if mark else None


def query_value(query, name):
    for pair in (query or "").split("&"):
        key, _, value = pair.partition("=")
        if key == name:
            return value
    return None


class Lab:
    """The state the handlers share: folders, ports, counters."""

    def __init__(self, root, log_dir, udp_port):
        self.root = os.path.realpath(root)
        self.log_dir = log_dir
        self.udp_port = udp_port
        self.lock = threading.Lock()
        self.requests = 0
        self.reports = 0
        self.message_id = 0
        self.last_accepted = None  # the range end of the last report answered with status 1
        os.makedirs(os.path.join(log_dir, "reports"), exist_ok=True)
        self.uploads = UploadReceiver(log_dir)

    def control(self):
        return read_json(os.path.join(self.log_dir, "control.json"))

    def site(self):
        return read_json(os.path.join(self.root, "lab.json"))

    def log_request(self, address, head, body):
        line = head.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1")
        with self.lock:
            self.requests += 1
            write_whole(os.path.join(self.log_dir, "%d.req" % self.requests), head + body)
            self.append("requests.log", "%s %s" % (address, line))
        return line

    def append(self, name, line):
        with open(os.path.join(self.log_dir, name), "a", encoding="latin-1") as out:
            out.write(line + "\n")

    def keep_report(self, head, body, answer):
        with self.lock:
            self.reports += 1
            number = self.reports
        folder = os.path.join(self.log_dir, "reports")
        # The head last: a reader that sees it finds the whole report and its answer.
        write_whole(os.path.join(folder, "%d.body" % number), body)
        write_whole(os.path.join(folder, "%d.answer" % number), answer.encode() + b"\n")
        write_whole(os.path.join(folder, "%d.head" % number), head)
        return number

    def send_datagram(self, kind, arg1, arg2):
        with self.lock:
            self.message_id += 1
            message_id = self.message_id
        if arg2 is None:
            data = b"VYR10" + struct.pack(">III", message_id, kind, arg1) + b"DONE"
        else:
            data = b"VYR11" + struct.pack(">IIII", message_id, kind, arg1, arg2) + b"DONE"
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as out:
            out.sendto(data, ("127.0.0.1", self.udp_port))
        with self.lock:
            self.append("datagrams.log", "%s id %d type %d arg1 %d arg2 %s" %
                        (data[:5].decode(), message_id, kind, arg1, "-" if arg2 is None else arg2))
        return message_id


def head_bytes(status, fields):
    return ("HTTP/1.0 %s\r\n" % status + "".join(f + "\r\n" for f in fields) + "\r\n").encode("latin-1")


def send(sock, status, fields, body=b""):
    try:
        sock.sendall(head_bytes(status, fields + ["Content-Length: %d" % len(body)]) + body)
    except (BrokenPipeError, ConnectionResetError):
        pass


def status_text(code):
    return "%d %s" % (code, "OK" if code == 200 else "Lab Answer")


def report_answer(code, status):
    """What the lab's answer to a report means for the agent, in the words the lab shows."""
    if code != 200:
        return "refused (%d)" % code
    if status is None:
        return "refused (no status)"
    if status != "1":
        return "refused (status %s)" % status
    return "received"


class Handler(socketserver.BaseRequestHandler):
    lab = None  # set before serving

    def handle(self):
        sock = self.request
        sock.settimeout(30)
        try:
            head = read_head(sock)
            if not head:
                return
            method, path, query = split_target(head.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1"))
            if is_upload(method, path):
                # The upload program takes its body as it comes, into its file.
                self.lab.log_request(sock.getsockname()[0], head, b"")
                self.upload(sock, head, query)
                return
            body = read_body(sock, head)
        except (OSError, socket.timeout):
            return
        address = sock.getsockname()[0]
        request_line = self.lab.log_request(address, head, body)
        try:
            self.serve(sock, address, request_line, head, body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass

    def upload(self, sock, head, query):
        try:
            control = self.lab.control()
        except ValueError as error:
            send(sock, "500 Bad Control", [], ("control.json: %s\n" % error).encode())
            return
        code, fields, body = self.lab.uploads.receive(sock, head, query, control)
        send(sock, status_text(code), fields, body)

    def serve(self, sock, address, request_line, head, body):
        method, path, query = split_target(request_line)
        try:
            control = self.lab.control()
        except ValueError as error:
            send(sock, "500 Bad Control", [], ("control.json: %s\n" % error).encode())
            return
        if path == cRegistrationPath:
            self.registration(sock, address, query, control)
        elif path == cReportPath and method == "POST":
            self.report(sock, head, body, control)
        elif path == cGatherMirrorPath:
            url = query_value(query, "url") if query else None
            if url is None:
                send(sock, "404 Not Found", [], b"no url\n")
                return
            # The directory query follows the site URL: "<site URL>?Time=...".
            site_url, mark, rest = urllib.parse.unquote(query[query.index("url=") + 4:]).partition("?")
            self.serve_file(sock, urllib.parse.urlsplit(site_url).path, mark and rest.startswith("Time="))
        elif path == "/lab/command":
            self.command(sock, query)
        else:
            self.serve_file(sock, urllib.parse.unquote(path), query is not None and query.startswith("Time="))

    def registration(self, sock, address, query, control):
        request = query_value(query, "RequestType") or ""
        fields = ["Date: " + email.utils.formatdate(usegmt=True)]
        if request in ("RegisterMe", "InvalidateAndReRegisterMe"):
            reply = control.get("computerid")
            if reply is None:
                reply = "1234,0,%d" % self.lab.udp_port
                if self.lab.last_accepted is not None:
                    reply += ",1,%d" % self.lab.last_accepted
            fields.append("x-vantir-teskclient-computerid: " + reply)
            fields.append("x-vantir-clientregister-version: " + control.get("version", "4.1.4.0"))
            if control.get("register_status") is not None:
                fields.append("x-vantir-clientregister-status: " + control["register_status"])
            with self.lab.lock:
                self.lab.append("registrations.log", "%s %s %s" % (address, request, reply))
        elif request == "Version":
            gather = control.get("relay_gather_url", self.lab.site().get("gather_url", ""))
            fields += ["x-vantir-teskclient-status: 1", "x-sorvel-site-gather-url: " + gather]
        elif request == "GetComputerID":
            ids = control.get("relay_ids", cDefaultRelayIds)
            if address in ids:
                fields.append("x-vantir-teskclient-getcomputerid-result: %s" % ids[address])
        elif request == "IsDescendant":
            fields.append("x-vantir-teskclient-isdescendant-result: false")
        send(sock, status_text(int(control.get("register_http_status", 200))), fields, b"lab\n")

    def report(self, sock, head, body, control):
        code = int(control.get("report_http_status", 200))
        status = control.get("report_status", "1")
        number = self.lab.keep_report(head, body, report_answer(code, status))
        fields = ["Date: " + email.utils.formatdate(usegmt=True)]
        if status is not None:
            fields.append("x-vantir-teskclient-status: " + status)
        if code == 200 and status == "1":
            found = re.search(rb"\r\nReportSequenceRangeEnd: (\d+)\r\n", body)
            if found:
                self.lab.last_accepted = int(found.group(1))
        send(sock, status_text(code), fields, b"report %d\n" % number)

    def command(self, sock, query):
        try:
            kind = int(query_value(query, "type"))
            arg1 = query_value(query, "arg1")
            arg1 = int(arg1) if arg1 is not None else int(self.lab.site().get("version", 0))
            arg2 = query_value(query, "arg2")
            arg2 = int(arg2) if arg2 is not None else None
            if any(value is not None and not 0 <= value <= cMaxArgument for value in (kind, arg1, arg2)):
                raise ValueError("out of range")
        except (TypeError, ValueError):
            send(sock, "400 Bad Command", [], b"type=T&arg1=A[&arg2=B]\n")
            return
        message_id = self.lab.send_datagram(kind, arg1, arg2)
        send(sock, "200 OK", [], b"sent %d\n" % message_id)

    def serve_file(self, sock, path, directory):
        whole = os.path.realpath(os.path.join(self.lab.root, path.lstrip("/")))
        if not (whole + "/").startswith(self.lab.root + "/") or not os.path.isfile(whole):
            send(sock, "404 Not Found", [], b"not here\n")
            return
        fields = []
        if directory:
            fields.append("X-Vantir-Directory-Server-Date: " + email.utils.formatdate(usegmt=True))
        with open(whole, "rb") as source:
            send(sock, "200 OK", fields, source.read())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def open_servers(port):
    """Servers on every lab address at one port: the given one, or the first free one."""
    for _ in range(20):
        servers = []
        try:
            first = Server((cAddresses[0], port), Handler)
            servers.append(first)
            chosen = first.server_address[1]
            for address in cAddresses[1:]:
                servers.append(Server((address, chosen), Handler))
            return servers
        except OSError:
            for server in servers:
                server.server_close()
            if port:
                raise
    raise SystemExit("no port free on all lab addresses")


class SendError(Exception):
    """A --send that cannot be done, with the one line that says why and the exit status."""

    def __init__(self, text, status):
        super().__init__(text)
        self.status = status


def help_text():
    types = "\n".join("  %2d  %s" % pair for pair in cCommandTypes)
    return ("usage: lab_server.py ROOT LOGDIR [--port N] [--udp-port N] [--lifetime SECONDS]\n"
            "       lab_server.py --send PORT TYPE [ARG1 [ARG2]]\n\n"
            "The first form serves the lab and prints \"PORT UDPPORT\"; the second asks the lab\n"
            "on 127.0.0.1:PORT, the lab's HTTP port (the one in its URL), to send the agent a\n"
            "command datagram. ARG1 (default: the action site's version) and ARG2 (with it the\n"
            "datagram is \"VYR11\") are numbers from 0 to %d. Command types:\n%s\n" % (cMaxArgument, types))


def whole_number(word, what, low, high):
    value = int(word) if re.fullmatch(r"[0-9]+", word, re.ASCII) else None
    if value is None or not low <= value <= high:
        raise SendError("%s must be a whole number from %d to %d, not %r" % (what, low, high, word), 2)
    return value


def send_command(words):
    """Sends the command the words after --send give; the lab's answer text."""
    if len(words) < 2:
        raise SendError("give PORT, the lab's HTTP port, and TYPE, such as --send 8080 4 (see --help)", 2)
    if len(words) > 4:
        raise SendError("at most PORT TYPE ARG1 ARG2, not %d words (see --help)" % len(words), 2)
    port = whole_number(words[0], "PORT (the lab's HTTP port)", 1, 65535)
    values = [whole_number(words[1], "TYPE", 0, cMaxArgument)]
    values += [whole_number(word, name, 0, cMaxArgument) for word, name in zip(words[2:], ("ARG1", "ARG2"))]
    query = "&".join("%s=%d" % pair for pair in zip(("type", "arg1", "arg2"), values))
    url = "http://127.0.0.1:%d/lab/command?%s" % (port, query)
    try:
        with urllib.request.urlopen(url, timeout=cSendTimeout) as answer:
            return answer.read().decode("latin-1")
    except urllib.error.HTTPError as error:
        raise SendError("127.0.0.1:%d answered %d %s: is %d the lab's HTTP port?" %
                        (port, error.code, error.reason, port), 1)
    except (urllib.error.URLError, OSError, ValueError) as error:
        reason = getattr(error, "reason", error)
        raise SendError("no lab answers on 127.0.0.1:%d (%s): is %d the lab's HTTP port?" % (port, reason, port), 1)


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("--help", "-h"):
        sys.stdout.write(help_text())
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--send":
        try:
            sys.stdout.write(send_command(sys.argv[2:]))
        except SendError as error:
            print("lab_server.py --send: %s" % error, file=sys.stderr)
            sys.exit(error.status)
        return
    parser = argparse.ArgumentParser(description="The lab server.")
    parser.add_argument("root")
    parser.add_argument("log_dir")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--udp-port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=0)
    options = parser.parse_args()
    os.makedirs(options.log_dir, exist_ok=True)
    Handler.lab = Lab(options.root, options.log_dir, options.udp_port or free_udp_port())
    servers = open_servers(options.port)
    stop = threading.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda *_: stop.set())
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(servers[0].server_address[1], Handler.lab.udp_port, flush=True)
    stop.wait(options.lifetime or None)
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
