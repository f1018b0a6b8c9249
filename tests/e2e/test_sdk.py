"""The package as an integrator gets it: installed into a folder of its own,
its examples built from their documented build lines for the architecture
under test, with mingw-w64 and as Microsoft's compiler would build them
(clang for the MSVC ABI, lld-link), against the package's headers and that
architecture's libraries only, and run under Wine: the browser-side loader's
video reaches each main application. Under 64-bit Wine, which runs 32-bit
programs too, a main application of either architecture reads the loader of
the other."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import fixture
import host
import programs

VERSION = os.environ.get("TESMO_VERSION", "")
C_FUNCTIONS = {"tesmo_ring_open", "tesmo_ring_close", "tesmo_ring_state", "tesmo_ring_wait", "tesmo_ring_take",
               "tesmo_record_parse", "tesmo_status_read"}
ARCHITECTURE = programs.ARCHITECTURE
# The other architecture's programs run beside this one's only under 64-bit Wine (WoW64).
OTHER = "x86" if ARCHITECTURE == "x64" else None
# Each architecture's folders in the package.
BIN = {"x86": "bin", "x64": "x64/bin"}
LIB = {"x86": "lib", "x64": "x64/lib"}


def build_lines(path):
    """The example's documented build lines, by (toolchain, architecture):
    ("mingw-w64", "x86") for a line "mingw-w64: ...", ("Microsoft", "x64")
    for "Microsoft, x64: ..."."""
    lines = {}
    with open(path) as handle:
        for line in handle:
            found = re.match(r"^\s*(?://)?\s*(mingw-w64|Microsoft)(, x64)?: (.+)$", line.rstrip())
            if found:
                lines[(found.group(1), "x64" if found.group(2) else "x86")] = found.group(3)
    return lines


def build_msvc_line(line, folder, architecture):
    """Builds what a documented `cl` line builds, run from `folder`: its /I
    folders, its source, the package's import libraries it names and the
    system's ones (mingw-w64's, as Debian has no others), its /Fe: name."""
    words = line.split()
    if words[0] != "cl":
        raise ValueError("not a cl line: " + line)
    includes, libraries, source, output = [], [], None, None
    for word in words[1:]:
        path = word.replace("\\", "/")
        if word.startswith("/I"):
            includes.append(os.path.join(folder, path[2:]))
        elif word.startswith("/Fe:"):
            output = path[4:]
        elif word.endswith(".lib"):
            libraries.append(os.path.join(folder, path) if "\\" in word else "lib" + word[:-4] + ".a")
        elif re.search(r"\.c(pp)?$", word):
            source = path
        else:
            raise ValueError("unknown word %r in %s" % (word, line))
    output = output or os.path.splitext(os.path.basename(source))[0] + ".exe"
    return programs.msvc(os.path.join(folder, output), os.path.join(folder, source), folder, includes, libraries,
                         cxx=source.endswith(".cpp"), architecture=architecture)


def version_of(path):
    """FileVersion and ProductVersion of a PE file's version resource (its VS_FIXEDFILEINFO)."""
    with open(path, "rb") as handle:
        data = handle.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
    text = lambda ms, ls: "%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16)
    return text(file_ms, file_ls), text(product_ms, product_ls)


class SdkTest(fixture.E2ECase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.package = programs.install_package(tempfile.mkdtemp(prefix="tesmo-package-"))
        cls.addClassCleanup(shutil.rmtree, cls.package, True)
        examples = os.path.join(cls.package, "examples")
        cls.examples = {name: build_lines(os.path.join(examples, name)) for name in sorted(os.listdir(examples))}
        # This architecture's examples as their lines say, each toolchain's in a folder of its own.
        for lines in cls.examples.values():
            programs.run(["sh", "-c", lines[("mingw-w64", ARCHITECTURE)]], cwd=cls.folder("mingw-w64", ARCHITECTURE))
            if ("Microsoft", ARCHITECTURE) in lines:
                build_msvc_line(lines[("Microsoft", ARCHITECTURE)], cls.folder("Microsoft", ARCHITECTURE), ARCHITECTURE)
        # The class as a client of each compiler uses it.
        mingw_folder, msvc_folder = cls.folder("mingw-w64", ARCHITECTURE), cls.folder("Microsoft", ARCHITECTURE)
        client = os.path.join(programs.SOURCES, "class_client.cpp")
        programs.run([programs.MINGW[ARCHITECTURE] + "-g++", "-Iinclude", client, "-L" + LIB[ARCHITECTURE], "-ltesmo",
                      "-static", "-o", "class_client.exe"], cwd=mingw_folder)
        programs.msvc(os.path.join(msvc_folder, "class_client.exe"), client, msvc_folder, ["include"],
                      [LIB[ARCHITECTURE] + "/tesmo.lib"], cxx=True)
        # The other architecture's C main application and loader, to cross with this one's.
        if OTHER:
            for name in ("main_app.c", "loader.c"):
                programs.run(["sh", "-c", cls.examples[name][("mingw-w64", OTHER)]], cwd=cls.folder("mingw-w64", OTHER))

    @classmethod
    def folder(cls, toolchain, architecture):
        """Where the programs of one toolchain and architecture are built:
        the package's folders seen from there, as the build lines expect, and
        that architecture's DLLs beside the programs, as the examples say."""
        folder = os.path.join(cls.package, "built", "%s-%s" % (toolchain, architecture))
        if not os.path.isdir(folder):
            os.makedirs(folder)
            for name in ("include", "lib", "x64", "examples"):
                os.symlink(os.path.join(cls.package, name), os.path.join(folder, name))
            for dll in ("tesmo.dll", "tesmo_reader_c.dll"):
                shutil.copyfile(os.path.join(cls.package, BIN[architecture], dll), os.path.join(folder, dll))
        return folder

    def program(self, toolchain, architecture, name):
        return os.path.join(self.folder(toolchain, architecture), name)

    def test_every_example_has_its_build_lines(self):
        self.assertEqual(sorted(self.examples), ["loader.c", "main_app.c", "main_app.cpp"])
        for name, lines in self.examples.items():
            for architecture in ("x86", "x64"):
                self.assertIn(("mingw-w64", architecture), lines, name)
                if name.endswith(".c"):
                    self.assertIn(("Microsoft", architecture), lines, name)

    def read_one_video(self, main_app, loader, url, task):
        """Starts the main application, runs the loader as the watched
        browser, and gives the main application's output."""
        reader = host.WineProcess([main_app, "1", "60"])
        deadline = time.monotonic() + 60
        while b"reading" not in reader.output() and reader.running() and time.monotonic() < deadline:
            time.sleep(0.05)
        args = ["first", task, "a3", "a4", "a5", "a6", "a7", "a8", "a9", "1", url]
        browser = host.WineProcess([host.windows_path(loader)] + args)
        browser_out, browser_err = browser.finish(120)
        out, err = reader.finish(60)
        self.assertEqual(browser.returncode, 0, browser_out + browser_err)
        self.assertIn("tesmo 42", browser_out)
        self.assertEqual(reader.returncode, 0, out + err)
        return out

    def test_the_loaders_video_reaches_every_main_application(self):
        sample = self.samples["clip_isom.mp4"]
        url = self.nginx.url("clip_isom.mp4")
        ours = ARCHITECTURE
        mingw_loader = self.program("mingw-w64", ours, "vkbrowser.exe")
        msvc_loader = self.program("Microsoft", ours, "vkbrowser.exe")
        cases = [
            ("C, mingw-w64", self.program("mingw-w64", ours, "main_app.exe"), mingw_loader),
            ("C++, mingw-w64", self.program("mingw-w64", ours, "main_app_cpp.exe"), mingw_loader),
            ("C, Microsoft's ABI", self.program("Microsoft", ours, "main_app.exe"), msvc_loader),
            ("C, mingw-w64 reading the Microsoft-ABI loader", self.program("mingw-w64", ours, "main_app.exe"),
             msvc_loader),
        ]
        if OTHER:
            cases += [
                ("C, %s reading the %s loader" % (OTHER, ours), self.program("mingw-w64", OTHER, "main_app.exe"),
                 mingw_loader),
                ("C, %s reading the %s loader" % (ours, OTHER), self.program("mingw-w64", ours, "main_app.exe"),
                 self.program("mingw-w64", OTHER, "vkbrowser.exe")),
            ]
        for name, main_app, loader in cases:
            with self.subTest(name=name, architecture=ours):
                task = "task-" + re.sub(r"\W+", "-", name)
                out = self.read_one_video(main_app, loader, url, task)
                self.assertIn("video %s %d %s\n" % (url, len(sample.data), task), out.replace("\r\n", "\n"))

    def test_the_class_and_data_link_and_work_with_both_compilers(self):
        for toolchain in ("mingw-w64", "Microsoft"):
            with self.subTest(toolchain=toolchain, architecture=ARCHITECTURE):
                process = host.WineProcess([self.program(toolchain, ARCHITECTURE, "class_client.exe")])
                out, err = process.finish(60)
                self.assertEqual(process.returncode, 0, out + err)

    def test_status_from_the_c_example(self):
        process = host.WineProcess([self.program("Microsoft", ARCHITECTURE, "main_app.exe"), "status", "4"])
        out, _ = process.finish(60)
        self.assertEqual(process.returncode, 1)
        self.assertIn("no status block for process 4", out)

    def objdump(self, flag, path):
        return subprocess.run([programs.MINGW[ARCHITECTURE] + "-objdump", flag, os.path.join(self.package, path)],
                              stdout=subprocess.PIPE, check=True).stdout.decode()

    def test_the_c_reader_exports_its_functions_only(self):
        table = self.objdump("-p", BIN[ARCHITECTURE] + "/tesmo_reader_c.dll")
        names = set(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table.split("[Ordinal/Name Pointer] Table", 1)[1], re.M))
        self.assertEqual(names, C_FUNCTIONS)
        with open(os.path.join(self.package, "include", "tesmo_reader_c.h")) as handle:
            declared = set(re.findall(r"TESMO_CALL (tesmo_\w+)\(", handle.read()))
        self.assertEqual(declared, C_FUNCTIONS)

    def test_the_cpp_reader_holds_no_engine_and_nothing_of_ours_global_but_its_interface(self):
        archive = LIB[ARCHITECTURE] + "/libtesmo_reader.a"
        folded = set(re.findall(r"\(COMDAT (\S+) \d+\)", self.objdump("-h", archive)))
        defined = re.findall(r"\(sec +[1-9]\d*\).*\(scl +2\).* (\S+)$", self.objdump("-t", archive), re.M)
        self.assertTrue(defined)
        self.assertFalse([name for name in defined if "Detour" in name or "hook" in name.lower()])
        # 32-bit C names carry a leading underscore, 64-bit ones none.
        underscore = "_" if ARCHITECTURE == "x86" else ""
        interface = re.compile("^%s(_ZN5tesmo|_ZNK5tesmo|_ZT[VIS]N5tesmo|tesmo_)" % underscore)
        ours = [name for name in defined if name not in folded and not interface.match(name)]
        self.assertEqual(ours, [])

    def test_every_shipped_binary_has_the_version(self):
        for folder in BIN.values():
            binaries = [name for name in os.listdir(os.path.join(self.package, folder))
                        if re.search(r"\.(exe|dll)$", name)]
            self.assertEqual(sorted(binaries), ["ringreader.exe", "tesmo-launch.exe", "tesmo.dll", "tesmo_reader_c.dll"],
                             folder)
            for name in binaries:
                self.assertEqual(version_of(os.path.join(self.package, folder, name)), (VERSION, VERSION),
                                 folder + "/" + name)


if __name__ == "__main__":
    unittest.main()
