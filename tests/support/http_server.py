#!/usr/bin/python3
"""A small HTTP(S) server for the transfer tests, on Python's standard library.

GET serves the files of --dir; a POST to /upload stores its body as
--dir/upload, written as it arrives. Paths may begin with:
  /hop/N/REST        a 302 (or --hop-status) to /hop/N-1/REST, then REST at 0
  /away/REST         a 302 to --away-base followed by /REST
The bound port is written to --ready-file once the server listens, so that
the tests can ask for port 0. With --cert and --key it speaks TLS only. A few
options make it misbehave the way real servers do.
"""

import argparse
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 65536


# The bytes sent or read at a time: a slow rate goes in small steps, so that
# its bytes keep coming rather than in a burst and a long silence.
def chunk_size():
    if ARGS.rate <= 0 or ARGS.rate >= CHUNK:
        return CHUNK
    return max(1, ARGS.rate // 10)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder of the files served")
    parser.add_argument("--port", type=int, default=0, help="port, 0 for any free one")
    parser.add_argument("--address", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--ready-file", required=True,
                        help="where the bound port is written once the server listens")
    parser.add_argument("--cert", help="the server's certificate chain (PEM): speak TLS")
    parser.add_argument("--key", help="the certificate's private key (PEM)")
    parser.add_argument("--rate", type=int, default=0,
                        help="bytes per second of a response's or a request's body, 0 for no "
                             "limit; under 65536, a tenth of it at a time (a byte at a time "
                             "under 10: a trickle)")
    parser.add_argument("--hop-status", type=int, default=302,
                        help="status of the /hop/ redirections (301, 302, 303, 307, 308)")
    parser.add_argument("--away-base", default="",
                        help="where /away/ redirects to, e.g. ftp://127.0.0.1:21")
    parser.add_argument("--no-response", action="store_true",
                        help="read requests (and their bodies) but never answer")
    parser.add_argument("--stall-after", type=int, metavar="BYTES",
                        help="once BYTES of a file are sent, send nothing more and keep "
                             "the connection open")
    parser.add_argument("--take", type=int, metavar="BYTES",
                        help="read only BYTES of a request's body, answer 200 and read "
                             "nothing more, the connection kept open")
    parser.add_argument("--not-http", metavar="TEXT",
                        help="answer every request with TEXT and close: no HTTP at all")
    parser.add_argument("--events-file",
                        help="append a line 'open' or 'close' for each connection")
    return parser.parse_args()


ARGS = None
EVENTS_LOCK = threading.Lock()


def event(text):
    if not ARGS.events_file:
        return
    with EVENTS_LOCK, open(ARGS.events_file, "a") as f:
        f.write(text + "\n")


def write_ready_file(path, port):
    temp = path + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % port)
    os.replace(temp, path)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "UlzTestHTTP"

    def setup(self):
        super().setup()
        event("open")

    def finish(self):
        try:
            super().finish()
        finally:
            event("close")

    def log_message(self, format, *args):
        pass

    def pace(self, started, done):
        if ARGS.rate > 0:
            ahead = done / ARGS.rate - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)

    # Answers nothing more, until the client closes the connection.
    def hang(self):
        self.close_connection = True
        try:
            while self.connection.recv(CHUNK):
                pass
        except OSError:
            pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    # Where the path leads: ("redirect", status, location) or ("file", rest).
    def route(self):
        path = self.path
        if path.startswith("/hop/"):
            count, _, rest = path[len("/hop/"):].partition("/")
            if count.isdigit() and int(count) > 0:
                return ("redirect", ARGS.hop_status, "/hop/%d/%s" % (int(count) - 1, rest))
            return ("file", "/" + rest)
        if path.startswith("/away/"):
            return ("redirect", 302, ARGS.away_base + path[len("/away"):])
        return ("file", path)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        if ARGS.take is not None:
            length = min(length, ARGS.take)
        started = time.monotonic()
        done = 0
        store = self.route() == ("file", "/upload")
        target = os.path.join(ARGS.dir, "upload")
        out = open(target, "wb", buffering=0) if store else None
        try:
            while done < length:
                # What has come, not a whole chunk: the stored copy grows with the line.
                chunk = self.rfile.read1(min(chunk_size(), length - done))
                if not chunk:
                    break
                done += len(chunk)
                if out:
                    out.write(chunk)
                self.pace(started, done)
        finally:
            if out:
                out.close()
        return done == length

    # Answers with no status line, only ARGS.not_http, and closes.
    def not_http(self):
        self.close_connection = True
        self.wfile.write(ARGS.not_http.encode() + b"\r\n")
        self.wfile.flush()

    # Keeps the connection without reading from it, until the client goes
    # (its last bytes were sent) or a minute has passed.
    def keep_unread(self):
        self.close_connection = True
        self.wfile.flush()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                self.connection.send(b"")
                info = self.connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)
            except OSError:
                return
            # State 1: established; anything else means the client closed.
            if info[0] != 1:
                return
            time.sleep(0.1)

    def do_GET(self):
        if ARGS.not_http is not None:
            self.not_http()
            return
        if ARGS.no_response:
            self.hang()
            return
        kind, *rest = self.route()
        if kind == "redirect":
            self.answer(rest[0], headers=[("Location", rest[1])])
            return
        name = rest[0].lstrip("/")
        path = os.path.join(ARGS.dir, name)
        if "/" in name or name in ("", ".", "..") or not os.path.isfile(path):
            self.answer(404, b"absent\n")
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            if ARGS.rate == 0 and ARGS.stall_after is None and not ARGS.cert:
                self.wfile.flush()
                self.connection.sendfile(f)
                return
            started = time.monotonic()
            done = 0
            while True:
                want = chunk_size()
                if ARGS.stall_after is not None:
                    want = min(want, ARGS.stall_after - done)
                    if want <= 0:
                        self.hang()
                        return
                chunk = f.read(want)
                if not chunk:
                    break
                self.wfile.write(chunk)
                done += len(chunk)
                self.pace(started, done)

    def do_POST(self):
        if ARGS.not_http is not None:
            # The body first: a server that closes on unread bytes resets the
            # connection, and the client may then meet the reset before the
            # answer.
            self.read_body()
            self.not_http()
            return
        complete = self.read_body()
        if ARGS.take is not None:
            self.answer(200, b"OK\n")
            self.keep_unread()
            return
        if ARGS.no_response:
            self.hang()
            return
        if not complete:
            self.close_connection = True
            return
        kind, *rest = self.route()
        if kind == "redirect":
            self.answer(rest[0], headers=[("Location", rest[1])])
        elif rest[0] == "/upload":
            self.answer(200, b"OK\n")
        else:
            self.answer(404, b"absent\n")


def main():
    global ARGS
    ARGS = parse_args()
    family = socket.AF_INET6 if ":" in ARGS.address else socket.AF_INET

    class Server(ThreadingHTTPServer):
        address_family = family
        daemon_threads = True

        # A client that goes away, or refuses the certificate, is no news.
        def handle_error(self, request, client_address):
            if not isinstance(sys.exc_info()[1], (OSError, ssl.SSLError)):
                super().handle_error(request, client_address)

    server = Server((ARGS.address, ARGS.port), Handler)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    write_ready_file(ARGS.ready_file, server.server_address[1])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
