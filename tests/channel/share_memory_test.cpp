#include "channel/share_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "channel/threading.h"
#include "child_process.h"

namespace {

std::string Name(const char* what) { return std::string("tesmo_test_block_") + what + "_" + UniqueTag(); }

bool AllZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

TEST(ShareMemoryTest, FreshBlockIsZeroAndReportedInWholePages) {
  zublib::ShareMemory block(Name("fresh").c_str(), 135180);
  ASSERT_NE(block.Data(), nullptr);
  EXPECT_EQ(block.Size(), 139264u);
  EXPECT_TRUE(AllZero(block.Data(), block.Size()));
}

TEST(ShareMemoryTest, ExistingBlockIsOpenedWithItsOwnSize) {
  std::string name = Name("existing");
  zublib::ShareMemory creator(name.c_str(), 135180);
  ASSERT_NE(creator.Data(), nullptr);
  static_cast<char*>(creator.Data())[135179] = 'x';
  zublib::ShareMemory opener(name.c_str(), 8);
  ASSERT_NE(opener.Data(), nullptr);
  EXPECT_NE(opener.Data(), creator.Data());
  EXPECT_EQ(opener.Size(), 139264u);
  EXPECT_EQ(static_cast<char*>(opener.Data())[135179], 'x');
}

TEST(ShareMemoryTest, BlockEndsWithItsLastHolder) {
  std::string name = Name("lifetime");
  {
    zublib::ShareMemory block(name.c_str(), 4096);
    ASSERT_NE(block.Data(), nullptr);
    static_cast<char*>(block.Data())[0] = 'x';
  }
  zublib::ShareMemory again(name.c_str(), 4096);
  ASSERT_NE(again.Data(), nullptr);
  EXPECT_TRUE(AllZero(again.Data(), 4096));
}

TEST(ShareMemoryTest, EmptyNameMapsNothing) {
  zublib::ShareMemory block("", 4096);
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_FALSE(block.Open());
}

TEST(ShareMemoryTest, DefaultsGiveTheDefaultBlockOfOnePage) {
  zublib::ShareMemory block(nullptr, 0);
  ASSERT_NE(block.Data(), nullptr);
  EXPECT_EQ(block.Size(), 4096u);
}

TEST(ShareMemoryTest, RefusedCreationIsRecorded) {
#ifdef _WIN32
  // The name belongs to a mutex: the system refuses a mapping of it.
  std::string name = Name("refused");
  Threading::Mutex holder(name.c_str());
#else
  // Longer than a POSIX shared-memory name may be.
  std::string name(300, 'n');
#endif
  zublib::ShareMemory block(name.c_str(), 4096);
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.LastErrorText(), "create file mapping error");
  EXPECT_NE(block.LastErrorCode(), 0u);
}

}  // namespace
