#!/usr/bin/env bash
# The demo: installs what is missing, builds the Windows build, starts a local
# nginx with sample videos and pages, runs vkbrowser.exe with tesmo.dll under
# Wine against it and prints what the main application reads from the ring.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
cmake --preset win >/dev/null
cmake --build --preset win -j"$(nproc)" --target vkbrowser tesmo_release_files ringreader >/dev/null
echo "built build/win: tesmo.dll (as shipped), vkbrowser.exe, ringreader.exe"
echo
build="$top/build/win"
TESMO_BUILD_DIR="$build" \
  TESMO_E2E_WINEPREFIX="$build/wineprefix-demo" \
  TESMO_VKBROWSER="$build/tools/vkbrowser/vkbrowser.exe" \
  TESMO_DLL="$build/release-files/tesmo.dll" \
  TESMO_RINGREADER="$build/tools/ringreader/ringreader.exe" \
  PYTHONDONTWRITEBYTECODE=1 \
  python3 tests/e2e/demo.py
