#!/usr/bin/env bash
# Installs what is missing, builds every build and runs every test: native
# Linux first (fast), then the 32-bit Windows product under Wine, then the
# 64-bit one under the 64-bit Wine that setup extracts (its tests use the
# 32-bit build's programs too).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

bash scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
ctest --preset native -j"$jobs"

# Sanitizer builds and bounded fuzz runs (longer runs: README).
bash scripts/harden.sh

# The Windows builds are the configurations that ship (CMakePresets.json).
# Both are built first: the package each suite installs holds the 64-bit files.
status=0
cmake --preset win >/dev/null
cmake --build --preset win -j"$jobs"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$jobs"

ctest --preset win -j"$jobs" || status=$?
WINEPREFIX="$top/build/win/wineprefix" wineserver -k 2>/dev/null || true

ctest --preset win64 -j"$jobs" || status=$?
WINEPREFIX="$top/build/win64/wineprefix" "$top/build/wine64/usr/lib/wine/wineserver64" -k 2>/dev/null || true
exit "$status"
