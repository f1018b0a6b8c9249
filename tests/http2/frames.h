#pragma once
// HTTP/2 frames and HPACK header blocks for the tests, built the way a peer
// would send them: frames by hand, header blocks by nghttp2's own encoder
// (one per direction, its dynamic table kept across blocks) or by hand for
// shapes an encoder never makes.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "http2/frame_reader.h"

struct nghttp2_hd_deflater;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The parts one after another, made in the order written (the operands of
// `+` may be evaluated in any order, and each block changes its encoder).
std::string Join(std::initializer_list<std::string> parts);

std::string FrameBytes(FrameType type, std::uint8_t flags, std::uint32_t stream, const std::string& payload);
// A frame of a type with no name here.
std::string RawFrame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload);
std::string SettingsFrame(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries = {});
std::string SettingsAck();
std::string DataFrame(std::uint32_t stream, const std::string& bytes, bool endStream = false);
// DATA with PADDED: a pad-length byte, the bytes, `padding` zero bytes.
std::string PaddedDataFrame(std::uint32_t stream, const std::string& bytes, std::uint8_t padding,
                            bool endStream = false);
std::string HeadersFrame(std::uint32_t stream, const std::string& block, bool endStream = false,
                         bool endHeaders = true);
std::string ContinuationFrame(std::uint32_t stream, const std::string& fragment, bool endHeaders);
std::string RstStreamFrame(std::uint32_t stream);

// The client's preface and its opening SETTINGS.
std::string ClientStart(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& settings = {});

// HPACK integer with an `prefixBits`-bit prefix, its first byte or-ed with `first`.
std::string HpackInteger(std::uint32_t value, int prefixBits, std::uint8_t first);
// A literal field without indexing, new name, no Huffman coding.
std::string HpackLiteral(const std::string& name, const std::string& value);
// A dynamic table size update.
std::string HpackTableSizeUpdate(std::uint32_t size);

class HpackEncoder {
 public:
  explicit HpackEncoder(std::size_t tableSize = 4096);
  ~HpackEncoder();
  HpackEncoder(const HpackEncoder&) = delete;
  HpackEncoder& operator=(const HpackEncoder&) = delete;

  std::string Block(const Fields& fields);
  // The next block starts with a table size update to `size`.
  void ChangeTableSize(std::size_t size);

 private:
  nghttp2_hd_deflater* deflater = nullptr;
};

// The fields of a GET request for `path` on `authority`, then `extra`.
Fields GetFields(const std::string& path, const std::string& authority = "media.example", const Fields& extra = {});
// A response's fields: :status, then `extra`.
Fields StatusFields(int status, const Fields& extra = {});
