"""The integration guide's escaping table (docs/integration.md, "escape"
rows) against what tesmo.dll writes under Wine: each byte sent in a request
header, and a task identifier from a Western command line, appear in the
record exactly as the guide says."""

import os
import re

import fixture
import host

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "integration.md")


def guide_escapes():
    """{byte: bytes it is written as} from the guide's checked escape rows."""
    escapes = {}
    with open(GUIDE, encoding="utf-8") as handle:
        for line in handle:
            found = re.match(r"^\| escape 0x([0-9A-F]{2}) \| `(.+)` \|$", line.strip())
            if found:
                byte, written = int(found.group(1), 16), found.group(2)
                escapes[byte] = bytes([byte]) if written == "0x%02X" % byte else written.encode()
    return escapes


class GuideTest(fixture.E2ECase):
    def test_records_escape_as_the_guide_says(self):
        escapes = guide_escapes()
        self.assertEqual(len(escapes), 12)
        # A header per byte the command line can carry; CR and LF end every line of the request.
        sent = [b for b in escapes if b < 0x80 and b not in (0x0A, 0x0D)]
        headers = ["--header=X-Byte-%02X: a%sb" % (b, chr(b)) for b in sent]
        url = self.nginx.url("clip_isom.mp4")
        held = host.HeldRun(self.browser, self.browser.command_line(task="\u00e9", options=["--client=plain"] +
                                                                    headers + [url]))
        held.wait_until_holding()
        try:
            # The record's bytes as the reader printed them (it passes every byte but CR and LF, which a
            # record never holds raw).
            reader = host.WineProcess([host.RINGREADER, "--once"])
            reader.process.wait(60)
            raw = reader.output()
            reader.finish(0)
        finally:
            run = held.finish()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(raw.count(b"\n"), 1, raw)
        for byte in sent:
            with self.subTest(byte="0x%02X" % byte):
                self.assertIn(b"X-Byte-%02X: a" % byte + escapes[byte] + b"b" + escapes[0x0D] + escapes[0x0A], raw)
        self.assertIn(b"GET /clip_isom.mp4 HTTP/1.1" + escapes[0x0D] + escapes[0x0A], raw)
        # The task identifier went through the ANSI code page: one byte, as it is.
        self.assertIn(b'"TaskID":"' + escapes[0xE9] + b'"', raw)
