#!/usr/bin/env python3
"""Serves the browser build on localhost until stopped.

    web_serve.py FOLDER [PORT]      (PORT 0: any free one; the address is printed)

With the cross-origin isolation headers that SharedArrayBuffer needs (the
page's worker and audio worklet share their rings through it), gzip for
whoever accepts it, and no caching, so that a rebuild shows at once.
"""
import gzip
import http.server
import mimetypes
import os
import sys
from pathlib import Path

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".json": "application/json"}
COMPRESSED = {".html", ".js", ".css", ".wasm", ".json", ".mod"}


def handler_for(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        def send_file(self, head):
            relative = self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/") or "index.html"
            # Lexically inside the folder (links in it are followed).
            path = Path(os.path.normpath(root / relative))
            if root not in path.parents or not path.is_file():
                self.send_error(404, "not found")
                return
            body = path.read_bytes()
            encoding = None
            if path.suffix in COMPRESSED and "gzip" in self.headers.get("Accept-Encoding", ""):
                body = gzip.compress(body, 9)
                encoding = "gzip"
            self.send_response(200)
            kind = TYPES.get(path.suffix) or mimetypes.guess_type(path.name)[0] or "application/octet-stream"
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if not head:
                self.wfile.write(body)

        def do_GET(self):
            self.send_file(False)

        def do_HEAD(self):
            self.send_file(True)

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = Path(os.path.abspath(sys.argv[1]))
    if not (root / "index.html").is_file():
        print(f"web_serve: no index.html in {root}: build it first (scripts/web.sh)", file=sys.stderr)
        return 1
    try:
        port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    except ValueError:
        print(f"web_serve: not a port number: {sys.argv[2]}", file=sys.stderr)
        return 2
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler_for(root))
    except OSError as error:
        print(f"web_serve: cannot listen on port {port}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"serving {root} at http://localhost:{server.server_address[1]}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
