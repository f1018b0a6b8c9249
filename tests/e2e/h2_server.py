"""A scripted HTTP/2 server for the end-to-end tests, on 127.0.0.1 only, over
TLS (ALPN h2) or in the clear, built on Debian's python3-h2. It sends what
nginx will not: header blocks in CONTINUATION frames, padding, pushed
responses, resets, interim responses, bodies without a length, and frames a
reader must step over. Every request's decoded fields are kept, in the
order they came."""

import socketserver

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

import servers

# Frames no peer has to understand: an extension type, and a PING.
UNKNOWN_FRAME = b"\x00\x00\x05\xfa\x0f\x00\x00\x00\x00hello"
PING_FRAME = b"\x00\x00\x08\x06\x00\x00\x00\x00\x00pingping"


def fields_text(fields):
    return [(name.decode("latin-1"), value.decode("latin-1")) for name, value in fields]


class _Body:
    """What a stream still has to send once its flow-control window allows."""

    def __init__(self, data, chunk, padding, trailers):
        self.data, self.chunk, self.padding, self.trailers = data, chunk, padding, trailers


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server.owner
        sock = self.request
        if server.tls is not None:
            try:
                sock = server.tls.wrap_socket(sock, server_side=True)
            except (OSError, ValueError):
                return
            if sock.selected_alpn_protocol() != "h2":
                sock.close()
                return
        # Fields as they came, cookies not joined: the log is the wire's order.
        config = h2.config.H2Configuration(client_side=False, header_encoding=None, normalize_inbound_headers=False)
        connection = h2.connection.H2Connection(config)
        connection.local_settings = h2.settings.Settings(client=False, initial_values=server.settings)
        connection.initiate_connection()
        self.sock, self.connection, self.bodies = sock, connection, {}
        try:
            self.flush()
            while True:
                data = sock.recv(65536)
                if not data:
                    return
                for event in connection.receive_data(data):
                    if isinstance(event, h2.events.RequestReceived):
                        self.answer(event.stream_id, event.headers)
                    elif isinstance(event, h2.events.StreamReset):
                        self.bodies.pop(event.stream_id, None)
                    elif isinstance(event, h2.events.ConnectionTerminated):
                        self.flush()
                        return
                self.send_bodies()
                self.flush()
        except (OSError, h2.exceptions.ProtocolError):
            return
        finally:
            sock.close()

    def flush(self, extra=b""):
        data = self.connection.data_to_send() + extra
        if data:
            self.sock.sendall(data)

    def send_bodies(self):
        for stream_id in list(self.bodies):
            body = self.bodies[stream_id]
            while body.data:
                window = min(self.connection.local_flow_control_window(stream_id),
                             self.connection.max_outbound_frame_size - 256, body.chunk)
                if window <= 0:
                    break
                piece, body.data = body.data[:window], body.data[window:]
                self.connection.send_data(stream_id, piece, pad_length=body.padding)
                self.flush()
            if not body.data:
                if body.trailers:
                    self.connection.send_headers(stream_id, body.trailers, end_stream=True)
                else:
                    self.connection.end_stream(stream_id)
                del self.bodies[stream_id]

    def respond(self, stream_id, name, behaviour):
        """The sample's headers, then its body the way `behaviour` says."""
        sample = self.server.owner.samples.get(name)
        if sample is None:
            self.connection.send_headers(stream_id, [(b":status", b"404"), (b"content-length", b"0")], end_stream=True)
            return
        fields = [(b":status", b"200"), (b"content-type", sample.mime.encode())]
        if behaviour != "nolength":
            fields.append((b"content-length", str(len(sample.data)).encode()))
        if behaviour == "continuation":
            # Longer than a frame: the block goes out as HEADERS and CONTINUATION frames.
            fields += [(b"x-filler-%d" % i, b"f" * 12000) for i in range(3)]
        if behaviour == "interim":
            self.connection.send_headers(stream_id, [(b":status", b"103"), (b"link", b"</style.css>; rel=preload")])
            self.flush()
        self.connection.send_headers(stream_id, fields)
        if behaviour == "reset":
            self.connection.reset_stream(stream_id, error_code=8)
            return
        chunk, padding, trailers = 1 << 20, None, None
        if behaviour == "padded":
            chunk, padding = 100, 255
        elif behaviour == "hostile":
            # The headers, frames to step over, then the body a byte a frame for a start.
            self.flush(UNKNOWN_FRAME + PING_FRAME)
            head, rest = sample.data[:70], sample.data[70:]
            for i in range(len(head)):
                self.connection.send_data(stream_id, head[i:i + 1])
                self.flush(UNKNOWN_FRAME if i % 10 == 0 else b"")
            self.connection.send_data(stream_id, b"")
            self.bodies[stream_id] = _Body(rest, 1 << 20, None, [(b"x-trailer", b"end")])
            return
        self.bodies[stream_id] = _Body(sample.data, chunk, padding, trailers)

    def answer(self, stream_id, fields):
        server = self.server.owner
        server.log(fields_text(fields))
        path = dict(fields).get(b":path", b"/").decode("latin-1")
        behaviour, _, name = path.lstrip("/").partition("/")
        if behaviour == "push":
            # The pushed response's request is the server's: GET /pushed/clip_isom.mp4.
            promised = self.connection.get_next_available_stream_id()
            authority = dict(fields).get(b":authority", b"")
            self.connection.push_stream(stream_id, promised, [
                (b":method", b"GET"), (b":scheme", b"https"), (b":authority", authority),
                (b":path", b"/pushed/clip_isom.mp4"), (b"x-pushed", b"yes")])
            self.respond(promised, "clip_isom.mp4", "plain")
        self.respond(stream_id, name, behaviour)


class ScriptedHttp2Server(servers.LoopbackServer):
    """Answers GET /<behaviour>/<sample> with the sample, sent the way the
    behaviour says:

      plain         headers with content-type and content-length, then the body
      continuation  a header block longer than a frame (HEADERS, CONTINUATION)
      padded        the body in DATA frames of 100 bytes, each padded by 255
      push          first pushes /pushed/clip_isom.mp4 (request field x-pushed: yes)
      reset         headers, then RST_STREAM before the body
      interim       a 103 response first
      nolength      no content-length
      hostile       unknown and PING frames, the first 70 body bytes a byte a
                    frame, an empty DATA frame, the rest, then trailers

    `settings` (h2 setting codes to values) go in the server's first SETTINGS
    frame; each request's fields, as (name, value) texts in order, are kept
    in `requests`."""

    handler = _Handler

    def __init__(self, samples, tls=None, settings=None):
        """With `tls` (a server-side ssl context) connections speak TLS, ALPN h2."""
        super().__init__(samples, tls)
        if tls is not None:
            tls.set_alpn_protocols(["h2"])
        self.settings = settings or {}
