"""No 64-bit value, a pointer above all, is narrowed to 32 bits implicitly
anywhere in the 64-bit Windows build: clang reads every source the build
compiles (product, tests, tools, benchmarks; not third-party code), with the
build's own flags, for the same target, with -Wshorten-64-to-32 as an error.
Casting a pointer itself to a 32-bit type does not compile there at all.

Usage: pointer_width_check.py <the build's compile_commands.json> <source dir>
Exits 0 when every file passes, 1 otherwise (its messages on stderr)."""

import concurrent.futures
import functools
import json
import os
import shlex
import subprocess
import sys

TARGET = "--target=x86_64-w64-windows-gnu"
CHECK = ["-fsyntax-only", "-Wshorten-64-to-32", "-Werror=shorten-64-to-32"]


@functools.lru_cache(maxsize=None)
def libstdcxx_dirs(compiler):
    """The C++ library headers of the mingw compiler, which clang reads instead of its own."""
    probe = subprocess.run([compiler, "-E", "-x", "c++", "-v", os.devnull], capture_output=True, text=True)
    lines = probe.stderr.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    return [line.strip() for line in lines[start:end] if "/c++" in line]


def clang_command(entry):
    """The entry's compile as a clang check: its defines, include paths and
    language standard; no output, no warning flags but the one checked."""
    args = shlex.split(entry["command"])
    cxx = "++" in os.path.basename(args[0])
    command = ["clang++" if cxx else "clang", TARGET] + CHECK
    if cxx:
        command.append("-nostdinc++")
        for directory in libstdcxx_dirs(args[0]):
            command += ["-isystem", directory]
    skip_next = False
    for arg in args[1:]:
        if skip_next:
            skip_next = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
        elif arg.startswith(("-D", "-I", "-std=", "-isystem", "@")) or not arg.startswith("-"):
            command.append(arg)  # defines, include paths (maybe in a response file), the source
    return command


def main():
    database, source = sys.argv[1], os.path.realpath(sys.argv[2])
    ours = [os.path.join(source, folder) + os.sep for folder in ("src", "tests", "tools", "bench")]
    with open(database) as handle:
        entries = [e for e in json.load(handle) if any(os.path.realpath(e["file"]).startswith(o) for o in ours)]

    def check(entry):
        result = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], result.returncode, result.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for name, status, messages in pool.map(check, entries):
            if status != 0:
                failed += 1
                sys.stderr.write("%s:\n%s\n" % (name, messages))
    print("%d files read for x86_64 with -Wshorten-64-to-32, %d failed" % (len(entries), failed))
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    sys.exit(main())
