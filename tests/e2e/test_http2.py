"""tesmo.dll in vkbrowser.exe under Wine over HTTP/2: the host's own client
does the Schannel handshake offering h2 and speaks HTTP/2 (nghttp2) over
EncryptMessage and DecryptMessage, whose plaintext the DLL follows stream by
stream. nginx with `ssl http2` and the scripted HTTP/2 server, on a
certificate made for the run; the ring read by the ring reader in its own
process."""

import os
import struct
import unittest

import h2.settings

import fixture
import h2_server
import host
import samples as sample_files
import servers

KEYS = ["DownloadUrl", "FileSize", "Scheme", "SearchResult", "TaskID", "UUID"]
BIG_SIZE = 20 << 20
ALL_KINDS = ["plain", "continuation", "padded", "push", "reset", "interim", "nolength", "hostile"]


def request_text(fields):
    """The HTTP/1.1 text a record shows for an HTTP/2 request: request line,
    Host from :authority, the other fields in order, cookies joined where
    the first stood."""
    pseudo, lines, cookies, cookie_at = {}, [], [], None
    for name, value in fields:
        if name.startswith(":"):
            pseudo.setdefault(name, value)
        elif name == "cookie":
            if cookie_at is None:
                cookie_at = len(lines)
                lines.append(None)
            cookies.append(value)
        else:
            lines.append("%s: %s\r\n" % (name, value))
    if cookie_at is not None:
        lines[cookie_at] = "cookie: %s\r\n" % "; ".join(cookies)
    text = "GET %s HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (pseudo[":path"], pseudo[":authority"], "".join(lines))
    return text[:4095]


def host_fields(path, port, extra=()):
    """The fields the host sends for `path`."""
    return [(":method", "GET"), (":scheme", "https"), (":authority", "127.0.0.1:%d" % port), (":path", path),
            ("user-agent", "vkbrowser/1.0"), ("accept", "*/*")] + list(extra)


def write_extra_samples(docs):
    """A video of 40 bytes (never looked at) and one of 20 MiB."""
    tiny = sample_files.Sample("tiny40.mp4", "video/mp4", struct.pack(">I", 24) + b"ftypisom" + b"\0" * 28, False)
    with open(os.path.join(docs, tiny.name), "wb") as out:
        out.write(tiny.data)
    big = os.path.join(docs, "big20m.mp4")
    with open(big, "wb") as out:
        out.write(struct.pack(">I", 24) + b"ftypmp42" + struct.pack(">I", 0) + b"mp42isom")
        out.write(bytes(range(256)) * (BIG_SIZE // 256 - 1) + b"\0" * (256 - 24))
    assert os.path.getsize(big) == BIG_SIZE
    return tiny


class Http2Test(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tiny = write_extra_samples(cls.docs)
        cls.certificate = servers.make_certificate(cls.docs)
        cls.nginx_h2 = servers.Nginx(cls.docs, certificate=cls.certificate, http2=True)
        cls.addClassCleanup(cls.nginx_h2.close)
        cls.nginx_h2.start()
        cls.scripted_h2 = h2_server.ScriptedHttp2Server(cls.samples, tls=servers.server_tls(cls.certificate))
        cls.addClassCleanup(cls.scripted_h2.stop)
        cls.scripted_h2.start()
        # Two streams at a time and no header table for the client: requests
        # past the first hundred wait, and go out after the client took both.
        cls.tight_h2 = h2_server.ScriptedHttp2Server(
            cls.samples, tls=servers.server_tls(cls.certificate),
            settings={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 2,
                      h2.settings.SettingCodes.HEADER_TABLE_SIZE: 0})
        cls.addClassCleanup(cls.tight_h2.stop)
        cls.tight_h2.start()
        cls.cleartext_h2 = h2_server.ScriptedHttp2Server(cls.samples)
        cls.addClassCleanup(cls.cleartext_h2.stop)
        cls.cleartext_h2.start()

    def watch(self, options, task="task-h2"):
        return host.run_and_read(self.browser, self.browser.command_line(task=task, options=["--client=h2"] + options))

    def without_dll(self, options):
        return self.browser.run(self.browser.command_line(dll=False, options=["--client=h2"] + options))

    def assert_records(self, records, expected, task="task-h2"):
        """`expected`: {exact DownloadUrl: FileSize text}, each reported once."""
        self.assertEqual(sorted(r.get("DownloadUrl", "") for r in records), sorted(expected), records)
        for record in records:
            self.assertEqual(sorted(record), KEYS, record)
            self.assertEqual((record["Scheme"], record["SearchResult"], record["TaskID"]), ("https", False, task))
            self.assertEqual(record["FileSize"], expected[record["DownloadUrl"]], record["DownloadUrl"])

    def assert_same_without_dll(self, run, options):
        without = self.without_dll(options)
        self.assertEqual([(f.url, f.status, f.size, f.sha256, f.failure) for f in run.fetches],
                         [(f.url, f.status, f.size, f.sha256, f.failure) for f in without.fetches])
        self.assertEqual(sorted(l for l in run.stdout.splitlines() if l.startswith("pushed ")),
                         sorted(l for l in without.stdout.splitlines() if l.startswith("pushed ")))

    def scripted_texts(self, server, before):
        """The record text of each request the server received since `before`, by path."""
        return {dict(fields)[":path"]: request_text(fields) for fields in server.requests[before:]}

    def test_streams_at_once_on_one_connection(self):
        # A video, a page, a signature-only video, a 40-byte video, a marked
        # video, and the 64/65-byte pair, all as streams of one connection.
        names = ["clip_isom.mp4", "page.html", "segment.m4s", "tiny40.mp4", "clip.mov#marker", "data.json",
                 "body64.bin", "body65.bin", "clip.flv"]
        urls = [self.nginx_h2.url(name) for name in names]
        run, records = self.watch(urls)
        samples = dict(self.samples, **{self.tiny.name: self.tiny})
        self.assert_downloads(run, [(url, samples[name.split("#")[0]]) for url, name in zip(urls, names)])
        port = self.nginx_h2.port
        self.assert_records(records, {request_text(host_fields("/" + name, port)): str(len(samples[name].data))
                                      for name in ["clip_isom.mp4", "segment.m4s", "body65.bin", "clip.flv"]})
        self.assert_same_without_dll(run, urls)

    def test_several_connections_to_two_servers(self):
        names = ["clip_mp42.mp4", "page.html", "clip.3gp", "image.png", "download.bin", "clip.flv"]
        urls = []
        for name in names:
            urls += [self.nginx_h2.url(name), self.scripted_h2.url("plain/" + name)]
        before = len(self.scripted_h2.requests)
        # Four connections at once: 0 and 2 to nginx, 1 and 3 to the scripted server.
        run, records = self.watch(["--connections=4"] + urls)
        self.assert_downloads(run, [(url, self.samples[url.rsplit("/", 1)[1]]) for url in urls])
        scripted = self.scripted_texts(self.scripted_h2, before)
        self.assertEqual(len(scripted), len(names))
        expected = {}
        for name in names:
            if self.samples[name].is_video:
                size = str(len(self.samples[name].data))
                expected[request_text(host_fields("/" + name, self.nginx_h2.port))] = size
                expected[scripted["/plain/" + name]] = size
        self.assert_records(records, expected)

    def test_20_mib_video_reported_once_and_received_whole(self):
        url = self.nginx_h2.url("big20m.mp4")
        run, records = self.watch([url])
        with open(os.path.join(self.docs, "big20m.mp4"), "rb") as big:
            data = big.read()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual([(f.status, f.size, f.sha256, f.failure) for f in run.fetch(url)],
                         [(200, BIG_SIZE, self.sha256(data), "")])
        self.assert_records(records, {request_text(host_fields("/big20m.mp4", self.nginx_h2.port)): str(BIG_SIZE)})

    def test_scripted_server_cases(self):
        # Cookies sent as separate fields are joined in the record.
        options = ["--header=cookie: a=1", "--header=x-extra: 2", "--header=cookie: b=2"]
        urls = [self.scripted_h2.url("%s/%s" % (kind, name)) for kind in ALL_KINDS
                for name in ("clip_isom.mp4", "page.html")]
        before = len(self.scripted_h2.requests)
        run, records = self.watch(options + urls)
        video = self.samples["clip_isom.mp4"]
        for url in urls:
            got = run.fetch(url)
            self.assertEqual(len(got), 1, url)
            # Reset with CANCEL (8); the host's line reads "failure=h2-reset error=8".
            failure = "h2-reset" if "/reset/" in url else ""
            self.assertEqual((got[0].status, got[0].failure), (200, failure), url)
            if not failure:
                sample = self.samples[url.rsplit("/", 1)[1]]
                self.assertEqual((got[0].size, got[0].sha256), (len(sample.data), self.sha256(sample.data)), url)
        pushed = [l for l in run.stdout.splitlines() if l.startswith("pushed ")]
        self.assertEqual(pushed, ["pushed path=/pushed/clip_isom.mp4 status=200 size=%d sha256=%s"
                                  % (len(video.data), self.sha256(video.data))] * 2)
        texts = self.scripted_texts(self.scripted_h2, before)
        self.assertIn("cookie: a=1; b=2\r\nx-extra: 2\r\n", texts["/plain/clip_isom.mp4"])
        expected = {texts["/%s/clip_isom.mp4" % kind]: "-1" if kind == "nolength" else str(len(video.data))
                    for kind in ALL_KINDS if kind != "reset"}
        # Both pushes bring the same promised request: two records of one text.
        pushed_text = request_text([(":method", "GET"), (":scheme", "https"),
                                    (":authority", "127.0.0.1:%d" % self.scripted_h2.port),
                                    (":path", "/pushed/clip_isom.mp4"), ("x-pushed", "yes")])
        self.assertEqual(sum(r.get("DownloadUrl") == pushed_text for r in records), 2, records)
        self.assert_records([r for r in records if r.get("DownloadUrl") != pushed_text], expected)
        self.assert_same_without_dll(run, options + urls)

    def test_requests_after_the_servers_settings(self):
        # More requests than the client sends before it hears from the
        # server: the last ones go out two at a time, encoded without a table.
        urls = [self.tight_h2.url("plain/data.json") for _ in range(110)]
        urls += [self.tight_h2.url("plain/" + name) for name in ("clip.mov", "clip.3gp", "download.bin")]
        before = len(self.tight_h2.requests)
        run, records = self.watch(urls)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(len(run.fetches), len(urls))
        for got in run.fetches:
            sample = self.samples[got.url.rsplit("/", 1)[1]]
            self.assertEqual((got.status, got.size, got.sha256, got.failure),
                             (200, len(sample.data), self.sha256(sample.data), ""), got.url)
        texts = self.scripted_texts(self.tight_h2, before)
        self.assert_records(records, {texts["/plain/" + name]: str(len(self.samples[name].data))
                                      for name in ("clip.mov", "clip.3gp", "download.bin")})

    def test_cleartext_http2_is_never_reported(self):
        urls = [self.cleartext_h2.url("plain/clip_isom.mp4"), self.cleartext_h2.url("plain/segment.m4s")]
        run, records = self.watch(urls)
        self.assert_downloads(run, [(urls[0], self.samples["clip_isom.mp4"]),
                                    (urls[1], self.samples["segment.m4s"])])
        self.assertEqual(records, [])

    def test_stop_hook_leaves_nothing_behind(self):
        url = self.nginx_h2.url("clip_isom.mp4")
        run, records = self.watch(["--prologues", url])
        without = self.without_dll(["--prologues", url])
        self.assertEqual(len(records), 1)
        self.assertEqual(run.values["stophook"], "0")
        for name in ("EncryptMessage", "DecryptMessage", "DeleteSecurityContext"):
            self.assertNotEqual(run.prologues[name]["fetched"], without.prologues[name]["fetched"], name)
            self.assertEqual(run.prologues[name]["stopped"], without.prologues[name]["fetched"], name)
        for name in ("connect", "send", "recv", "closesocket"):
            self.assertEqual(run.prologues[name]["stopped"], run.prologues[name]["original"], name)


if __name__ == "__main__":
    unittest.main()
