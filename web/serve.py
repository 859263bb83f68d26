#!/usr/bin/env python3
"""Serves a built site folder on 127.0.0.1 only: serve.py SITE [PORT] [-q] [--stdin]
(port 0 picks a free one). Prints "Serving http://127.0.0.1:PORT/" once it listens.
A file with a .gz beside it is sent as that .gz (Content-Encoding: gzip) to a client that takes gzip.
-q logs no requests; --stdin ends the server when its standard input closes, so that a test
that started it cannot leave it behind, however the test ends."""
import email.utils
import functools
import http.server
import os
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".data": "application/octet-stream",
                      ".js": "text/javascript", ".svg": "image/svg+xml",
                      ".webmanifest": "application/manifest+json", ".ogg": "audio/ogg"}

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?")[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's address
            path = os.path.join(path, "index.html")
        packed = path + ".gz"
        if "gzip" not in self.headers.get("Accept-Encoding", "") or not os.path.isfile(path) or \
                not os.path.isfile(packed):
            return super().send_head()
        try:
            f = open(packed, "rb")
        except OSError:
            return super().send_head()
        stat = os.fstat(f.fileno())
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(stat.st_size))
        self.send_header("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True))
        self.end_headers()
        return f

    def log_message(self, format, *args):  # one line per request on stderr, as usual, but quieter
        if "-q" not in sys.argv:
            super().log_message(format, *args)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that closed its connection mid-reply (a page left, a test ended) is no fault.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    args = [a for a in sys.argv[1:] if a not in ("-q", "--stdin")]
    if not args or len(args) > 2:
        sys.exit("usage: serve.py SITE [PORT] [-q] [--stdin]")
    if "--stdin" in sys.argv:
        threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    site, port = args[0], int(args[1]) if len(args) > 1 else 8000
    handler = functools.partial(Handler, directory=site)
    with Server(("127.0.0.1", port), handler) as server:
        print(f"Serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
