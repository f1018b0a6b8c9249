"""Running Windows programs of the build under Wine for the end-to-end tests:
vkbrowser.exe (with or without tesmo.dll) and the ring reader.

The tests use a Wine prefix of their own, so that the named ring they read
is shared with no other test program of the build. TESMO_WINE and
TESMO_WINESERVER name the Wine of the build's architecture (the system's
Wine by default; the 64-bit build gives the one scripts/setup.sh extracts)."""

import fcntl
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

BUILD = os.environ.get("TESMO_BUILD_DIR", "")
VKBROWSER = os.environ.get("TESMO_VKBROWSER", "")
DLL = os.environ.get("TESMO_DLL", "")
RINGREADER = os.environ.get("TESMO_RINGREADER", "")
PREFIX = os.environ.get("TESMO_E2E_WINEPREFIX", os.path.join(BUILD, "wineprefix-e2e"))
WINE = os.environ.get("TESMO_WINE", "wine")
WINESERVER = os.environ.get("TESMO_WINESERVER", "wineserver")


def wine_env():
    env = dict(os.environ)
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    if "TESMO_WINE" in os.environ:
        # Every program Wine starts, 32-bit ones too, goes through this loader and server.
        env.update(WINELOADER=WINE, WINESERVER=WINESERVER)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def ensure_prefix():
    if os.path.isfile(os.path.join(PREFIX, "system.reg")):
        return
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    with open(PREFIX + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isfile(os.path.join(PREFIX, "system.reg")):
            subprocess.run([WINE, "wineboot", "-i"], env=wine_env(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=wine_env())


def stop_wineserver():
    """Ends what is left of this prefix's Wine processes (all started here)."""
    subprocess.run([WINESERVER, "-k"], env=wine_env(), stderr=subprocess.DEVNULL)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineProcess:
    """A Windows program under Wine whose output goes to files. The Wine
    server can keep a pipe end of a program it serves open after that program
    has ended, so the end of a pipe says nothing about the program: its exit
    does, and files can be read whenever."""

    def __init__(self, args, stdin=None):
        ensure_prefix()
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([WINE] + list(args), env=wine_env(), stdin=stdin, stdout=self._out,
                                        stderr=self._err)

    @property
    def returncode(self):
        return self.process.returncode

    def running(self):
        return self.process.poll() is None

    def output(self):
        """What the program has written to its standard output so far. Read
        without moving the file's offset, which the program writes at: a seek
        here would make its next write land over what it wrote first."""
        fd = self._out.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0)

    def finish(self, timeout):
        """Closes its input, waits for its end (killing it after `timeout`
        seconds), and gives its standard output and error, decoded."""
        if self.process.stdin:
            self.process.stdin.close()
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._err.seek(0)
        out, err = self.output(), self._err.read()
        self._out.close()
        self._err.close()
        return out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


@dataclass
class Fetch:
    url: str
    status: int
    size: int
    sha256: str
    sent: str = ""
    failure: str = ""


@dataclass
class BrowserRun:
    returncode: int
    stdout: str
    stderr: str
    fetches: list = field(default_factory=list)
    probes: dict = field(default_factory=dict)
    prologues: dict = field(default_factory=dict)
    values: dict = field(default_factory=dict)  # "summary", "calls", "stophook", "dll", "secur32"

    def fetch(self, url):
        return [f for f in self.fetches if f.url == url]


_PAIR = re.compile(r"(\S+?)=(\S*)")


def parse_browser_output(text):
    run = BrowserRun(0, text, "")
    for line in text.splitlines():
        word, _, rest = line.partition(" ")
        pairs = dict(_PAIR.findall(rest))
        if word == "fetch":
            run.fetches.append(Fetch(pairs["url"], int(pairs["status"]), int(pairs["size"]), pairs["sha256"],
                                     pairs.get("sent", ""), pairs.get("failure", "")))
        elif word == "probe":
            name = rest.split(" ", 1)[0]
            run.probes[name] = {k: v for k, v in pairs.items()}
        elif word == "prologue":
            run.prologues[rest.split(" ", 1)[0]] = pairs
        elif word in ("summary", "calls", "upload"):
            run.values[word] = pairs
        elif word in ("stophook", "dll", "secur32"):
            run.values[word] = rest
    return run


class Browser:
    """vkbrowser.exe, optionally copied under another file name, loading
    `dll` (the build's own unless told). Arguments 1, 2 and 10 are the
    application's (first, task, hook flag); the rest are the host's options
    and URLs."""

    def __init__(self, name="vkbrowser.exe", vkbrowser=None, dll=None):
        self.directory = None
        self.path = vkbrowser or VKBROWSER
        self.dll = dll or DLL
        if name != "vkbrowser.exe":
            self.directory = tempfile.mkdtemp(prefix="tesmo-host-")
            self.path = os.path.join(self.directory, name)
            shutil.copyfile(vkbrowser or VKBROWSER, self.path)

    def close(self):
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)

    def command_line(self, first="app", task="task-1", hook="1", options=(), dll=True, count=None):
        """Arguments 1.. of the host: first, task, seven option slots, the
        hook flag, then further options. With `count`, only that many
        arguments (argument 0 included) are kept, options moved into slots 3
        to 9 (a shorter command line without argument 10)."""
        own = (["--dll=" + windows_path(self.dll)] if dll else ["--no-dll"]) + list(options)
        if count is not None:
            slots = count - 3
            if len(own) > slots:
                raise ValueError("options do not fit in %d arguments" % count)
            return ([first, task] + own + ["-"] * (slots - len(own)))[:count - 1]
        slots = own[:7] + ["-"] * (7 - len(own[:7]))
        return [first, task] + slots + [hook] + own[7:]

    def run(self, args, timeout=120):
        process = WineProcess([self.path] + list(args))
        out, err = process.finish(timeout)
        run = parse_browser_output(out)
        run.returncode = process.returncode
        run.stderr = err
        return run


def parse_records(text):
    """The ring reader's lines as JSON records (a line it could not parse
    stays as {"unparsed": line})."""
    records = []
    for line in text.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            records.append(json.loads(line))
        except ValueError:
            records.append({"unparsed": line})
    return records


class RingReader:
    """The ring reader tool, the main application's side, in its own process."""

    @staticmethod
    def read_waiting(timeout=60):
        """The records waiting in the ring now."""
        return parse_records(RingReader.text_waiting(timeout))

    @staticmethod
    def text_waiting(timeout=60, reader=None):
        """The messages waiting in the ring now, as `reader` (the build's own
        unless told) prints them: one line each."""
        process = WineProcess([reader or RINGREADER, "--once"])
        out, err = process.finish(timeout)
        if process.returncode != 0:
            raise RuntimeError("ringreader failed (%s): %s" % (process.returncode, err))
        return out

    def __init__(self):
        """Starts a reader that keeps up with the writers until stop()."""
        self.process = WineProcess([RINGREADER])

    def wait_for(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        while self.process.output().count(b"\n") < count and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop(self):
        out, _ = self.process.finish(0)
        return parse_records(out)


class HeldRun:
    """A host run with --hold: it does its work, then keeps its process (and
    so the DLL's ring) alive until finish(), so that the ring reader can look.
    With `launcher` (a launcher's command up to the host's program, as the
    launcher is to find it), the launcher starts the host."""

    def __init__(self, browser, args, timeout=120, launcher=()):
        command = list(launcher) if launcher else [browser.path]
        self.process = WineProcess(command + list(args) + ["--hold"], stdin=subprocess.PIPE)
        self.timeout = timeout
        self.holding = False

    def wait_until_holding(self):
        """Waits until the host says its work is done, or has ended, or the time is up."""
        deadline = time.monotonic() + self.timeout
        while self.process.running() and time.monotonic() < deadline:
            if b"\nholding\n" in b"\n" + self.process.output().replace(b"\r\n", b"\n"):
                self.holding = True
                break
            time.sleep(0.05)
        return self

    def finish(self):
        out, err = self.process.finish(self.timeout)
        run = parse_browser_output(out)
        run.returncode = self.process.returncode
        run.stderr = err
        return run


def run_and_read(browser, args, timeout=120, launcher=()):
    """Runs the host (through `launcher`, as HeldRun does) to the end of its
    work, reads the ring in another process meanwhile, and gives (run, records)."""
    held = HeldRun(browser, args, timeout, launcher).wait_until_holding()
    try:
        records = RingReader.read_waiting() if held.holding else []
    finally:
        run = held.finish()
    return run, records
