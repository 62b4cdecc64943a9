#!/usr/bin/env python3
"""nginx as a test's own HTTP server on 127.0.0.1, with the loopback peers' life cycle.

    python3 nginx_peer.py WORKDIR ROOT [LIFETIME]

Writes WORKDIR/nginx.conf (the document root ROOT, a free loopback port, logs and
temporary folders in WORKDIR) and runs nginx on it in the foreground as one process,
without a master or workers, so it runs as the caller and never switches user. Prints the
port on the first line once nginx accepts connections (or "0" when it could not start;
WORKDIR/error.log says why), then ends nginx when standard input closes (the test ended),
on SIGTERM, or once LIFETIME seconds (default 300) have passed.

WORKDIR/access.log gets one line a request: the request line, the Range field ("-"
without one), the status and the body bytes sent, separated by "|".
"""
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

NGINX = "/usr/sbin/nginx"
ATTEMPTS = 5  # ports tried, in case another process takes the free one first
READY_WAIT = 30  # seconds for nginx to accept its first connection

work_dir = os.path.abspath(sys.argv[1])
root = os.path.abspath(sys.argv[2])
lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 300.0


def temp_path_directives():
    """The built-in temporary folders lie outside WORKDIR (and need root), so each one the
    binary has is moved into it; a module left out of the build takes no directive."""
    built = subprocess.run([NGINX, "-V"], capture_output=True, text=True).stderr
    lines = []
    for name in re.findall(r"--http-([a-z-]+)-temp-path=", built):
        directive = name.replace("-", "_")
        if name != "client-body" and "--without-http_%s_module" % directive in built:
            continue
        folder = os.path.join(work_dir, "temp", directive)
        os.makedirs(folder, exist_ok=True)
        lines.append("  %s_temp_path %s;" % (directive, folder))
    return "\n".join(lines)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_config(port):
    user = "user root;\n" if os.geteuid() == 0 else ""
    text = """daemon off;
master_process off;
worker_processes 1;
%spid %s/nginx.pid;
error_log %s/error.log info;
events { worker_connections 256; }
http {
  log_format vyr '$request|$http_range|$status|$body_bytes_sent';
  access_log %s/access.log vyr;
%s
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:%d;
    root %s;
    location / { }
  }
}
""" % (user, work_dir, work_dir, work_dir, temp_path_directives(), port, root)
    path = os.path.join(work_dir, "nginx.conf")
    with open(path, "w") as out:
        out.write(text)
    return path


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start():
    """The running nginx and its port, or (None, 0)."""
    for _ in range(ATTEMPTS):
        port = free_port()
        config = write_config(port)
        nginx = subprocess.Popen([NGINX, "-p", work_dir, "-c", config, "-e", os.path.join(work_dir, "error.log")],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + READY_WAIT
        while nginx.poll() is None and time.monotonic() < deadline:
            if accepts(port):
                return nginx, port
            time.sleep(0.02)
        if nginx.poll() is None:
            nginx.kill()
        nginx.wait()
    return None, 0


def main():
    os.makedirs(work_dir, exist_ok=True)
    nginx, port = start()
    print(port, flush=True)
    if nginx is None:
        sys.exit(1)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())

    def watch_input():
        sys.stdin.read()
        stop.set()

    threading.Thread(target=watch_input, daemon=True).start()
    stop.wait(lifetime)
    # QUIT would wait for transfers in progress; TERM ends them now.
    nginx.terminate()
    try:
        nginx.wait(10)
    except subprocess.TimeoutExpired:
        nginx.kill()
        nginx.wait()


if __name__ == "__main__":
    main()
