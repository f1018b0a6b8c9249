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
        listen 127.0.0.1:{port};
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

    def __init__(self, docs):
        self.docs = os.path.abspath(docs)
        self.root = tempfile.mkdtemp(prefix="tesmo-nginx-")
        self.process = None
        self.port = None

    def start(self):
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.root, "nginx.conf")
            with open(config, "w") as out:
                out.write(NGINX_CONFIG.format(root=self.root, docs=self.docs, port=self.port))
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
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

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


class ScriptedServer:
    """Answers GET /<behaviour>/<sample> with the sample's bytes, sent the way
    the behaviour says:

      plain    ordinary response with Content-Length (keeps the connection)
      split    header block in three packets, 100 ms apart
      stray    CR LF CR LF before the status line
      lying    Content-Length twice the body's, then the connection closes
      missing  no Content-Length; the body ends when the connection closes
      broken   a status line that is not HTTP
      slow     the whole response after 300 ms, in one send

    POST /upload is read only after a pause. Every request's exact bytes,
    header block included, are kept in `requests`."""

    def __init__(self, samples):
        self.samples = samples
        self.requests = []
        self._lock = threading.Lock()
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def log(self, head):
        with self._lock:
            self.requests.append(head)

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
        elif behaviour in ("plain", "lying", "missing"):
            connection.sendall(header + body)
        else:
            connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
        return behaviour not in ("lying", "missing")

    def start(self):
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), _Handler)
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
