"""The shared set-up of the end-to-end tests: samples on disk, nginx and the
scripted server on free loopback ports, and a host copy to run. Everything
is stopped and removed when the test class ends, also after a failure."""

import hashlib
import shutil
import tempfile
import unittest

import host
import samples as sample_files
import servers

CLIENTS = ["plain", "wsa", "overlapped", "nonblocking", "wininet"]


class E2ECase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not host.VKBROWSER:
            raise unittest.SkipTest("TESMO_VKBROWSER not set")
        cls.docs = tempfile.mkdtemp(prefix="tesmo-docs-")
        cls.addClassCleanup(shutil.rmtree, cls.docs, True)
        cls.samples = sample_files.write_samples(cls.docs)
        cls.nginx = servers.Nginx(cls.docs)
        cls.addClassCleanup(cls.nginx.close)
        cls.nginx.start()
        cls.scripted = servers.ScriptedServer(cls.samples)
        cls.addClassCleanup(cls.scripted.stop)
        cls.scripted.start()
        cls.browser = host.Browser()
        cls.addClassCleanup(cls.browser.close)

    @staticmethod
    def sha256(data):
        return hashlib.sha256(data).hexdigest()

    def write_url_file(self, urls):
        handle = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, dir=self.docs)
        handle.write("\n".join(urls) + "\n")
        handle.close()
        return "@" + host.windows_path(handle.name)

    def assert_downloads(self, run, expected):
        """Every (url, sample) of `expected` fetched once, whole and intact."""
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for url, sample in expected:
            got = run.fetch(url)
            self.assertEqual(len(got), 1, url)
            self.assertEqual((got[0].status, got[0].size, got[0].sha256, got[0].failure),
                             (200, len(sample.data), self.sha256(sample.data), ""), url)
