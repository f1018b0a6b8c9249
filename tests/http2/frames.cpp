#include "frames.h"

#include <nghttp2/nghttp2.h>

#include <stdexcept>

#include "http2/client_preface.h"

std::string Join(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) joined += part;
  return joined;
}

std::string RawFrame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  std::string frame = {static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length),
                       static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
                       static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return frame + payload;
}

std::string FrameBytes(FrameType type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
  return RawFrame(static_cast<std::uint8_t>(type), flags, stream, payload);
}

std::string SettingsFrame(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries) {
  std::string payload;
  for (const auto& [id, value] : entries)
    payload += {static_cast<char>(id >> 8),     static_cast<char>(id),         static_cast<char>(value >> 24),
                static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
  return FrameBytes(FrameType::Settings, 0, 0, payload);
}

std::string SettingsAck() { return FrameBytes(FrameType::Settings, kAck, 0, ""); }

std::string DataFrame(std::uint32_t stream, const std::string& bytes, bool endStream) {
  return FrameBytes(FrameType::Data, endStream ? kEndStream : 0, stream, bytes);
}

std::string PaddedDataFrame(std::uint32_t stream, const std::string& bytes, std::uint8_t padding, bool endStream) {
  return FrameBytes(FrameType::Data, static_cast<std::uint8_t>(kPadded | (endStream ? kEndStream : 0)), stream,
                    std::string(1, static_cast<char>(padding)) + bytes + std::string(padding, '\0'));
}

std::string HeadersFrame(std::uint32_t stream, const std::string& block, bool endStream, bool endHeaders) {
  return FrameBytes(FrameType::Headers,
                    static_cast<std::uint8_t>((endStream ? kEndStream : 0) | (endHeaders ? kEndHeaders : 0)), stream,
                    block);
}

std::string ContinuationFrame(std::uint32_t stream, const std::string& fragment, bool endHeaders) {
  return FrameBytes(FrameType::Continuation, endHeaders ? kEndHeaders : 0, stream, fragment);
}

std::string RstStreamFrame(std::uint32_t stream) {
  return FrameBytes(FrameType::RstStream, 0, stream, std::string("\0\0\0\x08", 4));
}

std::string ClientStart(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& settings) {
  return std::string(kClientPreface) + SettingsFrame(settings);
}

std::string HpackInteger(std::uint32_t value, int prefixBits, std::uint8_t first) {
  const std::uint32_t limit = (1u << prefixBits) - 1;
  if (value < limit) return std::string(1, static_cast<char>(first | value));
  std::string bytes(1, static_cast<char>(first | limit));
  for (value -= limit; value >= 128; value >>= 7) bytes += static_cast<char>(0x80 | (value & 0x7F));
  return bytes + static_cast<char>(value);
}

std::string HpackLiteral(const std::string& name, const std::string& value) {
  return std::string(1, '\0') + HpackInteger(static_cast<std::uint32_t>(name.size()), 7, 0) + name +
         HpackInteger(static_cast<std::uint32_t>(value.size()), 7, 0) + value;
}

std::string HpackTableSizeUpdate(std::uint32_t size) { return HpackInteger(size, 5, 0x20); }

HpackEncoder::HpackEncoder(std::size_t tableSize) {
  if (nghttp2_hd_deflate_new(&deflater, tableSize) != 0) throw std::runtime_error("nghttp2_hd_deflate_new");
}

HpackEncoder::~HpackEncoder() { nghttp2_hd_deflate_del(deflater); }

std::string HpackEncoder::Block(const Fields& fields) {
  std::vector<nghttp2_nv> list;
  for (const auto& [name, value] : fields)
    list.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    NGHTTP2_NV_FLAG_NONE});
  std::string block(nghttp2_hd_deflate_bound(deflater, list.data(), list.size()), '\0');
  const auto size = nghttp2_hd_deflate_hd(deflater, reinterpret_cast<std::uint8_t*>(&block[0]), block.size(),
                                          list.data(), list.size());
  if (size < 0) throw std::runtime_error("nghttp2_hd_deflate_hd");
  block.resize(static_cast<std::size_t>(size));
  return block;
}

void HpackEncoder::ChangeTableSize(std::size_t size) {
  if (nghttp2_hd_deflate_change_table_size(deflater, size) != 0)
    throw std::runtime_error("nghttp2_hd_deflate_change_table_size");
}

Fields GetFields(const std::string& path, const std::string& authority, const Fields& extra) {
  Fields fields = {{":method", "GET"}, {":scheme", "https"}, {":authority", authority}, {":path", path}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

Fields StatusFields(int status, const Fields& extra) {
  Fields fields = {{":status", std::to_string(status)}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}
