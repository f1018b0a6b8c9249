"""The status block of tesmo.dll under Wine, read by `ringreader --status`
while the host holds: every reason the DLL can give is produced by the
situation that causes it and read back (a refused command line, a ring name
another object holds, a write lock held elsewhere, a full ring), with the
counts of what became of each record."""

import os
import subprocess
import tempfile
import shutil
import time
import unittest

import fixture
import host
import programs

VERSION = os.environ.get("TESMO_VERSION", "")
SUFFIX = "DazaVid_VideoInfo_v1.0"
WRITE_LOCK = "VARKO_ZUB_WRITE_LOCK_" + SUFFIX
RING_BLOCK = "VARKO_ZUB_SHARE_MEM_" + SUFFIX


def parse_status(text):
    """ringreader --status's blocks, each a dict of its "name: value" lines;
    the "command line" lines (the rules broken) as a list."""
    blocks = []
    for chunk in text.replace("\r\n", "\n").strip().split("\n\n"):
        block = {"command line": []}
        for line in chunk.splitlines():
            name, _, value = line.partition(": ")
            if name == "command line":
                block[name].append(value)
            else:
                block[name] = value
        blocks.append(block)
    return blocks


def read_status(pid=None):
    """(exit code, blocks, stderr) of ringreader --status [PID]."""
    process = host.WineProcess([host.RINGREADER, "--status"] + ([str(pid)] if pid is not None else []))
    out, err = process.finish(60)
    return process.returncode, parse_status(out) if process.returncode == 0 else [], err


class HeldObject:
    """A named mutex taken, or an event made, by a process of its own until close()."""

    def __init__(self, program, kind, name):
        self.process = host.WineProcess([program, kind, name], stdin=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while b"holding" not in self.process.output():
            if not self.process.running() or time.monotonic() > deadline:
                raise RuntimeError("could not hold %s %s: %r" % (kind, name, self.process.output()))
            time.sleep(0.05)

    def close(self):
        if self.process:
            self.process.finish(30)
            self.process = None


class StatusTest(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tools = tempfile.mkdtemp(prefix="tesmo-status-")
        cls.addClassCleanup(shutil.rmtree, cls.tools, True)
        cls.hold_object = programs.mingw(os.path.join(cls.tools, "hold_object.exe"), ["hold_object.c"])

    def status_while_holding(self, options, browser=None, **command):
        """Runs the host to the end of its work and gives (its one status
        block, the run); the ring is not read meanwhile. The host's --hold
        is one argument more than `count` says."""
        browser = browser or self.browser
        held = host.HeldRun(browser, browser.command_line(options=options, **command)).wait_until_holding()
        try:
            self.assertTrue(held.holding)
            code, blocks, err = read_status()
        finally:
            run = held.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(len(blocks), 1, blocks)  # the host is the only process that loaded the DLL
        return blocks[0], run

    def hold(self, kind, name):
        held = HeldObject(self.hold_object, kind, name)
        self.addCleanup(held.close)
        return held

    def test_watched_process_tells_its_hooks_and_counts(self):
        video, page = self.nginx.url("clip_isom.mp4"), self.nginx.url("page.html")
        block, run = self.status_while_holding(["--client=plain", video, video, page])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(block["version"], VERSION)
        self.assertEqual(block["watched"], "yes, as its command line asks")
        self.assertEqual(block["command line"], [])
        self.assertEqual(block["winsock hooks"], "in")
        self.assertEqual(block["tls hooks"], "waiting for secur32.dll to load")
        self.assertEqual(block["ring"], "usable")
        self.assertEqual(block["written"], "2")
        for name in ("dropped, ring full", "dropped, not built", "dropped, ring unusable"):
            self.assertEqual(block[name], "0", name)
        self.assertEqual(block["dropped, write lock held"], "0 (0 after waiting 50 ms)")

        # By its process id too; a process without one is told.
        held = host.HeldRun(self.browser, self.browser.command_line(options=["--client=plain", page]))
        held.wait_until_holding()
        try:
            code, blocks, _ = read_status()
            pid = blocks[0]["process"]
            by_id = read_status(pid)
            missing = read_status(int(pid) + 4)
        finally:
            held.finish()
        self.assertEqual(by_id[:2], (0, blocks))
        self.assertEqual(missing[0], 4)
        self.assertIn("has no status block", missing[2])
        # Once the process has ended, nothing is left.
        self.assertEqual(read_status()[0], 4)

    def test_tls_hooks_in_when_secur32_is_there_first(self):
        block, _ = self.status_while_holding(["--client=plain", "--load-secur32", self.nginx.url("page.html")])
        self.assertEqual(block["tls hooks"], "in")

    def test_each_rule_the_command_line_breaks_is_named(self):
        url = self.nginx.url("clip.flv")
        name_rule = "the program's file name is not vkbrowser.exe"
        count_rule = "fewer than 11 arguments, so there is no argument 10 (the hook switch)"
        switch_rule = "argument 10 (the hook switch) is not the number 1"
        cases = [("cscript.exe", "1", None, [name_rule]), ("vkbrowser.exe", "2", None, [switch_rule]),
                 ("vkbrowser.exe", "true", None, [switch_rule]), ("vkbrowser.exe", "1", 9, [count_rule]),
                 ("browser.exe", "0", None, [name_rule, switch_rule])]
        for name, flag, count, rules in cases:
            with self.subTest(name=name, flag=flag, count=count):
                browser = host.Browser(name)
                try:
                    block, run = self.status_while_holding(["--client=plain", url], browser=browser, hook=flag,
                                                           count=count)
                finally:
                    browser.close()
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(block["watched"], "no")
                self.assertEqual(block["command line"], rules)
                self.assertEqual((block["winsock hooks"], block["tls hooks"]), ("not tried", "not tried"))
                self.assertEqual(block["written"], "0")

    def test_full_ring_drops_are_counted(self):
        block, run = self.status_while_holding(["--client=plain", "--quiet", "--repeat=40",
                                                self.nginx.url("clip.flv")])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual((block["written"], block["dropped, ring full"]), ("32", "8"))

    def test_write_lock_held_elsewhere_costs_one_wait(self):
        held = self.hold("mutex", WRITE_LOCK)
        block, run = self.status_while_holding(["--client=plain", "--quiet", "--repeat=100",
                                                self.nginx.url("clip.flv")])
        held.close()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(block["written"], "0")
        # The first record waited for the lock; the 99 after it only tried it.
        self.assertEqual(block["dropped, write lock held"], "100 (1 after waiting 50 ms)")
        print("100 fetches with the write lock held elsewhere: %s s" % run.values["summary"]["seconds"])

    def test_ring_name_held_by_another_object(self):
        self.hold("event", RING_BLOCK)
        block, run = self.status_while_holding(["--client=plain", self.nginx.url("clip.flv")])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(block["ring"], "the block could not be opened or created "
                                        "(system error 6: another kind of object holds the name)")
        self.assertEqual((block["written"], block["dropped, ring unusable"]), ("0", "1"))
        # The reader says why too.
        process = host.WineProcess([host.RINGREADER, "--once"])
        _, err = process.finish(60)
        self.assertEqual(process.returncode, 1)
        self.assertIn("cannot be used as a ring: the block could not be opened or created (system error 6", err)


if __name__ == "__main__":
    unittest.main()
