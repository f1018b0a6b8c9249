#include "platform/readable_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

#include "three_pages.h"

namespace {

TEST(ReadableMemory, EveryPageOfTheRangeMustBeReadable) {
  for (auto middle : {ThreePages::NoAccess, ThreePages::Guard, ThreePages::Unmapped}) {
    SCOPED_TRACE(middle);
    ThreePages pages(middle);
    const std::size_t page = pages.page;
    EXPECT_TRUE(platform::IsReadable(pages.base, page));
    EXPECT_TRUE(platform::IsReadable(pages.base + 2 * page, page));
    EXPECT_FALSE(platform::IsReadable(pages.base + page, 1));
    // A range that only runs into the page, from 16 bytes before its start.
    EXPECT_FALSE(platform::IsReadable(pages.base + page - 16, 65536));
    EXPECT_FALSE(platform::IsReadable(pages.base + page - 16, 17));
    EXPECT_TRUE(platform::IsReadable(pages.base + page - 16, 16));
    EXPECT_FALSE(platform::IsReadable(pages.base, 3 * page));
  }
#ifdef _WIN32
  // The check leaves a guard page a guard page.
  ThreePages guarded(ThreePages::Guard);
  platform::IsReadable(guarded.base + guarded.page, 1);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(guarded.base + guarded.page, &info, sizeof info);
  EXPECT_NE(info.Protect & PAGE_GUARD, 0u);
#endif
}

TEST(ReadableMemory, ReadableRangesEmptyOnesAndWrapAround) {
  ThreePages pages(ThreePages::Readable);
  EXPECT_TRUE(platform::IsReadable(pages.base, 3 * pages.page));
  EXPECT_TRUE(platform::IsReadable(pages.base + 5, 3 * pages.page - 5));
  EXPECT_TRUE(platform::IsReadable(nullptr, 0));
  EXPECT_FALSE(platform::IsReadable(nullptr, 1));
  EXPECT_FALSE(platform::IsReadable(pages.base, SIZE_MAX));
  static const char text[] = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_TRUE(platform::IsReadable(text, sizeof text));
}

// One call's checks: what an earlier one found readable answers alike, and
// a range reaching past it into a page that is not is still refused.
TEST(ReadableMemory, OneCallsChecksAnswerAsEachAlone) {
  for (auto middle : {ThreePages::NoAccess, ThreePages::Guard, ThreePages::Unmapped}) {
    SCOPED_TRACE(middle);
    ThreePages pages(middle);
    platform::ReadableRanges readable;
    EXPECT_TRUE(readable.Readable(pages.base + 8, 16));
    EXPECT_TRUE(readable.Readable(pages.base, pages.page));
    EXPECT_FALSE(readable.Readable(pages.base + pages.page - 16, 17));
    EXPECT_FALSE(readable.Readable(pages.base, 3 * pages.page));
    EXPECT_TRUE(readable.Readable(pages.base + 2 * pages.page, pages.page));
    EXPECT_FALSE(readable.Readable(pages.base + pages.page, 1));
    EXPECT_TRUE(readable.Readable(pages.base + pages.page - 1, 1));
  }
}

}  // namespace
