// HPACK decoding of one direction: blocks that refer back to earlier ones
// come out whole however they are cut, a broken block breaks the decoder for
// good, and its memory stays within its budget whatever the encoder does.
#include "http2/header_block_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "frames.h"

namespace {

class CollectingSink final : public FieldSink {
 public:
  void Field(std::string_view name, std::string_view value) override { fields.emplace_back(name, value); }
  Fields fields;
};

// Decodes `block` in pieces cut at `points`; the fields, or a failure.
bool DecodeCut(HeaderBlockDecoder& decoder, const std::string& block, std::size_t p, std::size_t q, Fields& fields) {
  CollectingSink sink;
  const bool ok = decoder.Decode(block.substr(0, p), false, sink) && decoder.Decode(block.substr(p, q - p), false, sink) &&
                  decoder.Decode(block.substr(q), true, sink);
  fields = sink.fields;
  return ok;
}

TEST(HeaderBlockDecoder, BlocksReferringToTheTableDecodeAtEveryCut) {
  const std::vector<Fields> blocks = {
      GetFields("/first", "media.example", {{"cookie", "a=1"}, {"user-agent", "tesmo test"}}),
      GetFields("/second", "media.example", {{"cookie", "a=1"}, {"user-agent", "tesmo test"}}),
      GetFields("/third", "other.example", {{"x-long", std::string(300, 'z')}, {"cookie", "a=1"}}),
  };
  HpackEncoder encoder;
  std::vector<std::string> encoded;
  for (const Fields& fields : blocks) encoded.push_back(encoder.Block(fields));
  ASSERT_LT(encoded[1].size(), 20u);  // the second one refers back to the first
  for (std::size_t last = 0; last < blocks.size(); ++last) {
    const std::string& block = encoded[last];
    for (std::size_t p = 0; p <= block.size(); ++p)
      for (std::size_t q = p; q <= block.size(); q += 3) {
        HeaderBlockDecoder decoder;
        Fields fields;
        for (std::size_t i = 0; i < last; ++i) ASSERT_TRUE(DecodeCut(decoder, encoded[i], 0, 0, fields));
        ASSERT_TRUE(DecodeCut(decoder, block, p, q, fields)) << p << " " << q;
        ASSERT_EQ(fields, blocks[last]) << p << " " << q;
      }
  }
}

TEST(HeaderBlockDecoder, BrokenBlockBreaksTheDecoderForGood) {
  HpackEncoder encoder;
  const std::string good = encoder.Block(GetFields("/"));
  const std::string broken[] = {"\xFF\xFF\xFF\xFF\xFF\xFF\x7F", "\xC0", "\x40\x7F\xFF\xFF\xFF\x0F",
                                "\x88\x3F\xFF\xFF\xFF\x0F", "\x40\x03" "ab"};
  for (const std::string& block : broken) {
    SCOPED_TRACE(::testing::PrintToString(block));
    HeaderBlockDecoder decoder;
    CollectingSink sink;
    EXPECT_FALSE(decoder.Decode(block, true, sink));
    EXPECT_FALSE(decoder.Decode(good, true, sink));
    EXPECT_FALSE(decoder.AllowTableSize(4096));
    EXPECT_EQ(decoder.HeldBytes(), 0u);
  }
}

TEST(HeaderBlockDecoder, SmallerTableNeedsAnUpdateFirst) {
  HeaderBlockDecoder decoder;
  CollectingSink sink;
  ASSERT_TRUE(decoder.AllowTableSize(100));
  EXPECT_FALSE(decoder.Decode("\x88", true, sink));
  HeaderBlockDecoder updated;
  ASSERT_TRUE(updated.AllowTableSize(100));
  EXPECT_TRUE(updated.Decode(HpackTableSizeUpdate(100) + "\x88", true, sink));
  EXPECT_FALSE(updated.Decode(HpackTableSizeUpdate(101), true, sink));
  EXPECT_EQ(sink.fields, (Fields{{":status", "200"}}));
}

TEST(HeaderBlockDecoder, HeapStaysWithinTheBudget) {
  // The largest table allowed, packed with the smallest entries, then ever
  // longer Huffman-coded fields (whose buffers nghttp2 makes twice their
  // coded length): the decoder gives up before its heap passes the budget.
  HeaderBlockDecoder decoder;
  ASSERT_TRUE(decoder.AllowTableSize(HeaderBlockDecoder::kMaxTableSize));
  CollectingSink sink;
  std::string block = HpackTableSizeUpdate(HeaderBlockDecoder::kMaxTableSize);
  // Literal with incremental indexing, indexed name (:authority), empty value: 42 bytes of table each.
  for (int i = 0; i < 1600; ++i) block += std::string("\x41\x00", 2);
  ASSERT_TRUE(decoder.Decode(block, true, sink));
  const std::size_t tableHeld = decoder.HeldBytes();
  EXPECT_GT(tableHeld, HeaderBlockDecoder::kMaxTableSize);
  EXPECT_LE(tableHeld, HeaderBlockDecoder::kMemoryBudget);
  bool failed = false;
  // Five zero bytes are eight Huffman codes of '0'.
  for (std::uint32_t size : {5u * 1024, 5u * 4096, 65535u}) {
    const std::string coded(size, '\0');
    const std::string field = std::string(1, '\0') + HpackInteger(size, 7, 0x80) + coded + HpackInteger(size, 7, 0x80) + coded;
    for (std::size_t at = 0; at < field.size() && !failed; at += 1000) {
      failed = !decoder.Decode(field.substr(at, 1000), false, sink);
      EXPECT_LE(decoder.HeldBytes(), HeaderBlockDecoder::kMemoryBudget);
    }
    if (failed) break;
    ASSERT_TRUE(decoder.Decode("", true, sink));
    EXPECT_EQ(sink.fields.back(), (std::pair<std::string, std::string>(std::string(size * 8 / 5, '0'), std::string(size * 8 / 5, '0'))));
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(decoder.HeldBytes(), 0u);
}

}  // namespace
