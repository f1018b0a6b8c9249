"""Local HTTP servers for the end-to-end tests, on 127.0.0.1 only.

Nginx serves the samples the way a real site does (MIME types, keep-alive,
chunked responses under /chunked/, range requests). The scripted server does
what nginx will not: split header blocks, stray line ends, lying or missing
Content-Length, broken HTTP, slow answers, and it logs the exact bytes each
request arrived with."""

import os
import shutil
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process=None, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def make_certificate(directory):
    """A throwaway self-signed certificate for 127.0.0.1: (certificate, key) paths."""
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


def server_tls(certificate, tls13_only=False):
    """A server-side TLS context over `certificate`; one that offers only
    TLS 1.3 is one Wine's Schannel cannot talk to."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*certificate)
    if tls13_only:
        context.minimum_version = ssl.TLSVersion.TLSv1_3
    return context


NGINX_CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    client_body_temp_path {root}/body;
    proxy_temp_path {root}/proxy;
    fastcgi_temp_path {root}/fastcgi;
    uwsgi_temp_path {root}/uwsgi;
    scgi_temp_path {root}/scgi;
    sendfile on;
    keepalive_timeout 30s;
    keepalive_requests 100000;
    server {{
        listen 127.0.0.1:{port}{ssl};
        {certificate}
        {http2}
        root {docs};
        # Server-side includes drop Content-Length: the body goes out chunked.
        location /chunked/ {{
            alias {docs}/;
            ssi on;
            ssi_types *;
        }}
    }}
}}
"""


class Nginx:
    """Debian's nginx with a generated configuration, one process, in the
    foreground; stopped by stop() or on leaving the `with` block."""

    def __init__(self, docs, certificate=None, http2=False):
        """With `certificate` ((certificate, key) paths) it speaks TLS only, and
        with `http2` also offers HTTP/2 (ALPN h2)."""
        self.docs = os.path.abspath(docs)
        self.certificate = certificate
        self.http2 = http2
        self.scheme = "https" if certificate else "http"
        self.root = tempfile.mkdtemp(prefix="tesmo-nginx-")
        self.process = None
        self.port = None

    def start(self):
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.root, "nginx.conf")
            with open(config, "w") as out:
                tls = ("ssl_certificate %s; ssl_certificate_key %s;" % self.certificate) if self.certificate else ""
                # The marker field has underscores, which nginx drops unless told.
                http2 = "underscores_in_headers on;" if self.http2 else ""
                out.write(NGINX_CONFIG.format(root=self.root, docs=self.docs, port=self.port,
                                              ssl=(" ssl" if self.certificate else "") + (" http2" if self.http2 else ""),
                                              certificate=tls, http2=http2))
            self.process = subprocess.Popen(["nginx", "-c", config, "-p", self.root, "-e", self.root + "/error.log"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for_port(self.port, self.process):
                return self
            self.stop()
        raise RuntimeError("nginx did not start: " + self.error_log())

    def error_log(self):
        try:
            with open(os.path.join(self.root, "error.log")) as log:
                return log.read()
        except OSError:
            return ""

    def url(self, path):
        return "%s://127.0.0.1:%d/%s" % (self.scheme, self.port, path.lstrip("/"))

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server.owner
        connection = self.request
        server.count_connection()
        if server.tls is not None:
            try:
                connection = server.tls.wrap_socket(connection, server_side=True)
            except (OSError, ssl.SSLError):
                return  # a failed handshake, as the client sees it
            try:
                self.serve(server, connection)
                # close_notify, without waiting for the client's: the end of a body
                # without a length is the client's to see.
                connection.setblocking(False)
                connection.unwrap()
            except (OSError, ssl.SSLError):
                pass
            finally:
                connection.close()
            return
        self.serve(server, connection)

    @staticmethod
    def serve(server, connection):
        pending = b""
        while True:
            while b"\r\n\r\n" not in pending:
                data = connection.recv(65536)
                if not data:
                    return
                pending += data
            head, _, pending = pending.partition(b"\r\n\r\n")
            head += b"\r\n\r\n"
            length = _header(head, b"content-length")
            if length:
                need = int(length)
                if head.startswith(b"POST /upload"):
                    time.sleep(0.5)  # let the client's sends fill the socket first
                while len(pending) < need:
                    data = connection.recv(65536)
                    if not data:
                        return
                    pending += data
                pending = pending[need:]
            server.log(head)
            keep = server.answer(connection, head)
            if not keep or _header(head, b"connection") == b"close":
                return


def _header(head, name):
    for line in head.split(b"\r\n")[1:]:
        key, colon, value = line.partition(b":")
        if colon and key.strip().lower() == name:
            return value.strip()
    return None


class LoopbackServer:
    """A threaded server on a free port of 127.0.0.1 whose connections
    `handler` (a socketserver handler, which finds this object as
    `self.server.owner`) serves; over TLS when `tls` is given."""

    handler = None

    def __init__(self, samples, tls=None):
        """With `tls` (a server-side ssl context) every connection is wrapped in TLS."""
        self.samples = samples
        self.tls = tls
        self.scheme = "https" if tls else "http"
        self.requests = []
        self._lock = threading.Lock()
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path):
        return "%s://127.0.0.1:%d/%s" % (self.scheme, self.port, path.lstrip("/"))

    def log(self, request):
        with self._lock:
            self.requests.append(request)

    def start(self):
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), self.handler)
        server.daemon_threads = True
        server.owner = self
        self._server = server
        self._thread = threading.Thread(target=server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join()
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ScriptedServer(LoopbackServer):
    """Answers GET /<behaviour>/<sample> with the sample's bytes, sent the way
    the behaviour says:

      plain    ordinary response with Content-Length (keeps the connection)
      split    header block in three packets, 100 ms apart
      stray    CR LF CR LF before the status line
      lying    Content-Length twice the body's, then the connection closes
      missing  no Content-Length; the body ends when the connection closes
      broken   a status line that is not HTTP
      slow     the whole response after 300 ms, in one send
      interim  a 100 Continue response first, in its own packet
      chunked  no Content-Length; the body in chunks of 16,000 bytes

    POST /upload is read only after a pause. Every request's exact bytes,
    header block included, are kept in `requests`, and the connections
    accepted are counted in `connections`."""

    handler = _Handler

    def __init__(self, samples, tls=None):
        super().__init__(samples, tls)
        self.connections = 0

    def count_connection(self):
        with self._lock:
            self.connections += 1


    def answer(self, connection, head):
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        if parts[0] == "POST":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            return True
        behaviour, _, name = path.lstrip("/").partition("/")
        sample = self.samples.get(name)
        if sample is None:
            connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return True
        body = sample.data
        fields = b"Content-Type: " + sample.mime.encode() + b"\r\n"
        if behaviour == "lying":
            fields += b"Content-Length: %d\r\n" % (2 * len(body))
        elif behaviour == "chunked":
            fields += b"Transfer-Encoding: chunked\r\n"
        elif behaviour != "missing":
            fields += b"Content-Length: %d\r\n" % len(body)
        if behaviour in ("lying", "missing"):
            fields += b"Connection: close\r\n"
        header = b"HTTP/1.1 200 OK\r\nServer: scripted\r\n" + fields + b"\r\n"
        if behaviour == "split":
            for piece in (header[:10], header[10:40], header[40:]):
                connection.sendall(piece)
                time.sleep(0.1)
            connection.sendall(body)
        elif behaviour == "stray":
            connection.sendall(b"\r\n\r\n" + header + body)
        elif behaviour == "broken":
            connection.sendall(b"HTPT/1.1 2OO OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            return False
        elif behaviour == "slow":
            time.sleep(0.3)
            connection.sendall(header + body)
        elif behaviour == "interim":
            connection.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            time.sleep(0.05)
            connection.sendall(header + body)
        elif behaviour == "chunked":
            connection.sendall(header)
            for at in range(0, len(body), 16000):
                piece = body[at:at + 16000]
                connection.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            connection.sendall(b"0\r\n\r\n")
        elif behaviour in ("plain", "lying", "missing"):
            connection.sendall(header + body)
        else:
            connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
        return behaviour not in ("lying", "missing")
