"""The life of a scripted test server on 127.0.0.1: it prints its port on the first line
of standard output, serves on a thread of its own, and ends when its standard input
closes (the test that started it is gone) or when its lifetime has passed."""
import sys
import threading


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
