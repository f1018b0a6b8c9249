#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test:
# native Linux first (fast), then the 32-bit Windows product under Wine.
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

# The Windows build is the configuration that ships (CMakePresets.json).
cmake --preset win >/dev/null
cmake --build --preset win -j"$jobs"
status=0
ctest --preset win -j"$jobs" || status=$?
WINEPREFIX="$top/build/win/wineprefix" wineserver -k 2>/dev/null || true
exit "$status"
