"""tesmo.dll in vkbrowser.exe under Wine: what the main application reads from
the ring (through the ring reader, in its own process) for real clients
talking to nginx and the scripted server."""

import unittest

import fixture
import host


def request_text(server_port, path, keep_alive=False, extra=()):
    """The exact request the host's socket clients send."""
    text = "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUser-Agent: vkbrowser/1.0\r\nAccept: */*\r\n" % (path, server_port)
    text += "Connection: keep-alive\r\n" if keep_alive else "Connection: close\r\n"
    return text + "".join(line + "\r\n" for line in extra) + "\r\n"


class DetectionTest(fixture.E2ECase):
    def watch(self, options, task="task-7", browser=None, **command):
        browser = browser or self.browser
        return host.run_and_read(browser, browser.command_line(task=task, options=options, **command))

    def assert_reported(self, records, expected, task="task-7"):
        """`expected`: (path on the server, request text or None for any GET
        of that path, FileSize text) for each video, each reported once."""
        self.assertEqual(len(records), len(expected), records)
        by_request = {}
        for record in records:
            self.assertEqual(sorted(record), ["DownloadUrl", "FileSize", "SearchResult", "TaskID", "UUID"])
            self.assertIs(record["SearchResult"], False)
            self.assertEqual(record["TaskID"], task)
            self.assertRegex(record["UUID"], r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
            by_request[record["DownloadUrl"].split("\r\n", 1)[0]] = record
        self.assertEqual(len({r["UUID"] for r in records}), len(records))
        for path, text, size in expected:
            record = by_request.get("GET %s HTTP/1.1" % path)
            self.assertIsNotNone(record, path)
            if text is not None:
                self.assertEqual(record["DownloadUrl"], text, path)
            self.assertEqual(record["FileSize"], size, path)

    def test_watched_only_when_the_command_line_says_so(self):
        url = self.nginx.url("clip_isom.mp4")
        cases = [("vkbrowser.exe", "1", None, True), ("VKBrowser.EXE", "1", None, True),
                 ("vkbrowser.exe", " 1 ", None, True), ("vkbrowser.exe", "01", None, True),
                 ("vkbrowser.exe", "0001", None, True), ("vkbrowser.exe", "1.0", None, False),
                 ("vkbrowser.exe", "+1", None, False), ("vkbrowser.exe", "2", None, False),
                 ("vkbrowser.exe", "", None, False), ("vkbrowser.exe", "  ", None, False),
                 ("vkbrowser.exe", "1", 10, False), ("xvkbrowser.exe", "1", None, False),
                 ("browser.exe", "1", None, False)]
        for name, flag, count, watched in cases:
            with self.subTest(name=name, flag=flag, count=count):
                browser = host.Browser(name)
                try:
                    run, records = self.watch(["--client=plain", url], task="task " + name, browser=browser,
                                              hook=flag, count=count)
                finally:
                    browser.close()
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(len(records), 1 if watched else 0, records)
                if watched:
                    self.assertEqual(records[0]["TaskID"], "task " + name)

    def test_every_client_reports_each_video_once(self):
        port = self.nginx.port
        for client in ["plain", "wsa", "nonblocking", "wininet"]:
            with self.subTest(client=client):
                urls, expected = [], []
                for name, sample in self.samples.items():
                    for path, size in (("/" + name, str(len(sample.data))), ("/chunked/" + name, "-1")):
                        urls.append(self.nginx.url(path))
                        if sample.is_video:
                            text = None if client == "wininet" else request_text(port, path)
                            expected.append((path, text, size))
                run, records = self.watch(["--client=" + client, self.write_url_file(urls)])
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assert_reported(records, expected)
                if client == "wininet":
                    for record in records:
                        self.assertIn("\r\nHost: 127.0.0.1:%d\r\n" % port, record["DownloadUrl"])
                        self.assertTrue(record["DownloadUrl"].endswith("\r\n\r\n"))

    def test_odd_responses(self):
        size = len(self.samples["clip_isom.mp4"].data)
        cases = [("split", str(size)), ("stray", str(size)), ("lying", str(2 * size)), ("missing", "-1"),
                 ("slow", str(size)), ("broken", None)]
        urls = [self.scripted.url(kind + "/clip_isom.mp4") for kind, _ in cases]
        run, records = self.watch(["--client=plain"] + urls)
        expected = [("/%s/clip_isom.mp4" % kind, request_text(self.scripted.port, "/%s/clip_isom.mp4" % kind), size)
                    for kind, size in cases if size is not None]
        self.assert_reported(records, expected)

    def test_pending_overlapped_receives_are_not_analysed(self):
        # The slow route answers only after the first WSARecv is pending.
        run, records = self.watch(["--client=overlapped", self.scripted.url("slow/clip_isom.mp4")])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertGreater(int(run.values["calls"]["recv-pending"]), 0)
        self.assertEqual(records, [])

    def test_keep_alive_follows_each_request_after_a_checked_response(self):
        # The receive that completes a request's recognition has already put
        # the record back to Idle, so the next GET on the socket starts a new
        # request: its own response is analysed and reported with its own text.
        cases = [(["clip_isom.mp4", "clip.mov"], ["clip_isom.mp4", "clip.mov"]),
                 (["page.html", "clip.mov", "data.json"], ["clip.mov"]),
                 (["body64.bin", "clip.mov"], ["clip.mov"])]
        for names, reported in cases:
            with self.subTest(names=names):
                before = len(self.scripted.requests)
                run, records = self.watch(["--client=plain", "--keep-alive"] +
                                          [self.scripted.url("plain/" + n) for n in names])
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertEqual(len(self.scripted.requests) - before, len(names))
                self.assert_reported(records, [("/plain/" + n, request_text(self.scripted.port, "/plain/" + n,
                                                                            keep_alive=True),
                                                str(len(self.samples[n].data))) for n in reported])

    def test_marker_line_is_removed_and_nothing_reported(self):
        for client in ["plain", "wininet"]:
            with self.subTest(client=client):
                url = self.scripted.url("plain/clip_isom.mp4")
                before = len(self.scripted.requests)
                run, records = self.watch(["--client=" + client, "--marker", url])
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(records, [])
                arrived = self.scripted.requests[before:]
                self.assertEqual(len(arrived), 1)
                self.assertNotIn(b"Filter_Zub_Tags_Control", arrived[0])
                if client == "plain":
                    sent = run.fetch(url)[0].sent
                    length = len(request_text(self.scripted.port, "/plain/clip_isom.mp4",
                                              extra=["Filter_Zub_Tags_Control: Yen_Vmmn"]))
                    self.assertEqual(sent, "%d/%d" % (length, length))
                    self.assertEqual(arrived[0], request_text(self.scripted.port, "/plain/clip_isom.mp4").encode())

    def test_transparent_downloads_and_failing_calls(self):
        closed = fixture.servers.free_port()
        urls = [(self.nginx.url(n), s) for n, s in self.samples.items()]
        urls += [(self.nginx.url("chunked/" + n), s) for n, s in self.samples.items()]
        url_file = self.write_url_file([u for u, _ in urls])
        for client in fixture.CLIENTS:
            with self.subTest(client=client):
                options = ["--client=" + client, "--probe-errors=%d" % closed, url_file]
                without = self.browser.run(self.browser.command_line(dll=False, options=options))
                run, _ = self.watch(options)
                self.assert_downloads(run, urls)
                # Sorted: the non-blocking client finishes its fetches in whatever order they complete.
                self.assertEqual(sorted((f.url, f.status, f.size, f.sha256, f.sent, f.failure) for f in run.fetches),
                                 sorted((f.url, f.status, f.size, f.sha256, f.sent, f.failure) for f in without.fetches))
                self.assertEqual(run.probes, without.probes)
                self.assertEqual(run.probes["connect-refused"], {"result": "-1", "error": "10061"})

    def test_ring_keeps_32_waiting_and_loses_the_33rd(self):
        urls = [self.nginx.url("clip_isom.mp4?n=%d" % i) for i in range(33)]
        run, records = self.watch(["--client=plain", self.write_url_file(urls)])
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual([r["DownloadUrl"].split(" ")[1] for r in records],
                         ["/clip_isom.mp4?n=%d" % i for i in range(32)])

    def test_two_browsers_into_one_ring(self):
        reader = host.RingReader()
        held = []
        try:
            for task in ("first", "second"):
                urls = [self.nginx.url("clip.3gp?%s=%d" % (task, i)) for i in range(25)]
                held.append(host.HeldRun(self.browser, self.browser.command_line(
                    task=task, options=["--client=plain", self.write_url_file(urls)])))
            for h in held:
                h.wait_until_holding()
            reader.wait_for(50, timeout=30)
        finally:
            runs = [h.finish() for h in held]
            records = reader.stop()
        for run in runs:
            self.assertEqual(run.returncode, 0, run.stdout)
        seen = sorted((r["TaskID"], r["DownloadUrl"].split(" ")[1]) for r in records)
        self.assertEqual(seen, sorted((task, "/clip.3gp?%s=%d" % (task, i))
                                      for task in ("first", "second") for i in range(25)))

    def test_stop_hook_restores_the_functions_and_ends_reporting(self):
        run, records = self.watch(["--client=plain", "--stop-first", "--prologues", self.nginx.url("clip_isom.mp4")])
        self.assertEqual(records, [])
        self.assertEqual(run.values["stophook"], "0")
        self.assertEqual(len(run.prologues), 10)
        self.assertEqual(run.values["secur32"], "absent")
        for name in ("EncryptMessage", "DecryptMessage", "DeleteSecurityContext"):
            self.assertEqual(run.prologues.pop(name)["stopped"], "-", name)
        for name, bytes_ in run.prologues.items():
            self.assertNotEqual(bytes_["loaded"], bytes_["original"], name)
            self.assertEqual(bytes_["stopped"], bytes_["original"], name)
        run, records = self.watch(["--client=plain", "--prologues", self.nginx.url("clip_isom.mp4")])
        self.assertEqual(len(records), 1)
        self.assertEqual(run.values["stophook"], "0")
        for name, bytes_ in run.prologues.items():
            self.assertEqual(bytes_["stopped"], bytes_["original"], name)


if __name__ == "__main__":
    unittest.main()
