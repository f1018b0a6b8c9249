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
import programs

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

    def folder_with(self, *names):
        """A folder of its own with copies of the launcher, the host (under
        each of `names`) and the DLL: programs the launcher finds by bare name."""
        directory = tempfile.mkdtemp(prefix="tesmo-launch-")
        self.addCleanup(shutil.rmtree, directory, True)
        shutil.copyfile(LAUNCHER, os.path.join(directory, "tesmo-launch.exe"))
        shutil.copyfile(host.DLL, os.path.join(directory, "tesmo.dll"))
        for name in names:
            shutil.copyfile(self.browser.path, os.path.join(directory, name))
        return directory

    def test_warns_naming_the_rule_and_watches_any_program_when_asked(self):
        url = self.nginx.url("clip.flv")
        directory = self.folder_with("vkbrowser.exe", "cscript.exe")
        launcher = os.path.join(directory, "tesmo-launch.exe")
        no_path = "argument 0 has no \\ or / after its first character, so it names no file: " \
                  "start the program by its full path"
        other_name = "the program's file name is not vkbrowser.exe"
        few = "fewer than 11 arguments, so there is no argument 10 (the hook switch)"
        switch = "argument 10 (the hook switch) is not the number 1"
        full_args = self.browser.command_line(options=["--client=plain", url], dll=False)
        cases = [
            # the guide's own example once had a bare name: found, but never watched
            ("bare name", "vkbrowser.exe", full_args, [no_path]),
            ("other program", host.windows_path(os.path.join(directory, "cscript.exe")), full_args, [other_name]),
            # a bare name names no file at all, so no name is compared
            ("ten arguments and a bare other name", "cscript.exe",
             self.browser.command_line(options=["--client=plain", url], dll=False, count=9), [no_path, few]),
            ("switch off", host.windows_path(os.path.join(directory, "vkbrowser.exe")),
             self.browser.command_line(options=["--client=plain", url], dll=False, hook="0"), [switch]),
        ]
        for name, program, args, rules in cases:
            for watch_any in (False, True):
                with self.subTest(name=name, watch_any=watch_any):
                    own = ["--status"] + (["--watch-any"] if watch_any else [])
                    process = host.WineProcess([launcher] + own + [program] + list(args) + ["--hold"],
                                               stdin=subprocess.PIPE)
                    deadline = time.monotonic() + 120
                    while b"holding" not in process.output() and process.running() and time.monotonic() < deadline:
                        time.sleep(0.05)
                    try:
                        records = host.RingReader.read_waiting()
                    finally:
                        out, err = process.finish(120)
                    self.assertEqual(process.returncode, 0, out + err)
                    self.assertEqual(len(records), 1 if watch_any else 0, records)
                    warning = "tesmo-launch: warning: tesmo.dll will not watch the program"
                    if watch_any:
                        self.assertNotIn(warning, err)
                        self.assertIn("  watched: yes, as tesmo-launch --watch-any asked\n", err)
                        self.assertIn("  written: 1\n", err)
                    else:
                        self.assertIn(warning, err)
                        self.assertIn("(--watch-any watches it all the same)", err)
                        self.assertIn("  watched: no\n", err)
                    for rule in rules:
                        if not watch_any:
                            self.assertIn("\n  " + rule + "\n", err)  # in the warning
                        self.assertIn("  command line: " + rule + "\n", err)  # in the status
                    self.assertEqual(err.count("command line: "), len(rules), err)

    def test_watched_program_draws_no_warning(self):
        args = self.browser.command_line(options=["--client=plain", self.nginx.url("clip.flv")], dll=False)
        command = launched_command(self.browser.path, args)
        returncode, out, err = self.launch(command[:1] + ["--status"] + command[1:])
        self.assertEqual(returncode, 0, out + err)
        self.assertNotIn("warning", err)
        self.assertIn("  watched: yes, as its command line asks\n", err)
        self.assertIn("  written: 1\n", err)

    def test_a_killed_launcher_leaves_no_frozen_program(self):
        directory = self.folder_with("vkbrowser.exe")
        blocking = programs.mingw(os.path.join(directory, "blocking_load.dll"), ["blocking_load.c"], ["-shared"])
        process = host.WineProcess(launched_command(os.path.join(directory, "vkbrowser.exe"),
                                                    self.browser.command_line(options=["--client=plain"], dll=False),
                                                    dll=blocking))
        # The program exists, suspended, while its load of the DLL never ends.
        deadline = time.monotonic() + 60
        while len(processes_mentioning(os.path.basename(directory))) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(processes_mentioning(os.path.basename(directory))), 2)
        time.sleep(1)
        process.process.kill()
        process.finish(30)
        deadline = time.monotonic() + 30
        while processes_mentioning(os.path.basename(directory)) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_mentioning(os.path.basename(directory)), [])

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
