"""Building small Windows programs for the end-to-end tests from their
sources in programs/, and the package's examples, with the two toolchains a
user has: mingw-w64, and clang for Microsoft's ABI (linked by lld-link)."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "programs")
MINGW_INCLUDE = "/usr/i686-w64-mingw32/include"
MINGW_LIB = "/usr/i686-w64-mingw32/lib"

# Debian has neither Microsoft's C runtime nor its headers: the MSVC-ABI
# programs see mingw-w64's headers (taken as a GCC-like compiler's, the only
# way they parse under clang) and run on msvcrt.dll, started by msvc_start.c.
_MSVC_C = ["clang", "--target=i686-pc-windows-msvc", "-U_MSC_VER", "-fgnuc-version=4.2.1", "-D_X86_",
           "-D__USE_MINGW_ANSI_STDIO=0", "-D__declspec=__declspec", "-isystem", MINGW_INCLUDE]
_MSVC_CXX = ["clang++", "--target=i686-pc-windows-msvc"]
_MSVC_LINK = ["lld-link", "/subsystem:console", "/safeseh:no", "/libpath:" + MINGW_LIB, "libmsvcrt.a",
              "libkernel32.a"]


def run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(command), done.stdout.decode("utf-8", "replace")))


def mingw(output, sources, options=()):
    """A program (or, with -shared among the options, a DLL) built by mingw-w64's gcc."""
    run(["i686-w64-mingw32-gcc", "-O1"] + [os.path.join(SOURCES, s) for s in sources] + list(options) +
        ["-o", output])
    return output


def msvc(output, source, cwd, includes=(), libraries=(), cxx=False):
    """A program for Microsoft's ABI: `source` compiled by clang as Microsoft's
    compiler would, linked by lld-link with msvc_start.c and `libraries`."""
    objects = []
    for name, compiler in ((source, _MSVC_CXX if cxx else _MSVC_C), (os.path.join(SOURCES, "msvc_start.c"), _MSVC_C)):
        obj = os.path.join(os.path.dirname(output), os.path.basename(name) + ".obj")
        run(compiler + ["-I" + i for i in includes] + ["-c", name, "-o", obj], cwd=cwd)
        objects.append(obj)
    run(_MSVC_LINK + ["/out:" + output] + objects + list(libraries), cwd=cwd)
    return output
