#!/usr/bin/env python3
"""Serves the browser build's dist folder on localhost until stopped.

    web_serve.py FOLDER [PORT]      (PORT 0: any free one; the address is printed)

Only files inside FOLDER are served (a link that leads out of it is not
followed), only to requests for localhost or 127.0.0.1, and a connection
that stays idle for 20 s (RETRACE_WEB_IDLE_SECONDS) is closed. The cross-origin isolation headers let the pages
share their sound ring (SharedArrayBuffer) between the worker and the audio
worklet; they run without them too. Gzip for whoever accepts it, and no
caching, so that a rebuild shows at once.
"""
import gzip
import http.server
import mimetypes
import os
import sys
import urllib.parse
from pathlib import Path

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".json": "application/json",
         ".svg": "image/svg+xml", ".png": "image/png"}
COMPRESSED = {".html", ".js", ".css", ".wasm", ".json", ".mod", ".svg"}
HOSTS = {"localhost", "127.0.0.1"}
# A connection idle (or half-sent) this long is closed.
IDLE_SECONDS = float(os.environ.get("RETRACE_WEB_IDLE_SECONDS", "20"))


def host_name(header):
    """The name of a Host header, without its port."""
    if header is None:
        return None
    name = header.strip().lower()
    if name.startswith("["):
        return name.split("]", 1)[0] + "]"
    return name.rsplit(":", 1)[0] if ":" in name else name


def handler_for(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        timeout = IDLE_SECONDS
        protocol_version = "HTTP/1.1"

        def resolve(self):
            """The file asked for, inside the folder after every link; None when not."""
            relative = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/") or "index.html"
            if "\0" in relative:
                return None
            path = Path(os.path.realpath(root / relative))
            if path != root and root not in path.parents:
                return None
            return path if path.is_file() else None

        def send_file(self, head):
            if host_name(self.headers.get("Host")) not in HOSTS:
                self.send_error(421, "this server answers only for localhost")
                return
            path = self.resolve()
            if path is None:
                self.send_error(404, "not found")
                return
            body = path.read_bytes()
            encoding = None
            if path.suffix in COMPRESSED and "gzip" in self.headers.get("Accept-Encoding", ""):
                body = gzip.compress(body, 6)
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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away: nothing to say


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    text = sys.argv[2] if len(sys.argv) == 3 else "8000"
    if not text.isdigit() or int(text) > 65535:
        print(f"web_serve: not a port number (0 to 65535): {text}", file=sys.stderr)
        return 2
    port = int(text)
    root = Path(os.path.realpath(sys.argv[1]))
    if not (root / "index.html").is_file():
        print(f"web_serve: no index.html in {root}: make it first (scripts/web.sh dist)", file=sys.stderr)
        return 1
    try:
        server = Server(("127.0.0.1", port), handler_for(root))
    except OSError as error:
        print(f"web_serve: cannot listen on port {port}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"serving {root} at http://localhost:{server.server_address[1]}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
