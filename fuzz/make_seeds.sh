#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into <out>/<target>/, and the
# regression inputs kept as hex text in regressions/<target>/*.hex beside them.
# Usage: make_seeds.sh <out>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: make_seeds.sh <out>}"

# seed <target> <name> <printf format of the bytes>
seed() {
  mkdir -p "$out/$1"
  printf "$3" >"$out/$1/$2"
}

# split_seed <target> <name> <printf format of the text> <piece length>...:
# the layout of split_plan.h, text then piece lengths then their count.
split_seed() {
  local target="$1" name="$2" text="$3"
  shift 3
  local trailer="" length
  for length in "$@"; do trailer+="$(printf '\\x%02x' "$length")"; done
  trailer+="$(printf '\\x%02x' "$#")"
  seed "$target" "$name" "$text$trailer"
}

# The header helpers and the response parser.
ok='HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1048576\r\nHost: x.doubleclick.net\r\n\r\n'
split_seed fuzz_http_text whole "$ok"'\x00\x00\x00\x18ftypisom0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'
split_seed fuzz_http_text bytewise "$ok" 1
split_seed fuzz_http_text uneven "\r\n\r\n$ok" 3 17 1 40
split_seed fuzz_http_text chunked 'HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n' 7 2
split_seed fuzz_http_text keep_alive 'HTTP/1.1 204 No Content\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.1 100 Continue\r\n\r\n' 5
split_seed fuzz_http_text marker 'GET / HTTP/1.1\r\nFilter_Zub_Tags_Control:  Yen_Vmmn \t\r\nContent-Length: -5\r\nContent-Length: 99999999999999999999999\r\n\r\n'
split_seed fuzz_http_text not_http '\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03GET HTTP/1.1\r\n' 2

# Little-endian integers as printf escapes.
u16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16 & 65535)); }
# A write of a text: operation 0, its u16 length, its bytes.
write_op() { printf '\\x00%s%s' "$(u16 ${#1})" "$1"; }
long_text() { printf "%${1}s" "" | tr ' ' "$2"; }

# The ring writer (layout in ring_write_fuzz.cpp): block-size mode and operand, header, operations.
header() { printf '%s%s%s' "$(u32 "$1")" "$(u32 "$2")" "$(u32 "${3:-0}")"; }
fill=""
for _ in $(seq 33); do fill+="$(write_op message)"; done
seed fuzz_ring_write fresh "\x00$(header 0 0)$(write_op '{"a":1}')$(write_op '{"b":2}')"
seed fuzz_ring_write fill "\x00$(header 0 0)$fill"
seed fuzz_ring_write wrap "\x00$(header 5 32)$(write_op last)$(write_op first)\x01$(u32 0)$(write_op again)"
seed fuzz_ring_write bad_indices "\x00$(header 0 33 7)$(write_op x)\x02$(u32 4294967295)$(write_op x)\x01$(u32 1000)\x02$(u32 3)$(write_op x)"
seed fuzz_ring_write short_block "\x01$(u16 200)$(header 0 32)$(write_op x)"
seed fuzz_ring_write tiny_block "\x03$(u32 6)$(header 0 0)$(write_op x)"
seed fuzz_ring_write long_texts "\x02$(u16 4000)$(header 0 0)$(write_op "$(long_text 4095 y)")$(write_op "$(long_text 4096 z)")"
seed fuzz_ring_write embedded_nul "\x00$(header 0 0)\x00$(u16 5)ab\x00cd"

# Regression inputs, also part of the corpus.
for file in "$here"/regressions/*/*.hex; do
  [ -e "$file" ] || continue
  target="$(basename "$(dirname "$file")")"
  hex="$(grep -v '^#' "$file" | tr -d ' \t\r\n')"
  seed "$target" "regression-$(basename "$file" .hex)" "$(sed 's/\(..\)/\\x\1/g' <<<"$hex")"
done
