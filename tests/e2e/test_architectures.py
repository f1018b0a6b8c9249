"""The 64-bit and the 32-bit tesmo.dll, each in the test host of its own
architecture, in one Wine prefix (32-bit programs run there through WoW64)
and so one ring: for the same traffic they write the same records, byte for
byte but the UUID, and each architecture's ring reader reads the other's.

Runs in the 64-bit build, which names the 32-bit build's files in
TESMO_PEER_VKBROWSER, TESMO_PEER_DLL and TESMO_PEER_RINGREADER."""

import os
import re
import unittest

import fixture
import host
import servers

PEER = {name: os.environ.get("TESMO_PEER_" + name, "") for name in ("VKBROWSER", "DLL", "RINGREADER")}
UUID = re.compile(r'"UUID":"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"')


class ArchitecturesTest(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        if not all(PEER.values()):
            raise unittest.SkipTest("no other architecture's build named (TESMO_PEER_*)")
        for path in PEER.values():
            if not os.path.isfile(path):
                raise AssertionError(path + " is missing: build the other architecture first")
        super().setUpClass()
        cls.certificate = servers.make_certificate(cls.docs)
        cls.nginx_tls = servers.Nginx(cls.docs, certificate=cls.certificate)
        cls.addClassCleanup(cls.nginx_tls.close)
        cls.nginx_tls.start()
        cls.peer = host.Browser(vkbrowser=PEER["VKBROWSER"], dll=PEER["DLL"])

    def ring_text(self, browser, reader, options):
        """The ring's messages after `browser` has done its work, as `reader`
        prints them, each with its UUID blanked, in sorted order."""
        held = host.HeldRun(browser, browser.command_line(task="task-a", options=options)).wait_until_holding()
        try:
            text = host.RingReader.text_waiting(reader=reader) if held.holding else ""
        finally:
            run = held.finish()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return sorted(UUID.sub('"UUID":""', line) for line in text.splitlines() if line.strip())

    def assert_same_records(self, options, expected):
        """Both architectures' records for `options` (each read by the other's
        reader), identical and `expected` in number."""
        ours = self.ring_text(self.browser, PEER["RINGREADER"], options)
        theirs = self.ring_text(self.peer, host.RINGREADER, options)
        self.assertEqual(len(ours), expected, ours)
        self.assertEqual(ours, theirs)

    def test_every_client_over_http(self):
        urls = [self.nginx.url(name) for name in self.samples] + [self.nginx.url("chunked/" + n) for n in self.samples]
        videos = 2 * sum(1 for sample in self.samples.values() if sample.is_video)
        url_file = self.write_url_file(urls)
        for client in ["plain", "wsa", "nonblocking", "wininet", "winhttp"]:
            with self.subTest(client=client):
                self.assert_same_records(["--client=" + client, url_file], videos)

    def test_keep_alive_and_odd_responses(self):
        names = ["clip_isom.mp4", "page.html", "clip.mov", "body64.bin", "clip.flv"]
        urls = [self.scripted.url("plain/" + name) for name in names]
        self.assert_same_records(["--client=plain", "--keep-alive"] + urls, 3)
        kinds = ["split", "stray", "missing", "slow"]
        self.assert_same_records(["--client=wsa"] + [self.scripted.url(k + "/clip_isom.mp4") for k in kinds], 4)

    def test_https_through_wininet_and_winhttp(self):
        urls = [self.nginx_tls.url(name) for name in self.samples]
        videos = sum(1 for sample in self.samples.values() if sample.is_video)
        url_file = self.write_url_file(urls)
        for client in ["wininet", "winhttp"]:
            with self.subTest(client=client):
                self.assert_same_records(["--client=" + client, url_file], videos)


if __name__ == "__main__":
    unittest.main()
