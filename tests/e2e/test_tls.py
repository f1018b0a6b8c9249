"""tesmo.dll in vkbrowser.exe under Wine over HTTPS: WinINet and WinHTTP
reach TLS through secur32.dll, whose plaintext the DLL follows. nginx with
TLS and the scripted server wrapped in TLS, on a certificate made for the
run; the ring read by the ring reader in its own process."""

import unittest

import fixture
import host
import servers

TLS_FUNCTIONS = ("EncryptMessage", "DecryptMessage", "DeleteSecurityContext")
SYSTEM_CLIENTS = ("wininet", "winhttp")
KEYS = ["DownloadUrl", "FileSize", "Scheme", "SearchResult", "TaskID", "UUID"]


class TlsTest(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certificate = servers.make_certificate(cls.docs)
        cls.nginx_tls = servers.Nginx(cls.docs, certificate=cls.certificate)
        cls.addClassCleanup(cls.nginx_tls.close)
        cls.nginx_tls.start()
        cls.scripted_tls = servers.ScriptedServer(cls.samples, tls=servers.server_tls(cls.certificate))
        cls.addClassCleanup(cls.scripted_tls.stop)
        cls.scripted_tls.start()
        cls.tls13_only = servers.ScriptedServer(cls.samples, tls=servers.server_tls(cls.certificate, tls13_only=True))
        cls.addClassCleanup(cls.tls13_only.stop)
        cls.tls13_only.start()

    def watch(self, options, task="task-s"):
        return host.run_and_read(self.browser, self.browser.command_line(task=task, options=options))

    def without_dll(self, options):
        return self.browser.run(self.browser.command_line(dll=False, options=options))

    @staticmethod
    def key(request_line, port):
        return "%s @%d" % (request_line, port)

    def assert_https_records(self, records, expected, task="task-s"):
        """`expected`: {key(request line, server port): (exact request text or None, FileSize text)}, each
        reported once."""
        self.assertEqual(len(records), len(expected), records)
        seen = set()
        for record in records:
            self.assertEqual(sorted(record), KEYS, record)
            self.assertEqual((record["Scheme"], record["SearchResult"], record["TaskID"]), ("https", False, task))
            text = record["DownloadUrl"]
            port = int(text.split("\r\nHost: 127.0.0.1:", 1)[1].split("\r\n", 1)[0])
            line = self.key(text.split("\r\n", 1)[0], port)
            self.assertNotIn(line, seen)
            seen.add(line)
            self.assertIn(line, expected, records)
            text, size = expected[line]
            if text is not None:
                self.assertEqual(record["DownloadUrl"], text, line)
            self.assertTrue(record["DownloadUrl"].endswith("\r\n\r\n"), line)
            self.assertEqual(record["FileSize"], size, line)

    def test_each_https_video_reported_once_with_identical_bodies(self):
        # Wine's WinHTTP fails on an interim response, with or without the DLL.
        kinds = {"plain": None, "split": None, "chunked": "-1", "missing": "-1", "interim": None}
        names = ["clip_isom.mp4", "page.html", "body64.bin", "body65.bin"]
        for client in SYSTEM_CLIENTS:
            with self.subTest(client=client):
                if client == "winhttp":
                    kinds.pop("interim")
                urls, expected, scripted_lines = [], {}, {}
                for name, sample in self.samples.items():
                    for path, size in (("/" + name, str(len(sample.data))), ("/chunked/" + name, "-1")):
                        urls.append((self.nginx_tls.url(path), sample))
                        if sample.is_video:
                            expected[self.key("GET %s HTTP/1.1" % path, self.nginx_tls.port)] = (None, size)
                for kind, size in kinds.items():
                    for name in names:
                        sample = self.samples[name]
                        path = "/%s/%s" % (kind, name)
                        urls.append((self.scripted_tls.url(path), sample))
                        if sample.is_video:
                            scripted_lines[self.key("GET %s HTTP/1.1" % path, self.scripted_tls.port)] = \
                                size or str(len(sample.data))
                url_file = self.write_url_file([u for u, _ in urls])
                before = len(self.scripted_tls.requests)
                run, records = self.watch(["--client=" + client, url_file])
                self.assert_downloads(run, urls)
                # The exact plaintext the scripted server received is the record's request text.
                for head in self.scripted_tls.requests[before:]:
                    line = self.key(head.decode("latin-1").split("\r\n", 1)[0], self.scripted_tls.port)
                    if line in scripted_lines:
                        expected[line] = (head.decode("latin-1"), scripted_lines.pop(line))
                self.assertEqual(scripted_lines, {})
                self.assert_https_records(records, expected)
                without = self.without_dll(["--client=" + client, url_file])
                self.assertEqual([(f.url, f.status, f.size, f.sha256, f.failure) for f in run.fetches],
                                 [(f.url, f.status, f.size, f.sha256, f.failure) for f in without.fetches])

    def test_wininet_pooled_connection_from_thread_to_thread(self):
        names = ["clip_isom.mp4", "page.html", "clip.mov", "data.json", "clip.3gp"]
        urls = [self.scripted_tls.url("plain/" + n) for n in names]
        before_connections = self.scripted_tls.connections
        before = len(self.scripted_tls.requests)
        run, records = self.watch(["--client=wininet", "--keep-alive", "--switch-threads"] + urls)
        self.assert_downloads(run, [(u, self.samples[n]) for u, n in zip(urls, names)])
        # Each fetch ran on a thread of its own: fewer connections than fetches means
        # that a connection went from one thread to another.
        self.assertLess(self.scripted_tls.connections - before_connections, len(names))
        heads = [h.decode("latin-1") for h in self.scripted_tls.requests[before:]]
        self.assertEqual(len(heads), len(names))
        self.assert_https_records(records, {self.key(h.split("\r\n", 1)[0], self.scripted_tls.port):
                                            (h, str(len(self.samples[n].data)))
                                            for h, n in zip(heads, names) if self.samples[n].is_video})

    def test_marked_request_is_not_reported_and_goes_out_unchanged(self):
        for client in SYSTEM_CLIENTS:
            with self.subTest(client=client):
                url = self.scripted_tls.url("plain/clip_isom.mp4")
                before = len(self.scripted_tls.requests)
                run, records = self.watch(["--client=" + client, "--marker", url])
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(records, [])
                arrived = self.scripted_tls.requests[before:]
                self.assertEqual(len(arrived), 1)
                self.assertIn(b"\r\nFilter_Zub_Tags_Control: Yen_Vmmn\r\n", arrived[0])

    def test_failed_handshake_gives_the_same_errors(self):
        url = self.tls13_only.url("plain/clip_isom.mp4")
        for client in SYSTEM_CLIENTS:
            with self.subTest(client=client):
                run, records = self.watch(["--client=" + client, url])
                without = self.without_dll(["--client=" + client, url])
                self.assertEqual(records, [])
                self.assertEqual(len(run.fetches), 1)
                self.assertNotEqual(run.fetches[0].failure, "")
                self.assertEqual([(f.status, f.size, f.failure) for f in run.fetches],
                                 [(f.status, f.size, f.failure) for f in without.fetches])

    def test_stop_hook_restores_secur32(self):
        url = self.nginx_tls.url("clip_isom.mp4")
        # Loaded before the DLL: hooked at start, restored by StopHook.
        run, records = self.watch(["--client=wininet", "--load-secur32", "--stop-first", "--prologues", url])
        self.assertEqual((records, run.values["stophook"]), ([], "0"))
        for name in TLS_FUNCTIONS:
            bytes_ = run.prologues[name]
            self.assertNotEqual(bytes_["original"], "-", name)
            self.assertNotEqual(bytes_["loaded"], bytes_["original"], name)
            self.assertEqual(bytes_["stopped"], bytes_["original"], name)
        # Loaded by the first HTTPS request: hooked then, restored by StopHook to
        # what a process without the DLL has.
        run, records = self.watch(["--client=wininet", "--prologues", url])
        without = self.without_dll(["--client=wininet", "--prologues", url])
        self.assertEqual(len(records), 1)
        self.assertEqual(run.values["stophook"], "0")
        for name in TLS_FUNCTIONS:
            self.assertEqual(run.prologues[name]["loaded"], "-", name)
            self.assertNotEqual(run.prologues[name]["fetched"], without.prologues[name]["fetched"], name)
            self.assertEqual(run.prologues[name]["stopped"], without.prologues[name]["fetched"], name)
        for name in ("connect", "recv", "WSASend"):
            self.assertEqual(run.prologues[name]["stopped"], run.prologues[name]["original"], name)

    def test_plain_http_process_never_loads_secur32(self):
        run, records = self.watch(["--client=wininet", "--prologues", self.nginx.url("clip_isom.mp4")])
        self.assertEqual(run.values["secur32"], "absent")
        self.assertEqual(len(records), 1)
        self.assertEqual(sorted(records[0]), ["DownloadUrl", "FileSize", "SearchResult", "TaskID", "UUID"])


if __name__ == "__main__":
    unittest.main()
