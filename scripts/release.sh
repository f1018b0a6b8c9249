#!/usr/bin/env bash
# The release package: builds the Windows builds (the Release configurations
# the test suite runs on) and makes build/release/tesmo-<version>-win32.zip
# with CPack: tesmo.dll stripped and its debug information, ringreader.exe,
# tesmo-launch.exe, the SDK (headers, import libraries, the readers), the
# examples, the integration guide and the licence; the 64-bit files under x64/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset win64 >/dev/null
cmake --build --preset release64 -j"$jobs"
cmake --preset win >/dev/null
cmake --build --preset release -j"$jobs"
cpack --preset release
ls -l build/release/*.zip
