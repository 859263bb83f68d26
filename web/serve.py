#!/usr/bin/env python3
"""Serves a built site folder on 127.0.0.1 only: serve.py SITE [PORT] [-q] [--stdin]
(port 0 picks a free one). Prints "Serving http://127.0.0.1:PORT/" once it listens.
-q logs no requests; --stdin ends the server when its standard input closes, so that a test
that started it cannot leave it behind, however the test ends."""
import functools
import http.server
import os
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".data": "application/octet-stream",
                      ".js": "text/javascript", ".svg": "image/svg+xml"}

    def log_message(self, format, *args):  # one line per request on stderr, as usual, but quieter
        if "-q" not in sys.argv:
            super().log_message(format, *args)


def main():
    args = [a for a in sys.argv[1:] if a not in ("-q", "--stdin")]
    if not args or len(args) > 2:
        sys.exit("usage: serve.py SITE [PORT] [-q] [--stdin]")
    if "--stdin" in sys.argv:
        threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    site, port = args[0], int(args[1]) if len(args) > 1 else 8000
    handler = functools.partial(Handler, directory=site)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"Serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
