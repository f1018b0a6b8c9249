"""tesmo-launch.exe: the host started through the launcher, not loading the
DLL itself, gets it before its own code runs and reports exactly what the
host that loads it reports; the launcher's own failures have their codes and
leave no program behind."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import fixture
import host

LAUNCHER = os.environ.get("TESMO_LAUNCHER", "")

# The launcher's exit codes for its own failures.
BAD_USAGE, PROGRAM_MISSING, DLL_MISSING, NOT_32_BIT, INJECTION_REFUSED = 120, 121, 122, 123, 124
# A jump, as the DLL's interception starts each socket function.
HOOKED = "e9"


def launched_command(browser_path, args, dll=None, launcher=None):
    own = ["--dll", host.windows_path(dll or host.DLL)] if dll is not False else []
    return [launcher or LAUNCHER] + own + [host.windows_path(browser_path)] + list(args)


def comparable(records):
    """Records without their fresh identifiers, in a stable order."""
    return sorted((dict(r, UUID="") for r in records), key=lambda r: sorted(r.items()))


def processes_mentioning(text):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as handle:
                if text.encode() in handle.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class LauncherTest(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        if not LAUNCHER:
            raise unittest.SkipTest("TESMO_LAUNCHER not set")
        super().setUpClass()

    def launch_and_read(self, args, **launch):
        """Runs the host through the launcher to the end of its work, reads
        the ring meanwhile, and gives (run, records)."""
        process = host.WineProcess(launched_command(self.browser.path, list(args) + ["--hold"], **launch),
                                   stdin=subprocess.PIPE)
        deadline = time.monotonic() + 120
        holding = False
        while process.running() and time.monotonic() < deadline:
            if b"\nholding\n" in b"\n" + process.output():
                holding = True
                break
            time.sleep(0.05)
        try:
            records = host.RingReader.read_waiting() if holding else []
        finally:
            out, err = process.finish(120)
        run = host.parse_browser_output(out)
        run.returncode, run.stderr = process.returncode, err
        return run, records

    def launch(self, command, timeout=120):
        process = host.WineProcess(command)
        out, err = process.finish(timeout)
        return process.returncode, out, err

    def test_launched_host_reports_what_the_loading_host_reports(self):
        urls = [self.nginx.url(name) for name in self.samples]
        urls += [self.nginx.url("chunked/" + name) for name in self.samples]
        url_file = self.write_url_file(urls)
        for client in ["plain", "wsa", "wininet"]:
            with self.subTest(client=client):
                options = ["--client=" + client, "--prologues", url_file]
                loaded, expected = host.run_and_read(self.browser, self.browser.command_line(task="task-9",
                                                                                             options=options))
                launched, records = self.launch_and_read(self.browser.command_line(task="task-9", options=options,
                                                                                   dll=False))
                self.assertEqual(launched.returncode, 0, launched.stdout + launched.stderr)
                self.assertEqual(launched.values.get("dll"), "none")  # the host did not load it itself
                self.assertEqual([(f.url, f.status, f.size, f.sha256) for f in launched.fetches],
                                 [(f.url, f.status, f.size, f.sha256) for f in loaded.fetches])
                self.assertEqual(len(records), sum(s.is_video for s in self.samples.values()) * 2, records)
                self.assertEqual(comparable(records), comparable(expected))
                # Intercepted before the host's own code ran: at its first look, not only after its own load.
                for name, prologue in launched.prologues.items():
                    if loaded.prologues[name]["original"] == "-":
                        continue  # in secur32, which a plain-HTTP run never loads
                    self.assertTrue(prologue["original"].startswith(HOOKED), (name, prologue))
                    self.assertFalse(loaded.prologues[name]["original"].startswith(HOOKED), (name, loaded.prologues))

    def test_command_line_passes_unchanged(self):
        url = self.nginx.url("clip_isom.mp4")
        tasks = ['task with  blanks', 'quote " inside', 'back\\slash\\', 'tab\there', '\\\\"both\\"', '']
        for task in tasks + ['é']:
            with self.subTest(task=task):
                args = self.browser.command_line(task=task, hook=" 1 ", options=["--client=plain", url], dll=False)
                run, records = self.launch_and_read(args)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                _, loaded = host.run_and_read(self.browser, self.browser.command_line(
                    task=task, hook=" 1 ", options=["--client=plain", url]))
                self.assertEqual([r["TaskID"] for r in records], [r["TaskID"] for r in loaded])
                if task in tasks:
                    self.assertEqual([r["TaskID"] for r in records], [task])

    def test_not_watched_when_the_command_line_says_not(self):
        run, records = self.launch_and_read(self.browser.command_line(hook="0", options=["--client=plain",
                                                                                        self.nginx.url("clip.flv")],
                                                                      dll=False))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(records, [])

    def test_exit_code_is_the_programs(self):
        for args, code in [(["--bogus-option"], 2), (["--client=plain", self.scripted.url("broken/clip.flv")], 1),
                           (["--client=plain", self.nginx.url("page.html")], 0)]:
            with self.subTest(args=args):
                command = launched_command(self.browser.path, self.browser.command_line(options=args, dll=False))
                returncode, out, err = self.launch(command)
                self.assertEqual(returncode, code, out + err)

    def test_dll_beside_the_launcher_is_the_default(self):
        directory = tempfile.mkdtemp(prefix="tesmo-launch-")
        self.addCleanup(shutil.rmtree, directory, True)
        launcher = os.path.join(directory, "tesmo-launch.exe")
        shutil.copyfile(LAUNCHER, launcher)
        args = self.browser.command_line(options=["--client=plain", self.nginx.url("clip.flv")], dll=False)
        returncode, out, err = self.launch(launched_command(self.browser.path, args, dll=False, launcher=launcher))
        self.assertEqual(returncode, DLL_MISSING, out + err)
        self.assertIn("DLL not found", err)
        shutil.copyfile(host.DLL, os.path.join(directory, "tesmo.dll"))
        run, records = self.launch_and_read(args, dll=False, launcher=launcher)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(len(records), 1, records)

    def test_failures_are_reported_and_leave_no_program(self):
        directory = tempfile.mkdtemp(prefix="tesmo-launch-fail-")
        self.addCleanup(shutil.rmtree, directory, True)
        program = os.path.join(directory, "vkbrowser.exe")
        shutil.copyfile(self.browser.path, program)
        wide = os.path.join(directory, "wide.exe")
        with open(self.browser.path, "rb") as handle:
            image = bytearray(handle.read())
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        struct.pack_into("<H", image, pe + 4, 0x8664)  # the file header's machine: x86-64
        with open(wide, "wb") as handle:
            handle.write(image)
        not_a_dll = os.path.join(directory, "tesmo.dll")
        with open(not_a_dll, "w") as handle:
            handle.write("not a module\n")
        text = os.path.join(directory, "text.exe")
        shutil.copyfile(not_a_dll, text)
        args = self.browser.command_line(options=["--client=plain"], dll=False) + ["--hold"]
        cases = [
            ("no program", [LAUNCHER], BAD_USAGE, "no program given"),
            ("dll without path", [LAUNCHER, "--dll"], BAD_USAGE, "--dll needs a path"),
            ("missing program", launched_command(os.path.join(directory, "absent.exe"), args), PROGRAM_MISSING,
             "program not found"),
            ("missing dll", launched_command(program, args, dll=os.path.join(directory, "absent.dll")), DLL_MISSING,
             "DLL not found"),
            ("64-bit program", launched_command(wide, args), NOT_32_BIT, "a 64-bit program"),
            ("not a program", launched_command(text, args), NOT_32_BIT, "not a 32-bit x86 program"),
            ("refused", launched_command(program, args, dll=not_a_dll), INJECTION_REFUSED,
             "the program refused to load the DLL"),
        ]
        for name, command, code, message in cases:
            with self.subTest(name=name):
                returncode, out, err = self.launch(command)
                self.assertEqual(returncode, code, out + err)
                self.assertIn("tesmo-launch: " + message, err)
                self.assertEqual(out, "")  # the program never ran
                self.assertEqual(processes_mentioning(os.path.basename(directory)), [])
