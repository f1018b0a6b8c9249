#!/usr/bin/env bash
# The release package: builds the Windows build (the Release configuration
# the test suite runs on) and makes build/release/tesmo-<version>-win32.zip
# with CPack: tesmo.dll stripped and its debug information, ringreader.exe,
# tesmo-launch.exe, the SDK (headers, import libraries, the readers), the
# examples, the integration guide and the licence.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
cmake --preset win >/dev/null
cmake --build --preset release -j"$(nproc)"
cpack --preset release
ls -l build/release/*.zip
