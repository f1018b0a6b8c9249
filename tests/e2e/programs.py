"""Building small Windows programs for the end-to-end tests from their
sources in programs/, and the package's examples, with the two toolchains a
user has: mingw-w64, and clang for Microsoft's ABI (linked by lld-link), for
either architecture ("x86" or "x64"); and installing the package itself."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "programs")
# The architecture of the build under test, and the 32-bit build, which makes the package.
ARCHITECTURE = os.environ.get("TESMO_ARCHITECTURE", "x86")
PACKAGE_BUILD = os.environ.get("TESMO_PACKAGE_BUILD", "")

MINGW = {"x86": "i686-w64-mingw32", "x64": "x86_64-w64-mingw32"}
_MSVC_TARGET = {"x86": "i686-pc-windows-msvc", "x64": "x86_64-pc-windows-msvc"}
_MSVC_MACHINE = {"x86": ["-D_X86_"], "x64": ["-D_AMD64_"]}
# SafeSEH tables exist on x86 only, and mingw-w64's objects have none.
_MSVC_LINK_OPTIONS = {"x86": ["/safeseh:no"], "x64": []}


def run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(command), done.stdout.decode("utf-8", "replace")))


def install_package(prefix):
    """The release package's contents, installed from the 32-bit build (its x64/ too) into `prefix`."""
    run(["cmake", "--install", PACKAGE_BUILD, "--prefix", prefix, "--strip"])
    return prefix


def mingw(output, sources, options=(), architecture=ARCHITECTURE):
    """A program (or, with -shared among the options, a DLL) built by mingw-w64's gcc."""
    run([MINGW[architecture] + "-gcc", "-O1"] + [os.path.join(SOURCES, s) for s in sources] + list(options) +
        ["-o", output])
    return output


def msvc(output, source, cwd, includes=(), libraries=(), cxx=False, architecture=ARCHITECTURE):
    """A program for Microsoft's ABI: `source` compiled by clang as Microsoft's
    compiler would, linked by lld-link with msvc_start.c and `libraries`.

    Debian has neither Microsoft's C runtime nor its headers: the C sources
    see mingw-w64's headers (taken as a GCC-like compiler's, the only way they
    parse under clang) and run on msvcrt.dll, started by msvc_start.c."""
    mingw_root = "/usr/" + MINGW[architecture]
    target = "--target=" + _MSVC_TARGET[architecture]
    c = (["clang", target, "-U_MSC_VER", "-fgnuc-version=4.2.1", "-D__USE_MINGW_ANSI_STDIO=0",
          "-D__declspec=__declspec", "-isystem", mingw_root + "/include"] + _MSVC_MACHINE[architecture])
    objects = []
    for name, compiler in ((source, ["clang++", target] if cxx else c), (os.path.join(SOURCES, "msvc_start.c"), c)):
        obj = os.path.join(os.path.dirname(output), os.path.basename(name) + ".obj")
        run(compiler + ["-I" + i for i in includes] + ["-c", name, "-o", obj], cwd=cwd)
        objects.append(obj)
    run(["lld-link", "/subsystem:console", "/libpath:" + mingw_root + "/lib", "libmsvcrt.a", "libkernel32.a"] +
        _MSVC_LINK_OPTIONS[architecture] + ["/out:" + output] + objects + list(libraries), cwd=cwd)
    return output
