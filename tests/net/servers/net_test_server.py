#!/usr/bin/python3
"""Loopback servers for the network road's tests.

Started by a test with a scratch folder; binds only 127.0.0.x addresses and prints one JSON
line with its ports, then serves until its standard input closes or it is killed:

  http   one port shared by 127.0.0.1, 127.0.0.2 and 127.0.0.3 (scripted paths below; other
         paths are files under ROOT/<address>/)
  https  the same handler over TLS with a certificate authority made here by openssl
         (ROOT/tls/ca.pem)
  ftp    anonymous read-only FTP of ROOT/ftp on 127.0.0.1
  chat   a text socket on one port of 127.0.0.1 and 127.0.0.2: every message (text ended by
         a zero byte) comes back with its zero byte, except "pair" (answered "a", zero, "b",
         zero in one packet), "split" (one message sent in two packets 100 ms apart),
         "stream" (messages of 1000 bytes sent without pause until the client goes),
         "endless" (bytes without a zero byte, sent until the client goes) and "bye" (the
         server closes)
  policy socket policy servers on 127.0.0.2: "answer" sends ROOT/socket-policy.xml and a zero
         byte; "silent" never answers; "close" closes without data; "flood" sends more
         than any policy may hold

Scripted HTTP paths:
  /echo                   the request body back (text/plain)
  /status/NNN             status NNN, short body
  /redirect?to=URL&code=N a redirect (302 by default)
  /truncated              announces 1000 bytes, sends 100, closes
  /nolength               a body without a length, ended by closing
  /slow?n=N&ms=M          N blocks of 1000 bytes, M ms apart
  /big?n=N                N bytes of a repeating pattern
  /endless?kind=K         a body without a length that never ends (sent until the client
                          goes), starting as a JPEG (K=jpeg), a PNG (K=png) or plain bytes
  /store?name=X&ms=M      after M ms, keeps the request body as ROOT/<address>/stored/X
                          (X a plain name) and answers "stored"
  /__log                  the requests this address saw, as JSON (method, path, headers, body)
  /__log/forget           forgets the requests every address saw so far (a new test begins)
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import test_tls  # noqa: E402

ROOT = sys.argv[1]
ADDRESSES = ["127.0.0.1", "127.0.0.2", "127.0.0.3"]
LOG = {a: [] for a in ADDRESSES}
LOG_LOCK = threading.Lock()


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        address = self.connection.getsockname()[0]
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("latin-1")}
        with LOG_LOCK:
            LOG.setdefault(address, []).append(entry)

    def send_body(self, code, body, ctype="text/plain", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.handle_any(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        self.handle_any(self.rfile.read(n))

    def handle_any(self, body):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        if path == "/__log":
            with LOG_LOCK:
                data = json.dumps(LOG.get(self.connection.getsockname()[0], [])).encode()
            return self.send_body(200, data, "application/json")
        if path == "/__log/forget":
            with LOG_LOCK:
                for requests in LOG.values():
                    requests.clear()
            return self.send_body(200, b"forgotten")
        self.record(body)
        if path == "/echo":
            return self.send_body(200, body)
        if path.startswith("/status/"):
            return self.send_body(int(path[8:]), b"status page")
        if path == "/redirect":
            return self.send_body(int(query.get("code", "302")), b"moved", extra=[("Location", query["to"])])
        if path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"t" * 100)
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"no length here")
            self.close_connection = True
            return
        if path == "/slow":
            n, ms = int(query.get("n", "5")), int(query.get("ms", "100"))
            self.send_response(200)
            self.send_header("Content-Length", str(n * 1000))
            self.end_headers()
            for _ in range(n):
                self.wfile.write(b"s" * 1000)
                self.wfile.flush()
                time.sleep(ms / 1000.0)
            return
        if path == "/store":
            time.sleep(int(query.get("ms", "0")) / 1000.0)
            name = query.get("name", "")
            if not name or "/" in name or name.startswith("."):
                return self.send_body(400, b"bad name")
            folder = os.path.join(ROOT, self.connection.getsockname()[0], "stored")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
            return self.send_body(200, b"stored")
        if path == "/endless":
            starts = {"jpeg": b"\xff\xd8\xff\xe0", "png": b"\x89PNG\r\n\x1a\n"}
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            block = b"e" * 65536
            try:
                self.wfile.write(starts.get(query.get("kind", ""), b""))
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            return
        if path == "/big":
            return self.send_body(200, pattern(int(query.get("n", "100000"))), "application/octet-stream")
        # A file name arrives escaped, as web servers read it.
        name = urllib.parse.unquote(path)
        local = os.path.join(ROOT, self.connection.getsockname()[0], name.lstrip("/"))
        if ".." not in name and os.path.isfile(local):
            with open(local, "rb") as f:
                return self.send_body(200, f.read(), "text/xml")
        return self.send_body(404, b"not found")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def bind_all(context=None):
    """One port free on every address."""
    for _ in range(50):
        first = Server((ADDRESSES[0], 0), Handler)
        port = first.server_address[1]
        servers = [first]
        try:
            for a in ADDRESSES[1:]:
                servers.append(Server((a, port), Handler))
        except OSError:
            for s in servers:
                s.server_close()
            continue
        for s in servers:
            if context:
                s.socket = context.wrap_socket(s.socket, server_side=True)
            threading.Thread(target=s.serve_forever, daemon=True).start()
        return port
    raise SystemExit("no common port")


def make_tls():
    return test_tls.server_context(os.path.join(ROOT, "tls"))


def start_ftp():
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    folder = os.path.join(ROOT, "ftp")
    os.makedirs(folder, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.masquerade_address = "127.0.0.1"
    server = FTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.address[1]


def policy_server(mode):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.2", 0))
    listener.listen(16)

    def serve(conn):
        with conn:
            if mode == "close":
                return
            data = b""
            while b"\0" not in data:
                chunk = conn.recv(1024)
                if not chunk:
                    return
                data += chunk
            with LOG_LOCK:
                LOG.setdefault("policy-" + mode, []).append(data.decode("latin-1"))
            if mode == "silent":
                time.sleep(30)
                return
            if mode == "flood":
                conn.sendall(b"<" + b"x" * 30000)
                time.sleep(1)
                return
            path = os.path.join(ROOT, "socket-policy.xml")
            with open(path, "rb") as f:
                conn.sendall(f.read() + b"\0")
            time.sleep(0.5)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def chat_server():
    def serve(conn):
        with conn:
            data = b""
            while True:
                chunk = conn.recv(1024)
                if not chunk:
                    return
                data += chunk
                while b"\0" in data:
                    message, data = data.split(b"\0", 1)
                    if message == b"bye":
                        return
                    if message == b"pair":
                        conn.sendall(b"a\0b\0")
                    elif message == b"stream":
                        block = (b"s" * 999 + b"\0") * 64
                        try:
                            while True:
                                conn.sendall(block)
                        except OSError:
                            return
                    elif message == b"endless":
                        block = b"e" * 65536
                        try:
                            while True:
                                conn.sendall(block)
                        except OSError:
                            return
                    elif message == b"split":
                        conn.sendall(b"par")
                        time.sleep(0.1)
                        conn.sendall(b"tial\0")
                    else:
                        conn.sendall(message + b"\0")

    def accept(listener):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    for _ in range(50):
        listeners = []
        try:
            for a in ADDRESSES[:2]:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind((a, listeners[0].getsockname()[1] if listeners else 0))
                listeners.append(s)
        except OSError:
            for s in listeners:
                s.close()
            continue
        for s in listeners:
            s.listen(16)
            threading.Thread(target=accept, args=(s,), daemon=True).start()
        return listeners[0].getsockname()[1]
    raise SystemExit("no common port")


KEPT = []


def unanswered_server():
    """A port of 127.0.0.1 where a connection never completes: its queue of one is kept
    full and nothing accepts, so the system drops every further attempt unanswered."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    KEPT.extend([listener, socket.create_connection(("127.0.0.1", port))])
    return port


def main():
    ports = {"http": bind_all(), "https": bind_all(make_tls()), "ftp": start_ftp(), "chat": chat_server(),
             "unanswered": unanswered_server()}
    for mode in ("answer", "silent", "close", "flood"):
        ports["policy_" + mode] = policy_server(mode)
    print(json.dumps(ports), flush=True)
    sys.stdin.read()  # until the test closes our input (or kills us)


main()
