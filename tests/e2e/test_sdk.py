"""The package as an integrator gets it: installed into a folder of its own,
its examples built from their documented build lines with mingw-w64 and as
Microsoft's compiler would build them (clang for the MSVC ABI, lld-link),
against the package's headers and libraries only, and run under Wine: the
browser-side loader's video reaches each main application."""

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


def build_lines(path):
    """The example's documented build lines, by toolchain ("mingw-w64", "Microsoft")."""
    lines = {}
    with open(path) as handle:
        for line in handle:
            found = re.match(r"^\s*(?://)?\s*(mingw-w64|Microsoft): (.+)$", line.rstrip())
            if found:
                lines[found.group(1)] = found.group(2)
    return lines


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
        cls.package = tempfile.mkdtemp(prefix="tesmo-package-")
        cls.addClassCleanup(shutil.rmtree, cls.package, True)
        programs.run(["cmake", "--install", host.BUILD, "--prefix", cls.package, "--strip"])
        examples = os.path.join(cls.package, "examples")
        cls.examples = {name: build_lines(os.path.join(examples, name)) for name in sorted(os.listdir(examples))}
        # Every example, as its mingw-w64 line says, from the package's folder.
        for lines in cls.examples.values():
            programs.run(["sh", "-c", lines["mingw-w64"]], cwd=cls.package)
        # The C ones for Microsoft's ABI, in a folder of their own (the loader as vkbrowser.exe).
        cls.msvc = os.path.join(cls.package, "msvc")
        os.makedirs(cls.msvc)
        include, lib = os.path.join(cls.package, "include"), os.path.join(cls.package, "lib")
        programs.msvc(os.path.join(cls.msvc, "main_app.exe"), os.path.join(examples, "main_app.c"), cls.package,
                      [include], [os.path.join(lib, "tesmo_reader_c.lib")])
        programs.msvc(os.path.join(cls.msvc, "vkbrowser.exe"), os.path.join(examples, "loader.c"), cls.package,
                      [include], [os.path.join(lib, "tesmo.lib"), "libwininet.a"])
        programs.msvc(os.path.join(cls.msvc, "class_client.exe"), os.path.join(programs.SOURCES, "class_client.cpp"),
                      cls.package, [include], [os.path.join(lib, "tesmo.lib")], cxx=True)
        programs.run(["i686-w64-mingw32-g++", "-I" + include, os.path.join(programs.SOURCES, "class_client.cpp"),
                      "-L" + lib, "-ltesmo", "-static", "-o", os.path.join(cls.package, "class_client.exe")])
        # The DLLs beside the programs, as the examples say.
        for folder in (cls.package, cls.msvc):
            for dll in ("tesmo.dll", "tesmo_reader_c.dll"):
                shutil.copyfile(os.path.join(cls.package, "bin", dll), os.path.join(folder, dll))

    def test_every_example_has_its_build_lines(self):
        self.assertEqual(sorted(self.examples), ["loader.c", "main_app.c", "main_app.cpp"])
        for name, lines in self.examples.items():
            self.assertIn("mingw-w64", lines, name)
            if name.endswith(".c"):
                self.assertIn("Microsoft", lines, name)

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
        mingw_loader = os.path.join(self.package, "vkbrowser.exe")
        msvc_loader = os.path.join(self.msvc, "vkbrowser.exe")
        cases = [
            ("C, mingw-w64", os.path.join(self.package, "main_app.exe"), mingw_loader),
            ("C++, mingw-w64", os.path.join(self.package, "main_app_cpp.exe"), mingw_loader),
            ("C, Microsoft's ABI", os.path.join(self.msvc, "main_app.exe"), msvc_loader),
            ("C, mingw-w64 reading the Microsoft-ABI loader", os.path.join(self.package, "main_app.exe"), msvc_loader),
        ]
        for name, main_app, loader in cases:
            with self.subTest(name=name):
                task = "task-" + re.sub(r"\W+", "-", name)
                out = self.read_one_video(main_app, loader, url, task)
                self.assertIn("video %s %d %s\n" % (url, len(sample.data), task), out.replace("\r\n", "\n"))

    def test_the_class_and_data_link_and_work_with_both_compilers(self):
        for folder in (self.package, self.msvc):
            with self.subTest(folder=folder):
                process = host.WineProcess([os.path.join(folder, "class_client.exe")])
                out, err = process.finish(60)
                self.assertEqual(process.returncode, 0, out + err)

    def test_status_from_the_c_example(self):
        process = host.WineProcess([os.path.join(self.msvc, "main_app.exe"), "status", "4"])
        out, _ = process.finish(60)
        self.assertEqual(process.returncode, 1)
        self.assertIn("no status block for process 4", out)

    def test_the_c_reader_exports_its_functions_only(self):
        table = subprocess.run(["i686-w64-mingw32-objdump", "-p", os.path.join(self.package, "bin",
                                                                              "tesmo_reader_c.dll")],
                               stdout=subprocess.PIPE, check=True).stdout.decode()
        names = set(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table.split("[Ordinal/Name Pointer] Table", 1)[1], re.M))
        self.assertEqual(names, C_FUNCTIONS)
        with open(os.path.join(self.package, "include", "tesmo_reader_c.h")) as handle:
            declared = set(re.findall(r"TESMO_CALL (tesmo_\w+)\(", handle.read()))
        self.assertEqual(declared, C_FUNCTIONS)

    def test_the_cpp_reader_holds_no_engine_and_nothing_of_ours_global_but_its_interface(self):
        archive = os.path.join(self.package, "lib", "libtesmo_reader.a")
        objdump = lambda flag: subprocess.run(["i686-w64-mingw32-objdump", flag, archive], stdout=subprocess.PIPE,
                                              check=True).stdout.decode()
        folded = set(re.findall(r"\(COMDAT (\S+) \d+\)", objdump("-h")))
        defined = re.findall(r"\(sec +[1-9]\d*\).*\(scl +2\).* (\S+)$", objdump("-t"), re.M)
        self.assertTrue(defined)
        self.assertFalse([name for name in defined if "Detour" in name or "hook" in name.lower()])
        ours = [name for name in defined
                if name not in folded and not re.match(r"^(__ZN5tesmo|__ZNK5tesmo|__ZT[VIS]N5tesmo|_tesmo_)", name)]
        self.assertEqual(ours, [])

    def test_every_shipped_binary_has_the_version(self):
        binaries = [name for name in os.listdir(os.path.join(self.package, "bin")) if re.search(r"\.(exe|dll)$", name)]
        self.assertEqual(sorted(binaries), ["ringreader.exe", "tesmo-launch.exe", "tesmo.dll", "tesmo_reader_c.dll"])
        for name in binaries:
            self.assertEqual(version_of(os.path.join(self.package, "bin", name)), (VERSION, VERSION), name)


if __name__ == "__main__":
    unittest.main()
