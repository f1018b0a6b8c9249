#pragma once
// One direction's HPACK decoding for the connection's life, by nghttp2's
// inflater: its dynamic table carries over from block to block, so every
// block of the direction must pass through here, in order, from the start.
// Its memory comes from a budget of its own: a peer that makes it need more
// gets a decoding error, never more memory.
#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

class FieldSink {
 public:
  // One decoded field; the bytes live only during the call.
  virtual void Field(std::string_view name, std::string_view value) = 0;

 protected:
  ~FieldSink() = default;
};

class HeaderBlockDecoder {
 public:
  // The largest dynamic table a peer's setting may allow the encoder: 16
  // times the protocol's default, and as much as browsers offer. A peer
  // whose encoder takes more is not followed.
  static constexpr std::uint32_t kMaxTableSize = 64 * 1024;
  // The decoder's heap at most: a full table of the largest size in
  // nghttp2's own form (entries, their buffers) and a long field being
  // decoded fit with room to spare; only a peer that packs the table with
  // the smallest entries and sends fields of many kilobytes runs out.
  static constexpr std::size_t kMemoryBudget = 256 * 1024;

  // Throws std::bad_alloc when the inflater cannot be made.
  HeaderBlockDecoder();
  ~HeaderBlockDecoder();
  HeaderBlockDecoder(const HeaderBlockDecoder&) = delete;
  HeaderBlockDecoder& operator=(const HeaderBlockDecoder&) = delete;

  // Decodes the next bytes of the current header block, `last` when they are
  // its end, handing each field to `sink` as soon as it is whole. False on a
  // decoding error or when the budget runs out: the decoder is then broken
  // for good, since the table it shares with the encoder is lost.
  bool Decode(std::string_view bytes, bool last, FieldSink& sink);
  // The encoder may use a table of `settingValue` bytes from the next block
  // on (its peer's SETTINGS_HEADER_TABLE_SIZE, once acknowledged), at most
  // kMaxTableSize. Only between blocks; false when the decoder is broken.
  bool AllowTableSize(std::uint32_t settingValue);
  // Heap bytes the decoder holds now.
  std::size_t HeldBytes() const { return heldBytes; }

 private:
  void Break();

  std::size_t heldBytes = 0;  // counted by the allocator below
  // nghttp2 keeps a pointer to it for the inflater's life.
  nghttp2_mem memory;
  nghttp2_hd_inflater* inflater = nullptr;  // null once broken
};
