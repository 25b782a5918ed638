#!/usr/bin/env python3
"""A time-stamp server (RFC 3161 over HTTP) on 127.0.0.1 for the signing
tests: each request is answered by OpenSSL's ts command with the
configuration CONFIG, run in CONFIG's folder (so that it may name its
files there by name alone). Writes the port it listens on to PORT-FILE.
With --silent, a port where nothing answers instead: bound, so that no
other program can take it, and refusing every connection.

  tsa_server.py CONFIG PORT-FILE
  tsa_server.py --silent PORT-FILE
"""
import http.server
import os
import signal
import socket
import subprocess
import sys
import tempfile

CONFIG, PORT_FILE = sys.argv[1], sys.argv[2]


def report(port):
    with open(PORT_FILE + ".new", "w", encoding="ascii") as f:
        f.write(str(port))
    os.rename(PORT_FILE + ".new", PORT_FILE)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            request, reply = os.path.join(folder, "request"), os.path.join(folder, "reply")
            with open(request, "wb") as f:
                f.write(query)
            answered = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile",
                                       request, "-out", reply], capture_output=True,
                                      cwd=os.path.dirname(os.path.abspath(CONFIG)))
            if answered.returncode != 0:
                # OpenSSL's words to the log; the status line takes one line.
                sys.stderr.write(answered.stderr.decode(errors="replace"))
                sys.stderr.flush()
                self.send_error(500, "openssl ts cannot answer")
                return
            with open(reply, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


if CONFIG == "--silent":
    # A bound socket that does not listen: connections to it are refused.
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    report(held.getsockname()[1])
    signal.pause()
else:
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    report(server.server_port)
    server.serve_forever()
