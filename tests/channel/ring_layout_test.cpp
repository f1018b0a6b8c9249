#include "channel/ring_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zublib::ring::BlockSizeFor;
using zublib::ring::RingView;

constexpr std::uint32_t kSlots = 33;

class RingViewTest : public ::testing::Test {
 protected:
  RingViewTest() : block(BlockSizeFor(kSlots)), view(block.data(), static_cast<std::uint32_t>(block.size()), kSlots) {}

  void SetIndices(std::uint32_t r, std::uint32_t w) {
    std::memcpy(&block[0], &r, 4);
    std::memcpy(&block[4], &w, 4);
  }
  std::string SlotText(std::uint32_t i) const { return reinterpret_cast<const char*>(&block[12 + 4096 * i]); }
  RingView::AppendResult Append(const std::string& text) { return view.Append(text.c_str(), text.size()); }

  std::vector<unsigned char> block;
  RingView view;
};

TEST_F(RingViewTest, FirstAppendFillsSlotZeroAndPublishesLittleEndianIndex) {
  ASSERT_EQ(Append("hello"), RingView::AppendResult::Appended);
  EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 12),
            (std::vector<unsigned char>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::memcmp(&block[12], "hello", 6), 0);
  EXPECT_EQ(block[12 + 4096], 0);
}

TEST_F(RingViewTest, ThirtyThirdAppendIntoIdleRingIsDroppedAndChangesNothing) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(Append("m" + std::to_string(i)), RingView::AppendResult::Appended) << i;
  EXPECT_EQ(view.WriteIndex(), 32u);
  std::vector<unsigned char> before = block;
  EXPECT_EQ(Append("one too many"), RingView::AppendResult::Full);
  EXPECT_EQ(block, before);
}

TEST_F(RingViewTest, WriteIndexWrapsFromLastSlotToZero) {
  SetIndices(5, 32);
  ASSERT_EQ(Append("last"), RingView::AppendResult::Appended);
  EXPECT_EQ(view.WriteIndex(), 0u);
  EXPECT_EQ(SlotText(32), "last");
}

TEST_F(RingViewTest, ReaderJustAheadOfWriterMeansFull) {
  SetIndices(5, 4);
  EXPECT_EQ(Append("x"), RingView::AppendResult::Full);
  EXPECT_EQ(view.WriteIndex(), 4u);
}

TEST_F(RingViewTest, LongestTextFillsSlotToItsLastByte) {
  block[12 + 4096] = 0xAB;  // first byte of slot 1 must survive
  std::string text(4095, 'v');
  ASSERT_EQ(Append(text), RingView::AppendResult::Appended);
  EXPECT_EQ(block[12 + 4094], 'v');
  EXPECT_EQ(block[12 + 4095], 0);
  EXPECT_EQ(block[12 + 4096], 0xAB);
}

TEST_F(RingViewTest, RefusesWithoutTouchingTheBlock) {
  std::vector<unsigned char> before = block;
  EXPECT_EQ(Append(std::string(4096, 'v')), RingView::AppendResult::Refused);
  EXPECT_EQ(view.Append(nullptr, 0), RingView::AppendResult::Refused);
  EXPECT_EQ(block, before);
}

TEST_F(RingViewTest, IndicesOutOfRangeAreRefusedByBothSides) {
  const std::uint32_t cases[][2] = {{0, 33}, {33, 0}, {0xFFFFFFFF, 1}, {2, 0x80000000}};
  for (const auto& c : cases) {
    SetIndices(c[0], c[1]);
    std::vector<unsigned char> before = block;
    EXPECT_EQ(Append("x"), RingView::AppendResult::Refused) << c[0] << " " << c[1];
    std::string text;
    EXPECT_EQ(view.Take(text), RingView::TakeResult::Corrupt);
    EXPECT_EQ(block, before);
  }
}

TEST(RingViewBlockTest, BlockMissingOrTooSmallIsRefused) {
  std::vector<unsigned char> small(BlockSizeFor(kSlots) - 1);
  RingView tooSmall(small.data(), static_cast<std::uint32_t>(small.size()), kSlots);
  EXPECT_EQ(tooSmall.Append("x", 1), RingView::AppendResult::Refused);
  EXPECT_EQ(small, std::vector<unsigned char>(small.size()));
  RingView missing(nullptr, BlockSizeFor(kSlots), kSlots);
  std::string text;
  EXPECT_EQ(missing.Append("x", 1), RingView::AppendResult::Refused);
  EXPECT_EQ(missing.Take(text), RingView::TakeResult::Corrupt);
}

TEST_F(RingViewTest, ReaderTakesOldestFirstAndFreesTheSlot) {
  for (const char* text : {"a", "bb", "ccc"}) ASSERT_EQ(Append(text), RingView::AppendResult::Appended);
  std::string text;
  for (const char* expected : {"a", "bb", "ccc"}) {
    ASSERT_EQ(view.Take(text), RingView::TakeResult::Taken);
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(view.Take(text), RingView::TakeResult::Empty);
  EXPECT_EQ(view.ReadIndex(), 3u);
}

TEST_F(RingViewTest, ShorterMessageLeavesOldTailThatReaderIgnores) {
  SetIndices(0, 0);
  ASSERT_EQ(Append("a long first message"), RingView::AppendResult::Appended);
  std::string text;
  ASSERT_EQ(view.Take(text), RingView::TakeResult::Taken);
  SetIndices(0, 0);
  ASSERT_EQ(Append("short"), RingView::AppendResult::Appended);
  EXPECT_EQ(std::memcmp(&block[12], "short\0 first message", 21), 0);
  ASSERT_EQ(view.Take(text), RingView::TakeResult::Taken);
  EXPECT_EQ(text, "short");
}

TEST_F(RingViewTest, ReaderBoundsASlotWithoutNul) {
  std::memset(&block[12], 'z', 4096);
  SetIndices(0, 1);
  std::string text;
  ASSERT_EQ(view.Take(text), RingView::TakeResult::Taken);
  EXPECT_EQ(text, std::string(4096, 'z'));
}

}  // namespace
