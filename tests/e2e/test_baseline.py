"""Without the DLL: every client of the host downloads every sample intact,
from nginx (plain, chunked, ranges, keep-alive) and from the scripted
server's odd responses. This is the reference the runs with the DLL are
compared with."""

import unittest

import fixture


class BaselineTest(fixture.E2ECase):
    def test_every_client_downloads_every_sample_intact(self):
        for client in fixture.CLIENTS:
            with self.subTest(client=client):
                urls = [(self.nginx.url(name), sample) for name, sample in self.samples.items()]
                urls += [(self.nginx.url("chunked/" + name), sample) for name, sample in self.samples.items()]
                run = self.browser.run(self.browser.command_line(
                    dll=False, options=["--client=" + client, self.write_url_file([u for u, _ in urls])]))
                self.assert_downloads(run, urls)

    def test_chunked_location_really_sends_chunks(self):
        import urllib.request
        with urllib.request.urlopen(self.nginx.url("chunked/clip.mov")) as reply:
            self.assertEqual(reply.headers.get("Transfer-Encoding"), "chunked")
            self.assertIsNone(reply.headers.get("Content-Length"))
            self.assertEqual(reply.read(), self.samples["clip.mov"].data)

    def test_keep_alive_reuses_one_connection(self):
        names = ["page.html", "clip_isom.mp4", "data.json", "clip.flv"]
        urls = [(self.scripted.url("plain/" + name), self.samples[name]) for name in names]
        before = len(self.scripted.requests)
        run = self.browser.run(self.browser.command_line(
            dll=False, options=["--client=plain", "--keep-alive"] + [u for u, _ in urls]))
        self.assert_downloads(run, urls)
        self.assertEqual(len(self.scripted.requests) - before, len(names))
        self.assertIn(b"Connection: keep-alive", self.scripted.requests[-1])

    def test_range_request(self):
        sample = self.samples["clip_mp42.mp4"]
        run = self.browser.run(self.browser.command_line(
            dll=False, options=["--client=plain", "--header=Range: bytes=100-1099", self.nginx.url("clip_mp42.mp4")]))
        got = run.fetch(self.nginx.url("clip_mp42.mp4"))[0]
        self.assertEqual((got.status, got.size, got.sha256), (206, 1000, self.sha256(sample.data[100:1100])))

    def test_odd_responses_of_the_scripted_server(self):
        sample = self.samples["clip_isom.mp4"]
        cases = [("split", 200, len(sample.data), ""), ("stray", 200, len(sample.data), ""),
                 ("missing", 200, len(sample.data), ""), ("lying", 200, len(sample.data), "short-body"),
                 ("broken", 0, 0, "broken-status-line"), ("slow", 200, len(sample.data), "")]
        for client in fixture.CLIENTS[:4]:
            urls = [self.scripted.url(kind + "/clip_isom.mp4") for kind, *_ in cases]
            run = self.browser.run(self.browser.command_line(dll=False, options=["--client=" + client] + urls))
            for (kind, status, size, failure), url in zip(cases, urls):
                with self.subTest(client=client, kind=kind):
                    got = run.fetch(url)[0]
                    self.assertEqual((got.status, got.size, got.failure), (status, size, failure))
                    if not failure:
                        self.assertEqual(got.sha256, self.sha256(sample.data))

    def test_nonblocking_and_overlapped_calls_really_wait(self):
        run = self.browser.run(self.browser.command_line(
            dll=False, options=["--client=nonblocking", "--upload=16000000", self.scripted.url("plain/page.html")]))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertGreater(int(run.values["calls"]["connect-wouldblock"]), 0)
        self.assertGreater(int(run.values["calls"]["send-wouldblock"]), 0)
        run = self.browser.run(self.browser.command_line(
            dll=False, options=["--client=overlapped", self.scripted.url("slow/page.html")]))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertGreater(int(run.values["calls"]["recv-pending"]), 0)


if __name__ == "__main__":
    unittest.main()
