#!/usr/bin/env bash
# The demo: builds tesmo.dll and shows what it detects. Until the browser-like
# test host exists, it builds the product and says what the demo will show.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/win -j"$(nproc)"
cat <<'TEXT'
Built the Windows build in build/win.
The demo will start a local web server with sample videos and pages, run a
browser-like vkbrowser.exe with tesmo.dll under Wine against it, and print each
detected video as the JSON record the main application reads from the ring.
TEXT
