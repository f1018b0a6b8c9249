#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test:
# native Linux first (fast), then the 32-bit Windows product under Wine.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"

bash scripts/setup.sh

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$jobs"
ctest --test-dir build/native --output-on-failure -j"$jobs"

# Sanitizer builds and bounded fuzz runs (longer runs: README).
bash scripts/harden.sh

cmake --no-warn-unused-cli -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win -j"$jobs"
status=0
ctest --test-dir build/win --output-on-failure -j"$jobs" || status=$?
WINEPREFIX="$top/build/win/wineprefix" wineserver -k 2>/dev/null || true
exit "$status"
