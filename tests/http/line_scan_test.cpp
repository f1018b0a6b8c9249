#include "http/line_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "three_pages.h"

namespace {

// What std::string_view's searches find of the line that starts at `from`.
LineScan Reference(std::string_view text, std::size_t from) {
  const std::size_t found = text.find_first_of("\r\n", from);
  LineScan scan{found == std::string_view::npos ? text.size() : found};
  const std::string_view line = text.substr(0, scan.lineBreak);
  scan.firstColon = line.find(':', from);
  scan.moreColons = scan.firstColon != std::string_view::npos && line.find(':', scan.firstColon + 1) != std::string_view::npos;
  return scan;
}

// A cursor walked over bytes[0, count) line by line, from `first` on and
// each line from just past its break, gives the reference's every answer.
void ExpectWalkAgrees(const char* bytes, std::size_t count, const std::string& what, std::size_t first = 0) {
  LineCursor cursor(bytes, count);
  for (std::size_t from = first; from <= count;) {
    const LineScan expected = Reference(std::string_view(bytes, count), from);
    const LineScan scan = cursor.Next(from);
    ASSERT_EQ(scan.lineBreak, expected.lineBreak) << what << ", count " << count << ", from " << from;
    ASSERT_EQ(scan.firstColon, expected.firstColon) << what << ", count " << count << ", from " << from;
    ASSERT_EQ(scan.moreColons, expected.moreColons) << what << ", count " << count << ", from " << from;
    from = scan.lineBreak + 1;
  }
}

// Breaks and colons at every offset of every length up to 140 (more than two
// windows), from every alignment step, over backgrounds near those in value.
TEST(LineCursor, BreaksAndColonsAtEveryOffsetLengthAndAlignment) {
  const char backgrounds[] = {'x', '\x0c', '\x8d', '\xba', '\0'};
  std::vector<char> buffer(16 + 140);
  for (char background : backgrounds) {
    for (std::size_t alignment = 0; alignment < 16; alignment += 5) {
      char* bytes = buffer.data() + alignment;
      for (std::size_t count = 0; count <= 140; ++count) {
        std::memset(bytes, background, count);
        ExpectWalkAgrees(bytes, count, "background only");
        for (std::size_t at = 0; at < count; ++at) {
          for (char mark : {'\r', '\n', ':'}) {
            bytes[at] = mark;
            ExpectWalkAgrees(bytes, count, std::string("one at ") + std::to_string(at));
            for (std::size_t other : {at + 1, at + 63, at + 64, at + 65}) {
              if (other >= count) continue;
              for (char second : {'\n', ':'}) {
                bytes[other] = second;
                ExpectWalkAgrees(bytes, count, "at " + std::to_string(at) + " and " + std::to_string(other));
                bytes[other] = background;
              }
            }
            bytes[at] = background;
          }
        }
      }
    }
  }
}

// Header-like text: lines of any length, breaks and colons rare or dense, and
// walks that start inside it.
TEST(LineCursor, AgreesOnRandomText) {
  std::mt19937 random(20261225);
  const std::string marks = "::\r\n";
  std::vector<char> bytes(2048 + 16);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t count = random() % (round < 15000 ? 200 : 2048);
    const std::size_t alignment = random() % 16;
    const unsigned rareness = round % 2 == 0 ? 40 : 4;
    for (std::size_t i = 0; i < count; ++i)
      bytes[alignment + i] = random() % rareness == 0 ? marks[random() % marks.size()] : 'v';
    ExpectWalkAgrees(bytes.data() + alignment, count, "round " + std::to_string(round),
                     count == 0 ? 0 : random() % count);
  }
}

TEST(LineCursor, ReadsNothingPastTheCount) {
  ThreePages pages(ThreePages::NoAccess);
  for (std::size_t count = 0; count <= 200; ++count) {
    char* bytes = pages.base + pages.page - count;
    std::memset(bytes, 'v', count);
    ExpectWalkAgrees(bytes, count, "no break");
    if (count > 0) {
      bytes[count - 1] = ':';
      ExpectWalkAgrees(bytes, count, "a colon at the page end");
      bytes[count - 1] = '\n';
      ExpectWalkAgrees(bytes, count, "a break at the page end");
    }
  }
}

}  // namespace
