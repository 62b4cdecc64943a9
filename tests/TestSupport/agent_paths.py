"""What the agent's server answers on the paths the agent registers and reports on, for
the test peers that stand in for it (agent_server.py, the gather tests' site server).

The settings (a peer's control.json) that count here:
  "listen_port": the UDP port the registration answer gives (default 6603),
  "computerid": the whole registration reply (default "1234,0,<listen_port>"),
  "version": the server version (default "4.1.4.0"),
  "report_status": the status header of a report answer (default "1"; null: none).
"""
import email.utils
import os

REGISTRATION_PATH = "/cgi-bin/vtmarven/clientregister.exe"
REPORT_PATH = "/cgi-bin/vtmarven/PostResults.exe"
MIRROR_PATH = "/cgi-bin/vtmarven/VYRGatherMirror.exe"


def split_target(request_line):
    """The path and the query (None without a "?") of a request line's target; an
    absolute target loses its scheme and authority."""
    words = request_line.split(" ")
    target = words[1] if len(words) > 1 else "/"
    if target.startswith("http://"):
        rest = target[len("http://"):]
        slash = rest.find("/")
        target = rest[slash:] if slash >= 0 else "/"
    path, mark, query = target.partition("?")
    return path, query if mark else None


def mirrored_target(path, query):
    """The path and query a gather through the server's mirror names ("?url=" and the
    site's URL, unencoded), or the given ones for any other request."""
    if path == MIRROR_PATH and query is not None and query.startswith("url="):
        return split_target("GET " + query[len("url="):])
    return path, query


def registration_answer(settings):
    port = settings.get("listen_port", 6603)
    fields = ["X-Vantir-TeskClient-ComputerId: %s" % settings.get("computerid", "1234,0,%d" % port),
              "X-Vantir-ClientRegister-Version: %s" % settings.get("version", "4.1.4.0"),
              "Date: " + email.utils.formatdate(usegmt=True)]
    return 200, fields, b"registered\n"


class ReportKeeper:
    """Keeps every report posted: folder/report-<n>.txt holds the body of report n (from
    1, in arrival order)."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def answer(self, settings, body, lock):
        with lock:
            self.count += 1
            with open(os.path.join(self.folder, "report-%d.txt" % self.count), "wb") as out:
                out.write(body)
        status = settings.get("report_status", "1")
        fields = [] if status is None else ["X-Vantir-TeskClient-Status: %s" % status]
        return 200, fields, b"ok\n"


def agent_answer(method, path, settings, body, keeper, lock):
    """The answer (status, header lines, body) of a registration or report request, or
    None for any other request."""
    if method == "GET" and path == REGISTRATION_PATH:
        return registration_answer(settings)
    if method == "POST" and path == REPORT_PATH:
        return keeper.answer(settings, body, lock)
    return None
