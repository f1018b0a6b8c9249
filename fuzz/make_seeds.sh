#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target (or of the one named) into
# <out>/<target>/, and the regression inputs kept as hex text in
# regressions/<target>/*.hex beside them.
# Usage: make_seeds.sh <out> [target]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: make_seeds.sh <out> [target]}"
only="${2:-}"

# seed <target> <name> <printf format of the bytes>
seed() {
  [ -z "$only" ] || [ "$1" = "$only" ] || return 0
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
split_seed fuzz_http_text form_feed 'GET / HTTP/1.1\r\nHost: a\fb.adnxs.com\r\nContent-Length: 12\f\r\nHost:   \r\n\r\n' 4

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

# Record texts for the main application's parser (record_parser_fuzz.cpp).
seed fuzz_record_parser dll_record '{"DownloadUrl":"GET /v/a.mp4?x=1 HTTP/1.1\\r\\nHost: cdn.example.com\\r\\nX: \\u001F \\"q\\" \\\\\\r\\n\\r\\n","FileSize":"1234","SearchResult":false,"TaskID":"task-42","UUID":"0f8fad5b-d9cb-469f-a165-70867728950e"}\n'
seed fuzz_record_parser https_record '{"DownloadUrl":"GET /v HTTP/1.1\\r\\nHost: h:443\\r\\n\\r\\n","FileSize":"9223372036854775807","Scheme":"https","SearchResult":false,"TaskID":"\xe9","UUID":"u"}\n'
seed fuzz_record_parser absolute_target '{"DownloadUrl":"GET http://other/v.mp4 HTTP/1.1\\r\\nHost: a\\r\\nHost: b\\r\\n\\r\\n","FileSize":-1,"SearchResult":false,"TaskID":"t\\u0000u","UUID":"u","Extra":[1,{"a":null}]}'
seed fuzz_record_parser not_quite '{"DownloadUrl":1,"FileSize":"12a","SearchResult":"false","TaskID":["t"],"UUID":{}} [[[[[[[[[[[[[['

# One socket's traffic (layout in socket_traffic_fuzz.cpp).
byte() { printf '\\x%02x' "$1"; }
# payload <printf format of the bytes> [repeat count]
payload() { printf '%s%s%s' "$(u16 "$(printf "$1" | wc -c)")" "$1" "$(byte "${2:-0}")"; }
connect_op() { printf '%s%s' "$(byte 0)" "$(byte "${1:-0}")"; }
wsaconnect_op() { printf '%s%s' "$(byte 1)" "$(byte "${1:-0}")"; }
# send_op <outcome> <bytes> [repeat]; recv_op <outcome> <bytes> [repeat] [buffer length]
send_op() { printf '%s%s%s%s' "$(byte 2)" "$(byte "$1")" "$(payload "$2" "${3:-0}")" "$(u16 0)"; }
recv_op() { printf '%s%s%s%s' "$(byte 3)" "$(byte "$1")" "$(payload "$2" "${3:-0}")" "$(u16 "${4:-0}")"; }
# wsasend_op <operation bits> <outcome> <bytes> <split>; wsarecv_op <operation bits> <outcome> <bytes> <first length>
wsasend_op() { printf '%s%s%s%s' "$(byte $((4 | $1)))" "$(byte "$2")" "$(payload "$3")" "$(u16 "$4")"; }
wsarecv_op() { printf '%s%s%s%s' "$(byte $((5 | $1)))" "$(byte "$2")" "$(payload "$3")" "$(u16 "$4")"; }
close_op() { printf '%s%s' "$(byte 6)" "$(byte "${1:-0}")"; }

request='GET /clip.mp4 HTTP/1.1\r\nHost: media.example\r\nAccept: */*\r\n\r\n'
body64='0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'
video='HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100\r\n\r\n'"$body64"'0123456789abcdef0123456789abcdef0123'
sniffed='HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n\x00\x00\x00\x18ftypisom'"$body64"
marker='Filter_Zub_Tags_Control: Yen_Vmmn\r\n'
cycle="$(connect_op)$(send_op 0 "$request")$(recv_op 0 "$video")$(close_op)"
seed fuzz_socket_traffic video_cycle "$cycle"
seed fuzz_socket_traffic reused_handle "$cycle$cycle$(recv_op 0 "$video")"
seed fuzz_socket_traffic split_cycle "$(send_op 0 'GE')$(send_op 0 'T /v HTTP/1.1\r\nHost: a\r\n')$(send_op 0 '\r\n')$(recv_op 0 '\r\nHTTP/1.1 200 OK\r\nContent-Ty')$(recv_op 0 'pe: video/webm\r\n\r\n0123456789012345678901234567890123456789')$(recv_op 0 '0123456789012345678901234567890123456789')"
seed fuzz_socket_traffic wsa_cycle "$(wsaconnect_op)$(wsasend_op 16 0 "$request" 20)$(wsarecv_op 16 0 "$sniffed" 30)$(wsarecv_op 0 0 "$sniffed" 0)"
seed fuzz_socket_traffic marked "$(send_op 0 "GET /a HTTP/1.1\r\nHost: b\r\n$marker$marker\r\n")$(recv_op 0 "$video")$(send_op 0 "$request")$(recv_op 0 "$video")"
seed fuzz_socket_traffic marked_partial "$(send_op 9 "GET /a HTTP/1.1\r\n$marker""Host: b\r\n\r\n")$(send_op 2 "GET /a HTTP/1.1\r\n$marker\r\n")"
seed fuzz_socket_traffic marker_read_not_removed "$(send_op 0 'GET /a HTTP/1.1\r\nFilter_Zub_Tags_Control: \vYen_Vmmn\r\n\r\n')$(send_op 0 'GET /b HTTP/1.1\r\nFilter_Zub_Tags_Control:Yen_Vmmn\r\n\r\n')"
seed fuzz_socket_traffic ad_host "$(send_op 0 'GET / HTTP/1.1\r\nHost: x.doubleclick.net\r\n\r\n')$(recv_op 0 "$video")"
seed fuzz_socket_traffic chunked "$(send_op 0 "$request")$(recv_op 0 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n\x00\x00\x00\x18ftypmp4 0123456789abcdefghij\r\n40\r\n')$(recv_op 0 "$body64"'\r\n0\r\n\r\n')"
seed fuzz_socket_traffic failures "$(connect_op 2)$(send_op 2 "$request")$(send_op 4 "$request")$(send_op 64 "$request")$(recv_op 3 "$video")$(wsarecv_op 0 3 "$video" 0)$(wsasend_op 0 2 "$request" 0)$(recv_op 0 '')$(close_op 4)"
seed fuzz_socket_traffic partial_sends "$(send_op 1 "$request")$(send_op 17 "$request")$(wsasend_op 32 1 "$request" 0)$(recv_op 25 "$video" 0 7)"
seed fuzz_socket_traffic not_http "$(send_op 0 '\x16\x03\x01\x02\x00' 200)$(recv_op 0 '\x16\x03\x03\x00\x7a\x02\x00\x00' 250)"
seed fuzz_socket_traffic long_request "$(send_op 0 'GET /long HTTP/1.1\r\n')$(send_op 0 'X-Filler: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n' 255)$(send_op 0 'X-More: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n' 255)"
seed fuzz_socket_traffic long_response "$(send_op 0 "$request")$(recv_op 0 'HTTP/1.1 200 OK\r\n')$(recv_op 0 'X-Filler: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n' 255)$(recv_op 0 'X-More: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n' 255)"
seed fuzz_socket_traffic keep_alive "$(send_op 0 "$request")$(recv_op 0 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 70\r\n')$(recv_op 0 'Content-Type: video/mp4\r\n\r\n'"$body64"'abcdef')"

# One HTTP/2 connection (layout in http2_connection_fuzz.cpp): a piece length, then steps.
# h2_frame <type> <flags> <stream> <printf format of the payload>
h2_frame() {
  local length
  length="$(printf "$4" | wc -c)"
  printf '%s%s%s%s%s%s' "$(byte $((length >> 16)))" "$(byte $((length >> 8 & 255)))" "$(byte $((length & 255)))" \
    "$(byte "$1")" "$(byte "$2")" "$(u32 "$3" | sed 's/\(\\x..\)\(\\x..\)\(\\x..\)\(\\x..\)/\4\3\2\1/')"
  printf '%s' "$4"
}
# h2_step <0: the client's, 1: the server's> <printf format of the bytes>
h2_step() { printf '%s%s%s' "$(byte "$1")" "$(u16 "$(printf "$2" | wc -c)")" "$2"; }

settings="$(h2_frame 4 0 0 '')"
ack="$(h2_frame 4 1 0 '')"
# HPACK by hand: :method GET, :scheme https, :authority (indexed name), :path (indexed name).
get_clip='\x82\x87\x41\x0dmedia.example\x04\x09/clip.mp4'
get_page='\x82\x87\xbe\x04\x0a/page.html'  # after get_clip: its :authority is in the table
first_get_page='\x82\x87\x41\x0dmedia.example\x04\x0a/page.html'
marker_field='\x00\x17filter_zub_tags_control\x08Yen_Vmmn'
video_reply='\x88\x5f\x09video/mp4\x5c\x03100'
page_reply='\x88\x5f\x09text/html'
body70='ftypisom0123456789abcdef0123456789abcdef0123456789abcdef0123456789'
opening="$(h2_step 1 "$settings$ack")"
seed fuzz_http2_connection video "\x07$(h2_step 0 "$settings$(h2_frame 1 5 1 "$get_clip")")$opening$(h2_step 0 "$ack")$(h2_step 1 "$(h2_frame 1 4 1 "$video_reply")$(h2_frame 0 1 1 "$body70")")"
seed fuzz_http2_connection interleaved_marker_cookies "\x05$(h2_step 0 "$settings$(h2_frame 1 5 1 "$get_clip$marker_field")$(h2_frame 1 5 3 "$get_page\x60\x03a=1\x40\x01x\x01y\x60\x03b=2")")$opening$(h2_step 1 "$(h2_frame 1 4 3 "$page_reply")$(h2_frame 1 4 1 "$video_reply")$(h2_frame 0 0 3 "0123456789abcdef0123456789")$(h2_frame 0 1 1 "$body70")$(h2_frame 0 1 3 "$body70")")"
seed fuzz_http2_connection continuation_padding "\x03$(h2_step 0 "$settings$(h2_frame 1 41 1 "\x02\x00\x00\x00\x00\x0f\x82\x87\x41PP")$(h2_frame 9 0 1 '\x0dmedia.exam')$(h2_frame 9 4 1 'ple\x04\x09/clip.mp4')")$opening$(h2_step 1 "$(h2_frame 1 8 1 "\x01\x88P")$(h2_frame 9 4 1 '\x5f\x09video/mp4')$(h2_frame 0 8 1 "\x05${body70}PPPPP")")"
seed fuzz_http2_connection push "\x0b$(h2_step 0 "$settings$(h2_frame 1 5 1 "$first_get_page")")$opening$(h2_step 1 "$(h2_frame 5 4 1 "\x00\x00\x00\x02$get_clip")$(h2_frame 1 4 2 "$video_reply")$(h2_frame 1 4 1 "$page_reply")$(h2_frame 0 1 2 "$body70")$(h2_frame 0 1 1 "$body70")")"
seed fuzz_http2_connection interim_reset "\x02$(h2_step 0 "$settings$(h2_frame 1 5 1 "$get_clip")$(h2_frame 1 5 3 "$get_page")")$opening$(h2_step 1 "$(h2_frame 1 4 1 '\x08\x03103\x5f\x09video/mp4')$(h2_frame 1 4 1 "$page_reply")$(h2_frame 1 4 3 "$video_reply")$(h2_frame 3 0 3 '\x00\x00\x00\x08')$(h2_frame 0 1 1 "$body70")$(h2_frame 0 1 3 "$body70")")$(h2_step 0 "$(h2_frame 3 0 1 '\x00\x00\x00\x08')")"
seed fuzz_http2_connection table_sizes "\x0d$(h2_step 0 "$(h2_frame 4 0 0 '\x00\x01\x00\x00\x00\x40')$(h2_frame 1 5 1 "$get_clip")")$(h2_step 1 "$(h2_frame 4 0 0 '\x00\x01\x00\x00\x20\x00')$ack")$(h2_step 0 "$ack$(h2_frame 4 0 0 '\x00\x01\x00\x00\x10\x00')")$(h2_step 1 "$(h2_frame 1 4 1 '\x3f\x21\x88\x5f\x09video/mp4')$ack$(h2_frame 0 1 1 "$body70")")"
seed fuzz_http2_connection malformed "\x01$(h2_step 0 "$settings$(h2_frame 1 5 1 "$get_clip")")$opening$(h2_step 1 "$(h2_frame 9 4 1 '\x88')$(h2_frame 0 0 0 'x')")"
seed fuzz_http2_connection unknown_frames "\x09$(h2_step 0 "$settings$(h2_frame 250 255 1 'extension')$(h2_frame 1 5 1 "$get_clip")$(h2_frame 6 0 0 '12345678')")$opening$(h2_step 1 "$(h2_frame 8 0 0 '\x00\x00\x10\x00')$(h2_frame 1 4 1 "$video_reply")$(h2_frame 7 0 0 '\x00\x00\x00\x01\x00\x00\x00\x00')$(h2_frame 0 1 1 "$body70")")"

# The TLS replacements (layout in tls_replacements_fuzz.cpp): call, outcome,
# shape (4 buffers, data second), then the plaintext.
# tls_call <call> <printf format of the plaintext> [outcome] [shape]
tls_call() { printf '%s%s%s%s%s' "$(byte "$1")" "$(byte "${3:-0}")" "$(byte "${4:-12}")" "$(u16 "$(printf "$2" | wc -c)")" "$2"; }
encrypt=0 decrypt=3 delete=7 other=8
https_video="$(tls_call $encrypt "$request")$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements video "$https_video$(tls_call $decrypt "$body64")"
seed fuzz_tls_replacements split "$(tls_call $encrypt 'GET /v HTTP/1.1\r\n')$(tls_call $encrypt 'Host: a\r\n')$(tls_call $encrypt '\r\n')$(tls_call $decrypt 'HTTP/1.1 200 OK\r\nContent-Ty')$(tls_call $decrypt 'pe: video/webm\r\n\r\n0123456789012345678901234567890123456789')$(tls_call $decrypt '0123456789012345678901234567890123456789')"
upload="$(long_text 200 u)"
seed fuzz_tls_replacements uploads "$https_video$(tls_call $encrypt "$upload")$(tls_call $encrypt "$upload")$(tls_call $encrypt "${upload}GE")$(tls_call $encrypt 'T /next.mp4 HTTP/1.1\r\nHost: a\r\n\r\n')$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements marked "$(tls_call $encrypt "GET /a HTTP/1.1\r\nHost: b\r\n$marker\r\n")$(tls_call $decrypt "$video")$(tls_call $encrypt "$request")$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements failures "$(tls_call $encrypt "$request" 7)$(tls_call $encrypt "$request" 0xe0)$(tls_call $encrypt "$request" 0x0c)$(tls_call $decrypt "$video" 4)$(tls_call $decrypt "$video" 5)$(tls_call $((decrypt | 0x50)) "$video")$(tls_call $((decrypt | 0x60)) "$video")$(tls_call $((decrypt | 0x70)) "$video")$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements shapes "$(tls_call $encrypt "$request" 0 0x41)$(tls_call $decrypt "$video" 0 0x8c)$(tls_call $decrypt "$video" 0 0x3a)$(tls_call $decrypt "$video" 0 0x05)$(tls_call $decrypt "$video" 0 0x41)"
seed fuzz_tls_replacements reused_handle "$(tls_call $encrypt "$request")$(tls_call $delete '')$(tls_call $decrypt "$video")$(tls_call $encrypt 'GET /second HTTP/1.1\r\nHost: b\r\n\r\n')$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements after_ad_host "$(tls_call $encrypt 'GET /ad HTTP/1.1\r\nHost: x.adnxs.com\r\n\r\n')$(tls_call $decrypt 'HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc')$(tls_call $encrypt "$request")$(tls_call $decrypt "$video")"
seed fuzz_tls_replacements two_contexts "$(tls_call $encrypt 'GET /one HTTP/1.1\r\nHo')$(tls_call $((encrypt | other)) "$request")$(tls_call $encrypt 'st: a\r\n\r\n')$(tls_call $((decrypt | other)) "$video")$(tls_call $decrypt "$video")"
h2_run="$(h2_frame 0 0 1 "$body70")$(h2_frame 0 0 1 "$body70$body70")$(h2_frame 0 0 1 "$body70")"
seed fuzz_tls_replacements http2 "$(tls_call $encrypt "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n$settings$(h2_frame 1 5 1 "$get_clip")")$(tls_call $decrypt "$settings$ack")$(tls_call $encrypt "$ack")$(tls_call $decrypt "$(h2_frame 1 4 1 "$video_reply")$(h2_frame 0 0 1 "$body70")")$(tls_call $decrypt "$h2_run")$(tls_call $decrypt "$h2_run$(h2_frame 0 0 1 "$body70")")$(tls_call $encrypt "$(h2_frame 1 5 3 "$get_page")")$(tls_call $decrypt "$h2_run$(h2_frame 1 4 3 "$page_reply")$(h2_frame 0 1 3 "$body70")")"
seed fuzz_tls_replacements http2_split_preface "$(tls_call $encrypt 'PRI * HT')$(tls_call $encrypt "TP/2.0\r\n\r\nSM\r\n\r\n$settings$(h2_frame 1 5 1 "$get_clip")")$(tls_call $decrypt "$settings$ack$(h2_frame 1 4 1 "$video_reply")")$(tls_call $decrypt "$(h2_frame 0 0 1 "$body70")")"

# Regression inputs, also part of the corpus.
for file in "$here"/regressions/*/*.hex; do
  [ -e "$file" ] || continue
  target="$(basename "$(dirname "$file")")"
  hex="$(grep -v '^#' "$file" | tr -d ' \t\r\n')"
  seed "$target" "regression-$(basename "$file" .hex)" "$(sed 's/\(..\)/\\x\1/g' <<<"$hex")"
done
