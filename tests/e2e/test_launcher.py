"""tesmo-launch.exe: the host started through the launcher, not loading the
DLL itself, gets it before its own code runs and reports exactly what the
host that loads it reports; the launcher's own failures have their codes and
leave no program behind.

Each launcher starts programs of its own architecture and hands one of the
other to the package's launcher for it. Under 64-bit Wine, which runs both,
the installed package's two launchers each start a program of either
architecture with that architecture's DLL, with the same options and codes;
under 32-bit Wine a 64-bit program cannot start."""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import fixture
import host
import programs
from test_guide import GUIDE

LAUNCHER = os.environ.get("TESMO_LAUNCHER", "")
PEER_VKBROWSER = os.environ.get("TESMO_PEER_VKBROWSER", "")
ARCHITECTURE = programs.ARCHITECTURE
OTHER = "x86" if ARCHITECTURE == "x64" else "x64"
# 64-bit Wine runs 32-bit programs too (WoW64); 32-bit Wine runs no 64-bit ones.
BOTH_RUN = ARCHITECTURE == "x64"


def guide_exit_codes():
    """The launcher's exit codes for its own failures, from the guide's
    table, by the words before the colon of each meaning."""
    with open(GUIDE, encoding="utf-8") as handle:
        table = handle.read().split("<!-- checked: launcher exit codes -->\n", 1)[1].split("\n\n", 1)[0]
    return {name: int(code) for code, name in re.findall(r"^\| (\d+) \| ([^:|]+):", table, re.M)}


# What the tests expect the launcher to return is what the guide says.
CODES = guide_exit_codes()
BAD_USAGE, PROGRAM_MISSING, DLL_MISSING, NO_DLL_FOR_PROGRAM, INJECTION_REFUSED = (
    CODES[name] for name in ("bad usage", "program not started", "DLL not found", "no DLL for the program",
                             "DLL not loaded"))
MACHINE = {"x86": 0x014C, "x64": 0x8664}
MACHINE_NAME = {"x86": "32-bit x86", "x64": "64-bit x64"}
# Each architecture's programs in the package.
BIN = {"x86": "bin", "x64": os.path.join("x64", "bin")}
# A jump, as the DLL's interception starts each socket function.
HOOKED = "e9"
NOT_WATCHED = "tesmo-launch: warning: tesmo.dll will not watch the program"


def launched_command(browser_path, args=(), dll=None, launcher=None, own=()):
    """The launcher's command line for the host at `browser_path` and its
    `args`: `own` options, then --dll with `dll` (the build's DLL unless
    told; no --dll at all with dll=False)."""
    dlls = ["--dll", host.windows_path(dll or host.DLL)] if dll is not False else []
    return [launcher or LAUNCHER] + list(own) + dlls + [host.windows_path(browser_path)] + list(args)


def with_machine(source, destination, machine):
    """A copy of the PE file `source` whose file header names another machine."""
    with open(source, "rb") as handle:
        image = bytearray(handle.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    struct.pack_into("<H", image, pe + 4, machine)
    with open(destination, "wb") as handle:
        handle.write(image)
    return destination


def comparable(records):
    """Records without their fresh identifiers, in a stable order."""
    return sorted((dict(r, UUID="") for r in records), key=lambda r: sorted(r.items()))


def command_line(pid):
    """A process's arguments, or None once it has ended."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            return handle.read().rstrip(b"\0").split(b"\0")
    except OSError:
        return None


def processes_mentioning(text):
    """The processes whose command lines mention `text`. Wine starts a program
    of the other architecture through a start.exe /exec of its own, which waits
    for the program and mentions it too: such a wrapper is not counted."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        arguments = command_line(int(pid))
        if arguments and arguments[:2] != [b"start.exe", b"/exec"] and text.encode() in b" ".join(arguments):
            found.append(int(pid))
    return found


def command_lines_mentioning(text):
    """The command lines of the processes that mention `text`, wrappers too, for a failure's message."""
    lines = []
    for pid in os.listdir("/proc"):
        arguments = command_line(int(pid)) if pid.isdigit() else None
        if arguments and text.encode() in b" ".join(arguments):
            lines.append("%s: %s" % (pid, b" ".join(arguments).decode(errors="replace")))
    return "\n".join(lines)


def wait_for_processes(text, count, timeout):
    """Waits until `count` processes mention `text`, and gives how many did at
    the last look (a second look could catch a process Wine forks on its way
    to starting another)."""
    deadline = time.monotonic() + timeout
    while True:
        found = len(processes_mentioning(text))
        if found == count or time.monotonic() >= deadline:
            return found
        time.sleep(0.1)


class KilledLauncherCase(fixture.E2ECase):
    def assert_killed_launcher_leaves_no_frozen_program(self, command, marker, processes):
        """`command` starts a host with a DLL whose load never ends, through
        `processes` - 1 launchers, each of whose command lines mentions
        `marker`, as the host's does; the launcher killed then, none of them
        is left."""
        process = host.WineProcess(command)
        self.assertEqual(wait_for_processes(marker, processes, 60), processes, command_lines_mentioning(marker))
        time.sleep(1)
        # The launcher itself, which Wine may have started through its wrapper.
        launcher = host.windows_path(command[0]).encode()
        for pid in processes_mentioning(marker):
            if (command_line(pid) or [b""])[0] == launcher:
                os.kill(pid, signal.SIGKILL)
        process.process.kill()
        process.finish(30)
        self.assertEqual(wait_for_processes(marker, 0, 30), 0, command_lines_mentioning(marker))

    def assert_killed_launcher_leaves_the_running_program_be(self, launcher, args, marker):
        """`launcher` starts the host (both command lines mention `marker`);
        killed once the host runs (and holds), the launcher ends alone: the
        host goes on until its input ends."""
        held = host.HeldRun(self.browser, args, launcher=launcher).wait_until_holding()
        self.assertTrue(held.holding)
        held.process.process.kill()
        held.process.process.wait(30)
        self.assertEqual(wait_for_processes(marker, 1, 30), 1)  # the host alone, its launchers gone
        time.sleep(1)
        self.assertEqual(len(processes_mentioning(marker)), 1)
        held.process.finish(30)  # its input ends, and so does it
        self.assertEqual(wait_for_processes(marker, 0, 30), 0)


class LauncherTest(KilledLauncherCase):
    @classmethod
    def setUpClass(cls):
        if not LAUNCHER:
            raise unittest.SkipTest("TESMO_LAUNCHER not set")
        super().setUpClass()

    def launch_and_read(self, args, **launch):
        """Runs the host through the launcher to the end of its work, reads
        the ring meanwhile, and gives (run, records)."""
        return host.run_and_read(self.browser, args, launcher=launched_command(self.browser.path, **launch))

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
                    run, records = host.run_and_read(self.browser, args, launcher=[launcher] + own + [program])
                    err = run.stderr
                    self.assertEqual(run.returncode, 0, run.stdout + err)
                    self.assertEqual(len(records), 1 if watch_any else 0, records)
                    if watch_any:
                        self.assertNotIn(NOT_WATCHED, err)
                        self.assertIn("  watched: yes, as tesmo-launch --watch-any asked\n", err)
                        self.assertIn("  written: 1\n", err)
                    else:
                        self.assertIn(NOT_WATCHED, err)
                        self.assertIn("(--watch-any watches it all the same)", err)
                        self.assertIn("  watched: no\n", err)
                    for rule in rules:
                        if not watch_any:
                            self.assertIn("\n  " + rule + "\n", err)  # in the warning
                        self.assertIn("  command line: " + rule + "\n", err)  # in the status
                    self.assertEqual(err.count("command line: "), len(rules), err)

    def test_watched_program_draws_no_warning(self):
        args = self.browser.command_line(options=["--client=plain", self.nginx.url("clip.flv")], dll=False)
        returncode, out, err = self.launch(launched_command(self.browser.path, args, own=["--status"]))
        self.assertEqual(returncode, 0, out + err)
        self.assertNotIn("warning", err)
        self.assertIn("  watched: yes, as its command line asks\n", err)
        self.assertIn("  written: 1\n", err)

    def test_a_killed_launcher_leaves_no_frozen_program(self):
        directory = self.folder_with("vkbrowser.exe")
        blocking = programs.mingw(os.path.join(directory, "blocking_load.dll"), ["blocking_load.c"], ["-shared"])
        command = launched_command(os.path.join(directory, "vkbrowser.exe"),
                                   self.browser.command_line(options=["--client=plain"], dll=False), dll=blocking)
        # The launcher and the program, suspended while its load of the DLL never ends.
        self.assert_killed_launcher_leaves_no_frozen_program(command, os.path.basename(directory), 2)

    def test_a_killed_launcher_leaves_the_running_program_be(self):
        directory = self.folder_with("vkbrowser.exe")
        self.assert_killed_launcher_leaves_the_running_program_be(
            launched_command(os.path.join(directory, "vkbrowser.exe")),
            self.browser.command_line(options=["--client=plain"], dll=False), os.path.basename(directory))

    def test_failures_are_reported_and_leave_no_program(self):
        directory = tempfile.mkdtemp(prefix="tesmo-launch-fail-")
        self.addCleanup(shutil.rmtree, directory, True)
        program = os.path.join(directory, "vkbrowser.exe")
        shutil.copyfile(self.browser.path, program)
        # Only the file header's machine differs: the launcher decides before it starts anything.
        other = with_machine(self.browser.path, os.path.join(directory, "other.exe"), MACHINE[OTHER])
        arm = with_machine(self.browser.path, os.path.join(directory, "arm.exe"), 0xAA64)
        other_dll = with_machine(host.DLL, os.path.join(directory, "other.dll"), MACHINE[OTHER])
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
            # The build's launcher has no other architecture's launcher beside it, as the package has.
            ("other architecture, no launcher for it", launched_command(other, args), DLL_MISSING,
             "a %s program, and the launcher that starts such programs with their tesmo.dll is not found"
             % MACHINE_NAME[OTHER]),
            ("neither architecture", launched_command(arm, args), NO_DLL_FOR_PROGRAM,
             "no tesmo.dll for a 64-bit ARM program (only for 32-bit x86 and 64-bit x64 ones)"),
            ("not a program", launched_command(text, args), NO_DLL_FOR_PROGRAM, "not a Windows program (no PE image)"),
            ("dll of the other architecture", launched_command(program, args, dll=other_dll), NO_DLL_FOR_PROGRAM,
             "the DLL is %s and the program %s" % (MACHINE_NAME[OTHER], MACHINE_NAME[ARCHITECTURE])),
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


class PackageLauncherTest(KilledLauncherCase):
    """The installed package's launchers, bin/ and x64/bin/, each with the
    hosts of both architectures (under 64-bit Wine)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.package = programs.install_package(tempfile.mkdtemp(prefix="tesmo-package-launch-"))
        cls.addClassCleanup(shutil.rmtree, cls.package, True)
        cls.hosts = {}
        for architecture, path in ((ARCHITECTURE, host.VKBROWSER), (OTHER, PEER_VKBROWSER if BOTH_RUN else "")):
            if path:
                cls.hosts[architecture] = os.path.join(cls.package, "hosts", architecture, "vkbrowser.exe")
                os.makedirs(os.path.dirname(cls.hosts[architecture]))
                shutil.copyfile(path, cls.hosts[architecture])

    def launcher(self, architecture):
        return os.path.join(self.package, BIN[architecture], "tesmo-launch.exe")

    def launch(self, command, timeout=120):
        process = host.WineProcess(command)
        out, err = process.finish(timeout)
        return process.returncode, out, err

    @unittest.skipIf(BOTH_RUN, "64-bit Wine runs 64-bit programs")
    def test_a_64_bit_program_does_not_start_on_32_bit_windows(self):
        ringreader = os.path.join(self.package, BIN["x64"], "ringreader.exe")
        returncode, out, err = self.launch([self.launcher("x86"), host.windows_path(ringreader), "--once"])
        self.assertEqual(returncode, PROGRAM_MISSING, out + err)
        self.assertIn("tesmo-launch: cannot start the launcher for 64-bit x64 programs, ", err)
        self.assertIn(": this system runs no such programs)", err)

    def status_text(self, architecture):
        """Every status block, as the package's ring reader of `architecture` prints them."""
        process = host.WineProcess([os.path.join(self.package, BIN[architecture], "ringreader.exe"), "--status"])
        out, err = process.finish(60)
        self.assertEqual(process.returncode, 0, out + err)
        return out.replace("\r\n", "\n")

    @unittest.skipUnless(BOTH_RUN, "only 64-bit Wine runs both architectures")
    def test_each_launcher_starts_either_architecture_with_its_dll(self):
        task = 'task with  blanks "q" back\\'
        url = self.nginx.url("clip.flv")
        for launcher, program in [(launcher, program) for launcher in BIN for program in BIN]:
            with self.subTest(launcher=launcher, program=program):
                args = self.browser.command_line(task=task, options=["--client=plain", url], dll=False)
                held = host.HeldRun(self.browser, args, launcher=[self.launcher(launcher), "--status",
                                                                  host.windows_path(self.hosts[program])])
                held.wait_until_holding()
                try:
                    # Its status block, as the main application of either architecture reads it.
                    statuses = {reader: self.status_text(reader) for reader in BIN} if held.holding else {}
                    records = host.RingReader.read_waiting() if held.holding else []
                finally:
                    run = held.finish()
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(run.values.get("dll"), "none")  # the host did not load it itself
                # Only the DLL of the program's own architecture can load there.
                self.assertEqual([r["TaskID"] for r in records], [task])
                self.assertEqual(run.stderr.count("tesmo-launch: status of the program:\n"), 1, run.stderr)
                lines = ["watched: yes, as its command line asks", "winsock hooks: in", "ring: usable", "written: 1"]
                for line in lines:
                    self.assertIn("  %s\n" % line, run.stderr)
                self.assertEqual(sorted(statuses), sorted(BIN))
                for reader, text in statuses.items():
                    self.assertEqual(text.count("process: "), 1, text)
                    for line in lines:
                        self.assertIn(line + "\n", text, reader)

    @unittest.skipUnless(BOTH_RUN, "only 64-bit Wine runs both architectures")
    def test_options_and_codes_pass_through_the_other_architectures_launcher(self):
        url = self.nginx.url("clip.flv")
        switch = "argument 10 (the hook switch) is not the number 1"
        for launcher, program in (("x86", "x64"), ("x64", "x86")):
            dll = {architecture: os.path.join(self.package, BIN[architecture], "tesmo.dll")
                   for architecture in ("x86", "x64")}
            cases = [
                # (own options, host arguments, exit code, records, what stderr holds)
                ("switch off", ["--status"], {"hook": "0"}, 0, 0, [NOT_WATCHED, "\n  " + switch + "\n"]),
                ("switch off, watched all the same", ["--status", "--watch-any"], {"hook": "0"}, 0, 1,
                 ["  watched: yes, as tesmo-launch --watch-any asked\n"]),
                ("the program's exit code", [], {"options": ["--bogus-option"]}, 2, 0, []),
                ("the program's DLL named", ["--status", "--dll", host.windows_path(dll[program])], {}, 0, 1,
                 ["  written: 1\n"]),
                ("the launcher's DLL named", ["--dll", host.windows_path(dll[launcher])], {}, NO_DLL_FOR_PROGRAM, 0,
                 ["tesmo-launch: the DLL is %s and the program %s: " % (MACHINE_NAME[launcher],
                                                                       MACHINE_NAME[program])]),
            ]
            for name, own, host_args, code, count, messages in cases:
                with self.subTest(launcher=launcher, program=program, case=name):
                    args = self.browser.command_line(dll=False, **dict({"options": ["--client=plain", url]},
                                                                        **host_args))
                    run, records = host.run_and_read(self.browser, args, launcher=[self.launcher(launcher)] + own +
                                                     [host.windows_path(self.hosts[program])])
                    self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                    self.assertEqual(len(records), count, records)
                    for message in messages:
                        self.assertIn(message, run.stderr)
                    if code == NO_DLL_FOR_PROGRAM:
                        self.assertEqual(run.stdout, "")  # the program never ran

    @unittest.skipUnless(BOTH_RUN, "only 64-bit Wine runs both architectures")
    def test_a_killed_launcher_ends_the_other_launcher_and_its_suspended_program(self):
        for launcher, program in (("x86", "x64"), ("x64", "x86")):
            with self.subTest(launcher=launcher, program=program):
                folder = os.path.dirname(self.hosts[program])
                blocking = programs.mingw(os.path.join(folder, "blocking_load.dll"), ["blocking_load.c"], ["-shared"],
                                          architecture=program)
                command = launched_command(self.hosts[program], self.browser.command_line(options=["--client=plain"],
                                                                                          dll=False),
                                           dll=blocking, launcher=self.launcher(launcher))
                # The launcher, the other architecture's, and the program suspended in its load of the DLL.
                self.assert_killed_launcher_leaves_no_frozen_program(command, os.path.basename(self.package), 3)

    @unittest.skipUnless(BOTH_RUN, "only 64-bit Wine runs both architectures")
    def test_a_killed_launcher_leaves_the_running_program_of_the_other_architecture_be(self):
        for launcher, program in (("x86", "x64"), ("x64", "x86")):
            with self.subTest(launcher=launcher, program=program):
                self.assert_killed_launcher_leaves_the_running_program_be(
                    [self.launcher(launcher), host.windows_path(self.hosts[program])],
                    self.browser.command_line(options=["--client=plain"], dll=False), os.path.basename(self.package))
