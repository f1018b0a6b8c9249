#pragma once
// Bytes such as a browser sends once its request is out, holding no "GET ":
// a search for one runs to the end of every send.
#include <cstddef>
#include <cstdint>
#include <string>

enum class SendKind {
  Random,
  TlsLike,  // random, a TLS application-data record header every 16 KiB
  Text,     // HTML and JSON with plenty of 'G', 'E', blanks and "GET" not followed by one
  Base64,
};

constexpr SendKind AllSendKinds[] = {SendKind::Random, SendKind::TlsLike, SendKind::Text, SendKind::Base64};

const char* SendKindName(SendKind kind);
// `size` bytes of the kind, the same for the same seed.
std::string SendBytes(SendKind kind, std::size_t size, std::uint32_t seed);
