#!/usr/bin/env bash
# Installs everything both builds need, from Debian only, and fetches the
# source packages the mingw build compiles. Idempotent; run as root.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
deps="$top/build/deps"

packages=(
  cmake g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
  libboost1.81-dev libjsoncpp-dev libhttp-parser-dev
  g++-mingw-w64-i686 wine wine32:i386 nginx python3 dpkg-dev libcapstone-dev valgrind
  # Without its preloader Wine now and then finds its fixed low addresses taken and a program fails
  # before its main ("failed to map the shared user data"): 1 start in a few thousand
  wine32-preloader:i386
  # Wine's Schannel (HTTPS) needs GnuTLS, only a Recommends of libwine:i386; the TLS tests make certificates with openssl
  libgnutls30:i386 openssl
  # The 64-bit product; HTTP/2: nghttp2 (natively, and its sources for mingw), test servers and clients
  g++-mingw-w64-x86-64-posix libnghttp2-dev nghttp2-server nghttp2-client python3-h2
  # The SDK: import libraries and programs for the MSVC ABI
  lld llvm
  # 64-bit Wine, extracted below: what libwine:amd64 depends on, its zlib1.dll, and GnuTLS for its Schannel
  libfontconfig1 libfreetype6 libasound2 libcapi20-3 libglib2.0-0 libgphoto2-6 libgphoto2-port12
  libgstreamer-plugins-base1.0-0 libgstreamer1.0-0 libpcap0.8 libpulse0 libudev1 libunwind8 libusb-1.0-0
  libx11-6 libxext6 ocl-icd-libopencl1 libz-mingw-w64 libgnutls30
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

src_list=/etc/apt/sources.list.d/debian-src.sources
if [ ! -f "$src_list" ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list"
  need_update=1
fi

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ "${#missing[@]}" -gt 0 ] && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's own sources of the C libraries the mingw build compiles.
mkdir -p "$deps"
cd "$deps"
for source in http-parser libjsoncpp nghttp2; do
  ls -d "$source"-*/ >/dev/null 2>&1 && continue
  rm -rf "$source"-* "$source"_*
  apt-get source -qq "$source" >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get source -qq "$source" >/dev/null; }
done
# 64-bit Wine for the 64-bit build's tests, extracted into build/wine64, not
# installed: installed, it may turn new prefixes into 64-bit ones and change
# the 32-bit tests. apt-get download and dpkg-deb -x take no lock.
wine64="$top/build/wine64"
loader="$wine64/usr/lib/wine"
if [ ! -f "$wine64/.complete" ] || [ ! -f "$loader/wine64-preloader" ]; then
  rm -rf "$wine64"
  mkdir -p "$wine64/debs"
  (cd "$wine64/debs" && { apt-get download -qq wine64 wine64-preloader libwine:amd64 2>/dev/null ||
    { apt-get update -qq && apt-get download -qq wine64 wine64-preloader libwine:amd64; }; })
  for deb in "$wine64"/debs/*.deb; do dpkg-deb -x "$deb" "$wine64"; done
  rm -rf "$wine64/debs"
  # As libwine's postinst does: each zlib1.dll of libz-mingw-w64, marked as a Wine builtin DLL.
  for arch in i686:i386 x86_64:x86_64; do
    in=/usr/${arch%%:*}-w64-mingw32/lib/zlib1.dll
    out="$wine64/usr/lib/x86_64-linux-gnu/wine/${arch##*:}-windows/zlib1.dll"
    { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$out"
  done
  # The 64-bit loader starts the wineserver beside it; the shipped script would start the system's 32-bit one.
  printf '#!/bin/sh\nexec "$(dirname "$0")/wineserver64" -p0 "$@"\n' >"$loader/wineserver"
  chmod +x "$loader/wineserver"
  touch "$wine64/.complete"
fi
# 32-bit programs in a 64-bit prefix (WoW64) start through the system's 32-bit
# loader, copied beside wine64 with its libraries linked: a 32-bit program
# starts a 64-bit one through its own loader's path with "64" added, which a
# link would resolve to the system's folder, where there is no wine64.
if [ ! -f "$loader/wine-preloader" ]; then
  rm -f "$loader/wine"
  cp /usr/lib/wine/wine /usr/lib/wine/wine-preloader "$loader/"
  mkdir -p "$wine64/usr/lib/i386-linux-gnu"
  ln -sfn /usr/lib/i386-linux-gnu/wine "$wine64/usr/lib/i386-linux-gnu/wine"
fi
echo "setup: packages and sources ready"
