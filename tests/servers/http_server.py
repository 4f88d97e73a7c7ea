#!/usr/bin/env python3
"""A small HTTP(S) file server for the runtime's network-unit tests, on a free loopback port.

Serves the files of ROOT (GET with directory index), takes uploads with PUT (written to a temporary file and renamed
only once the whole body arrived, so a broken upload leaves nothing behind) and removes files with DELETE. Options:
--user and --password demand HTTP basic authentication; --cert and --key serve HTTPS. Paths below /stall/ answer a
GET with half of a 4,096-byte body and then go silent, and take no PUT body at all: a server that stops answering
mid-transfer. Prints the port on its first line of output, then serves until it is killed.
"""
import argparse
import base64
import http.server
import os
import ssl
import sys
import tempfile
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    root = os.path.realpath(options.root)
    expected = None
    if options.user is not None:
        expected = "Basic " + base64.b64encode(f"{options.user}:{options.password}".encode()).decode()
    silence = threading.Event()  # never set: stalled handlers wait on it until the server is killed

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, *args):
            pass

        def authorized(self):
            if expected is None or self.headers.get("Authorization") == expected:
                return True
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return False

        def target(self):
            path = os.path.realpath(os.path.join(root, self.path.split("?")[0].lstrip("/")))
            return path if path.startswith(root + os.sep) else None

        def do_GET(self):
            if not self.authorized():
                return
            if self.path.startswith("/stall/"):
                self.send_response(200)
                self.send_header("Content-Length", "4096")
                self.end_headers()
                self.wfile.write(b"x" * 2048)
                self.wfile.flush()
                silence.wait()
                return
            super().do_GET()

        def do_HEAD(self):
            if self.authorized():
                super().do_HEAD()

        def answer(self, status):
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_PUT(self):
            if not self.authorized():
                return
            if self.path.startswith("/stall/"):
                silence.wait()
                return
            path = self.target()
            if path is None or os.path.isdir(path) or not os.path.isdir(os.path.dirname(path)):
                self.answer(403)
                return
            length = int(self.headers.get("Content-Length", "0"))
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".put-")
            received = 0
            with os.fdopen(handle, "wb") as out:
                while received < length:
                    chunk = self.rfile.read(min(65536, length - received))
                    if not chunk:
                        break
                    out.write(chunk)
                    received += len(chunk)
            if received != length:
                os.unlink(temporary)
                return
            os.chmod(temporary, 0o644)
            os.replace(temporary, path)
            self.answer(201)

        def do_DELETE(self):
            if not self.authorized():
                return
            path = self.target()
            if path is None or not os.path.isfile(path):
                self.answer(404)
                return
            os.unlink(path)
            self.answer(204)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
