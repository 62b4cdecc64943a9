#!/usr/bin/env python3
"""Checks the lab server and its fixtures by themselves, without the agent: starts
lab_server.py, publishes the lab site for its URL (make_lab_site.py) and puts to it, with
Python's standard library and the openssl command, every exchange the agent has with it,
and runs its --send form with mistakes in it.

    python3 check_lab_server.py BUILD

BUILD is a built tree (its test trust anchor). Exits 1 when anything is wrong.
"""
import email.utils
import hashlib
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
cRegistration = "/cgi-bin/vtmarven/clientregister.exe"
cReport = "/cgi-bin/vtmarven/PostResults.exe"
cUpload = "/cgi-bin/vtmarven/postfile.exe"
failures = []


def check(condition, text):
    print(("ok    " if condition else "WRONG ") + text)
    if not condition:
        failures.append(text)


def get(url, data=None, headers=None):
    """Status, lower-cased header dict and body of one request."""
    request = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, {k.lower(): v for k, v in error.headers.items()}, error.read()


def openssl_verifies(signed, anchor_pem, work):
    result = subprocess.run(["openssl", "smime", "-verify", "-binary", "-purpose", "any", "-CAfile", anchor_pem, "-in",
                             signed, "-out", os.path.join(work, "verified")], capture_output=True)
    return result.returncode == 0, open(os.path.join(work, "verified"), "rb").read() if result.returncode == 0 else b""


def kept_answer(log, number):
    try:
        with open(os.path.join(log, "reports", "%d.answer" % number)) as answer:
            return answer.read()
    except FileNotFoundError:
        return ""


def send_words(*words):
    return subprocess.run([sys.executable, os.path.join(here, "lab_server.py")] + list(words), capture_output=True,
                          text=True, timeout=60)


class NotTheLab(http.server.BaseHTTPRequestHandler):
    """Some other HTTP server: 404 for everything."""

    def do_GET(self):
        self.send_error(404)

    def log_message(self, *_):
        pass


def check_send_mistakes(lab_port):
    """--send with a mistake, or to a port with no lab behind it: one line that says what is wrong."""
    other = http.server.HTTPServer(("127.0.0.1", 0), NotTheLab)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    # Bound but not listening: nothing can answer on it while it is held.
    closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    closed.bind(("127.0.0.1", 0))
    try:
        closed_port, other_port = str(closed.getsockname()[1]), str(other.server_address[1])
        cases = (
            ((), 2, "give PORT, the lab's HTTP port, and TYPE"),
            ((str(lab_port),), 2, "give PORT, the lab's HTTP port, and TYPE"),
            (("http", "4"), 2, "PORT (the lab's HTTP port) must be a whole number from 1 to 65535, not 'http'"),
            (("0", "4"), 2, "PORT (the lab's HTTP port) must be a whole number from 1 to 65535, not '0'"),
            (("65536", "4"), 2, "PORT (the lab's HTTP port) must be a whole number from 1 to 65535, not '65536'"),
            ((str(lab_port), "Register"), 2, "TYPE must be a whole number from 0 to 4294967295, not 'Register'"),
            ((str(lab_port), "4", "-1"), 2, "ARG1 must be a whole number from 0 to 4294967295, not '-1'"),
            ((str(lab_port), "4", "1", "4294967296"), 2,
             "ARG2 must be a whole number from 0 to 4294967295, not '4294967296'"),
            ((str(lab_port), "4", "1", "2", "3"), 2, "at most PORT TYPE ARG1 ARG2, not 5 words"),
            ((closed_port, "4"), 1, "no lab answers on 127.0.0.1:%s (" % closed_port),
            ((other_port, "4"), 1, "127.0.0.1:%s answered 404 Not Found: is %s the lab's HTTP port?" %
             (other_port, other_port)),
        )
        for words, status, text in cases:
            run = send_words("--send", *words)
            lines = run.stderr.splitlines()
            check(run.returncode == status and len(lines) == 1 and lines[0].startswith("lab_server.py --send: " + text)
                  and run.stdout == "", "--send %s: status %d and one line: %s" % (" ".join(words), status, text))
    finally:
        closed.close()
        other.shutdown()
        other.server_close()
    run = send_words("--help")
    check(run.returncode == 0 and "--send PORT TYPE [ARG1 [ARG2]]" in run.stdout and
          "the lab's HTTP port" in run.stdout and
          all(" %2d  %s\n" % pair in run.stdout for pair in ((4, "ForceRefresh"), (7, "Register"), (12, "ResendReport"))),
          "--help gives both forms, what PORT is and the command types")


def upload_log(log):
    with open(os.path.join(log, "uploads.log")) as lines:
        return [line.split() for line in lines]


def check_uploads(base, log):
    """The upload program: chunks written at their offsets, answers as scripted, whole
    files checked by SHA-1, requests it cannot take refused."""
    control = os.path.join(log, "control.json")

    def post(name, first, last, total, body):
        query = "?sha1=%s&range=%d,%d,%d" % (name, first, last, total)
        status, fields, _ = get(base + cUpload + query, body, {"content-type": "application/octet-stream"})
        return status, fields.get("x-vyr-upload-result")

    def script(settings):
        with open(control + ".part", "w") as out:
            json.dump(settings, out)
        os.replace(control + ".part", control)

    small = bytes(range(150))
    name = hashlib.sha1(small).hexdigest()
    check(post(name, 0, 149, 150, small) == (200, "Success=150,0,0"), "150 bytes at 0 answered Success=150,0,0")
    check(open(os.path.join(log, "uploads", name), "rb").read() == small, "the lab's copy holds the 150 bytes")
    check(upload_log(log)[-1][1:] == [name, "complete", "sha1", "ok"], "the whole file's SHA-1 checked: ok")

    whole = os.urandom(300)
    name = hashlib.sha1(whole).hexdigest()
    check(post(name, 200, 299, 300, whole[200:]) == (200, "Success=300,0,0"), "a later chunk first: Success=300")
    check(upload_log(log)[-1][1:] == [name, "complete", "sha1", "mismatch"], "a file with a hole: SHA-1 mismatch")
    check(post(name, 0, 199, 300, whole[:200]) == (200, "Success=200,0,0"), "then its first 200 bytes")
    check(open(os.path.join(log, "uploads", name), "rb").read() == whole, "each chunk written at its offset")
    chunks = [line for line in upload_log(log) if line[2] != "complete"]
    check(all(float(a[0]) <= float(b[0]) for a, b in zip(chunks, chunks[1:])) and
          chunks[-1][1:] == [name, "0", "199", "300", "200", "Success=200,0,0"],
          "each chunk logged with its arrival time, range, bytes and answer")

    cases = (({"upload_skip": {"0": 250}, "upload_rate": 4096, "upload_largest": 65536}, 200, "Success=250,4096,65536"),
             ({"upload_next": 17}, 200, "Success=17,0,0"),
             ({"upload_http_status": 500}, 500, "Success=200,0,0"),
             ({"upload_result": "Success=200"}, 200, "Success=200"),
             ({"upload_result": None}, 200, None))
    for settings, status, value in cases:
        script(settings)
        check(post(name, 0, 199, 300, whole[:200]) == (status, value), "scripted %s: %d %s" % (settings, status, value))
    script({"upload_resume": True})
    check(post(name, 0, 199, 300, whole[:200]) == (200, "Success=300,0,0"), "resume: the length it holds whole")
    os.remove(control)
    for query, body, what in (("?sha1=..%2Fx&range=0,0,1", b"x", "a name that is no plain name"),
                              ("?sha1=abc&range=0,9,10", b"x", "a range the body does not fill"),
                              ("?sha1=abc&range=5,9,3", b"xxxxx", "a range past the length"),
                              ("?range=0,0,1", b"x", "no name")):
        check(get(base + cUpload + query, body)[0] == 400, "400 for " + what)
    check(not os.path.exists(os.path.join(log, "x")), "nothing written outside the uploads folder")


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vyr-lab-check.")
    server = None
    try:
        root, log = os.path.join(work, "root"), os.path.join(work, "log")
        server = subprocess.Popen([sys.executable, os.path.join(here, "lab_server.py"), root, log], stdout=subprocess.PIPE,
                                  text=True)
        port, udp_port = (int(word) for word in server.stdout.readline().split())
        base = "http://127.0.0.1:%d" % port
        lab = json.loads(subprocess.run([sys.executable, os.path.join(here, "make_lab_site.py"), build, base,
                                         os.path.join(work, "out"), root], check=True, capture_output=True,
                                        text=True).stdout)
        check(lab["gather_url"] == base + "/sites/actionsite", "the gather URL ends in /actionsite at the lab's port")

        # The masthead chains to the build's anchor and names the lab's URLs.
        anchor = os.path.join(work, "anchor.pem")
        subprocess.run(["openssl", "x509", "-inform", "DER", "-in",
                        os.path.join(build, "Platform", "Universe", "OpenSSL", "TestTrustAnchor.der"), "-out", anchor],
                       check=True)
        verified, entity = openssl_verifies(lab["masthead"], anchor, work)
        check(verified, "openssl verifies the masthead under the build's trust anchor")
        check(("X-Sorvel-Site-Gather-URL: %s\r\n" % lab["gather_url"]).encode() in entity, "the masthead's gather URL")

        # The directory protocol, direct and through the server's gather program.
        for url in (lab["gather_url"] + "?Time=27Dec11:40:00?rand=0000abcd",
                    base + "/cgi-bin/vtmarven/VYRGatherMirror.exe?url=" + lab["gather_url"] + "?Time=27Dec11:40:00?rand=1"):
            status, fields, body = get(url)
            check(status == 200 and "x-vantir-directory-server-date" in fields and body[:2] != b"",
                  "directory reply with its server date: " + url.split("?")[0])
        status, _, body = get(base + "/files/actionsite/ActionSiteEpoch.txt")
        check((status, body) == (200, lab["epoch"].encode() + b"\r\n"), "the epoch file")
        status, _, body = get(base + "/files/actionsite/columns_qid")
        check(status == 200 and body == b'Q1: "lab"\r\nQ2: "a"; "b"\r\n', "the property questions")
        check(get(base + "/files/actionsite/none")[0] == 404 and get(base + "/../../etc/passwd")[0] == 404,
              "404 for files it does not publish")

        # Registration, first and after an accepted report; the relay queries on .2 and .3.
        register = cRegistration + "?RequestType=RegisterMe&ClientVersion=4.1.4.7&Body=0&SequenceNumber=0"
        status, fields, _ = get(base + register)
        check(status == 200 and fields.get("x-vantir-teskclient-computerid") == "1234,0,%d" % udp_port,
              "registration reply 1234,0,<udp port>")
        check(fields.get("x-vantir-clientregister-version") == "4.1.4.0", "server version 4.1.4.0")
        check(email.utils.parsedate_to_datetime(fields.get("date", "")) is not None, "a Date header")
        report = b"ResultsMessageVersion: 1.2\r\nReportSequenceRangeEnd: 9\r\n\r\n===\r\n"
        headers = {"content-type": "application/x-vantir-teskclient-report"}
        status, fields, _ = get("http://127.0.0.2:%d%s" % (port, cReport), report, headers)
        check(status == 200 and fields.get("x-vantir-teskclient-status") == "1", "a report accepted with status 1")
        check(kept_answer(log, 1) == "received\n", "an accepted report is kept as received")
        kept = os.path.join(log, "reports", "1")
        check(open(kept + ".body", "rb").read() == report, "the report kept byte for byte")
        check(open(kept + ".head", "rb").read().startswith(b"POST %s HTTP/1." % cReport.encode()),
              "the POST's request line kept")
        status, fields, _ = get(base + register)
        check(fields.get("x-vantir-teskclient-computerid") == "1234,0,%d,1,9" % udp_port,
              "then 1234,0,<udp port>,1,<last accepted sequence>")
        for address, relay_id in (("127.0.0.2", "2002"), ("127.0.0.3", "2003")):
            relay = "http://%s:%d%s" % (address, port, cRegistration)
            _, fields, _ = get(relay + "?RequestType=Version")
            check(fields.get("x-vantir-teskclient-status") == "1" and
                  fields.get("x-sorvel-site-gather-url") == lab["gather_url"], address + " answers Version")
            _, fields, _ = get(relay + "?RequestType=GetComputerID")
            check(fields.get("x-vantir-teskclient-getcomputerid-result") == relay_id, address + " has id " + relay_id)
        _, fields, _ = get(base + cRegistration + "?RequestType=IsDescendant&ComputerID=1234")
        check(fields.get("x-vantir-teskclient-isdescendant-result") == "false", "IsDescendant false")

        # Answers on request.
        with open(os.path.join(log, "control.json"), "w") as control:
            json.dump({"version": "2.0.6.0", "register_status": "Invalid Sequence Number", "report_status": None}, control)
        _, fields, _ = get(base + register)
        check(fields.get("x-vantir-clientregister-version") == "2.0.6.0" and
              fields.get("x-vantir-clientregister-status") == "Invalid Sequence Number", "an old server that refuses")
        status, fields, _ = get(base + cReport, report, headers)
        check(status == 200 and "x-vantir-teskclient-status" not in fields, "200 without the status header")
        check(kept_answer(log, 2) == "refused (no status)\n", "a report answered without status is kept as refused")
        with open(os.path.join(log, "control.json"), "w") as control:
            json.dump({"report_http_status": 500}, control)
        check(get(base + cReport, report, headers)[0] == 500 and kept_answer(log, 3) == "refused (500)\n",
              "a report answered 500 is kept as refused (500)")
        with open(os.path.join(log, "control.json"), "w") as control:
            control.write("{")
        check(get(base + register)[0] == 500, "500 while control.json does not parse")
        os.remove(os.path.join(log, "control.json"))

        # Command datagrams to the port it gave.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener:
            listener.bind(("127.0.0.1", udp_port))
            listener.settimeout(10)
            get(base + "/lab/command?type=4")
            check(listener.recv(128) == b"VYR10" + struct.pack(">III", 1, 4, lab["version"]) + b"DONE",
                  "VYR10 ForceRefresh with the site's version")
            get(base + "/lab/command?type=11&arg1=3&arg2=305419896")
            check(listener.recv(128) == b"VYR11" + struct.pack(">IIII", 2, 11, 3, 305419896) + b"DONE",
                  "VYR11 with both arguments")
            check(get(base + "/lab/command?type=4&arg1=4294967296")[0] == 400, "400 for an argument over 32 bits")
            sent = send_words("--send", str(port), "7", "5")
            check(sent.returncode == 0 and sent.stdout == "sent 3\n" and sent.stderr == "" and
                  listener.recv(128) == b"VYR10" + struct.pack(">III", 3, 7, 5) + b"DONE",
                  "--send PORT 7 5 sends Register through the lab")
        check_uploads(base, log)
        check_send_mistakes(port)
    finally:
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        check(server is not None and server.returncode == 0, "the server stops on SIGTERM with status 0")
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
