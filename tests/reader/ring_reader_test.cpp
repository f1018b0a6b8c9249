#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel/circular_buffer.h"
#include "channel/ring_layout.h"
#include "channel/share_memory.h"
#include "channel/threading.h"
#include "channel/video_channel.h"
#include "child_process.h"
#include "reader/tesmo_reader.h"

namespace {

namespace ring = zublib::ring;
using tesmo::RingReader;

// The DLL's writer and the reader on a ring of this run's own.
class RingReaderTest : public ::testing::Test {
 protected:
  RingReaderTest()
      : suffix("tesmo_reader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               UniqueTag()),
        writer(zublib::channel::kVideoCapacity, suffix.c_str()),
        reader(suffix) {}

  std::string suffix;
  zublib::CircularBuffer<tagShareMemData> writer;
  RingReader reader;
};

TEST_F(RingReaderTest, OpensTheRingByItsNames) {
  EXPECT_TRUE(reader.Usable());
  EXPECT_EQ(reader.BlockName(), ring::kBlockPrefix + suffix);
  RingReader product;
  EXPECT_EQ(product.BlockName(), std::string(ring::kBlockPrefix) + zublib::channel::kVideoSuffix);
}

TEST_F(RingReaderTest, TakesEveryWaitingTextInOrderAndFreesTheSlots) {
  std::vector<std::string> texts;
  EXPECT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Empty);
  EXPECT_TRUE(texts.empty());
  // Three rounds of a full ring: the slots the reader took are free again.
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t i = 0; i < zublib::channel::kVideoCapacity; ++i)
      ASSERT_EQ(writer.Write(("m" + std::to_string(round) + "." + std::to_string(i)).c_str()), zublib::WriteOutcome::Written);
    EXPECT_NE(writer.Write("dropped"), zublib::WriteOutcome::Written);
    texts.clear();
    ASSERT_EQ(reader.TakeTexts(texts, 5), RingReader::TakeResult::Taken);
    ASSERT_EQ(texts.size(), 5u);
    ASSERT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Taken);
    ASSERT_EQ(texts.size(), zublib::channel::kVideoCapacity);
    for (std::uint32_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(texts[i], "m" + std::to_string(round) + "." + std::to_string(i));
    EXPECT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Empty);
  }
}

TEST_F(RingReaderTest, WaitEndsOnTheWroteEvent) {
  EXPECT_FALSE(reader.Wait(0));
  ASSERT_EQ(writer.Write("a"), zublib::WriteOutcome::Written);
  EXPECT_TRUE(reader.Wait(0));
  EXPECT_FALSE(reader.Wait(0));  // auto-reset: one wake per set
  std::vector<tesmo::VideoRecord> records;
  EXPECT_EQ(reader.TakeRecords(records), RingReader::TakeResult::Taken);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "a");
  EXPECT_EQ(records[0].status, tesmo::RecordStatus::NotJson);
}

TEST_F(RingReaderTest, CorruptIndicesAreReportedAndNothingIsRead) {
  zublib::ShareMemory block((ring::kBlockPrefix + suffix).c_str(), 8);
  ASSERT_NE(block.Data(), nullptr);
  ASSERT_EQ(writer.Write("kept"), zublib::WriteOutcome::Written);
  for (std::uint32_t offset : {ring::kReadIndexOffset, ring::kWriteIndexOffset}) {
    std::uint32_t saved;
    unsigned char* index = static_cast<unsigned char*>(block.Data()) + offset;
    std::memcpy(&saved, index, 4);
    std::uint32_t bad = ring::SlotCountFor(zublib::channel::kVideoCapacity);
    std::memcpy(index, &bad, 4);
    std::vector<std::string> texts;
    EXPECT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Corrupt) << offset;
    EXPECT_TRUE(texts.empty());
    std::memcpy(index, &saved, 4);
  }
  std::vector<std::string> texts;
  EXPECT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Taken);
  EXPECT_EQ(texts, std::vector<std::string>{"kept"});
}

// A block of another's making, too small for the ring, is not used.
TEST(RingReaderBlockTest, TooSmallBlockIsUnusable) {
  std::string suffix = "tesmo_reader_small_" + UniqueTag();
  zublib::ShareMemory small((ring::kBlockPrefix + suffix).c_str(), 64);
  ASSERT_NE(small.Data(), nullptr);
  RingReader reader(suffix);
  EXPECT_FALSE(reader.Usable());
  std::uint32_t detail = 0;
  EXPECT_EQ(reader.State(detail), tesmo::RingState::TooSmall);
  EXPECT_EQ(detail, small.Size());
  EXPECT_EQ(tesmo::DescribeRingState(tesmo::RingState::TooSmall, detail),
            "the block is " + std::to_string(detail) + " bytes, smaller than the ring's 135180 (another program made it)");
  std::vector<std::string> texts;
  EXPECT_EQ(reader.TakeTexts(texts), RingReader::TakeResult::Corrupt);
}

TEST(RingReaderBlockTest, UsableRingSaysSo) {
  RingReader reader("tesmo_reader_usable_" + UniqueTag());
  std::uint32_t detail = 1;
  EXPECT_EQ(reader.State(detail), tesmo::RingState::Usable);
  EXPECT_EQ(detail, 0u);
  EXPECT_EQ(tesmo::DescribeRingState(tesmo::RingState::Usable, detail), "");
}

#ifdef _WIN32
// Another kind of object under the block's name: the system's answer is passed on.
TEST(RingReaderBlockTest, NameTakenByAnotherObjectSaysWhy) {
  std::string suffix = "tesmo_reader_taken_" + UniqueTag();
  Threading::AutoResetEvent squatter(false, (ring::kBlockPrefix + suffix).c_str());
  RingReader reader(suffix);
  std::uint32_t detail = 0;
  EXPECT_EQ(reader.State(detail), tesmo::RingState::NoBlock);
  EXPECT_EQ(detail, 6u);
}
#endif

}  // namespace
