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
  # Wine's Schannel (HTTPS) needs GnuTLS, only a Recommends of libwine:i386; the TLS tests make certificates with openssl
  libgnutls30:i386 openssl
  # The 64-bit product; HTTP/2: nghttp2 (natively, and its sources for mingw), test servers and clients
  g++-mingw-w64-x86-64-posix libnghttp2-dev nghttp2-server nghttp2-client python3-h2
  # The SDK: import libraries and programs for the MSVC ABI
  lld llvm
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
echo "setup: packages and sources ready"
