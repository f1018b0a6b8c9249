#include "http/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "three_pages.h"

namespace {

struct Search {
  const char* name;
  std::size_t (*find)(const char*, std::size_t);
  const char* breaks;  // what std::string_view::find_first_of takes for it
};

const Search searches[] = {
    {"FindLineBreak", FindLineBreak, "\r\n"},
    {"FindLineBreakPortable", FindLineBreakPortable, "\r\n"},
#ifdef TESMO_SSE2_LINE_SCAN
    {"FindLineBreakSse2", FindLineBreakSse2, "\r\n"},
#endif
};

// Every way gives what std::string_view::find_first_of gives for bytes[0, count);
// the search that notes colons, started `lead` readable bytes in, notes every
// colon before that break and no other.
void ExpectAllAgree(const char* bytes, std::size_t count, const std::string& what, std::size_t lead = 0) {
  const std::string_view text(bytes, count);
  for (const Search& search : searches) {
    const std::size_t found = text.find_first_of(search.breaks);
    const std::size_t expected = found == std::string_view::npos ? count : found;
    ASSERT_EQ(search.find(bytes, count), expected) << search.name << ", " << what << ", count " << count;
  }
  const std::size_t lineBreak = std::min(count, text.find_first_of("\r\n"));
  std::vector<std::size_t> expectedColons, colons;
  for (std::size_t at = text.find(':'); at < lineBreak; at = text.find(':', at + 1)) expectedColons.push_back(lead + at);
  const std::size_t noted = FindLineBreakNotingColons(bytes - lead, lead, lead + count,
                                                      [&](std::size_t colon) { colons.push_back(colon); });
  ASSERT_EQ(noted, lead + lineBreak) << "noting colons, " << what << ", count " << count << ", lead " << lead;
  ASSERT_EQ(colons, expectedColons) << what << ", count " << count << ", lead " << lead;
}

// A CR, an LF or a colon at every offset of every length up to 48, alone and
// with a second one after it, from several alignments, over backgrounds near
// them in value.
TEST(LineScan, MarksAtEveryOffsetLengthAndAlignment) {
  const char backgrounds[] = {'x', '\x0c', '\x8d', '\xba', '\0'};
  std::vector<char> buffer(16 + 48);
  for (char background : backgrounds) {
    for (std::size_t alignment = 0; alignment < 16; alignment += 5) {
      char* bytes = buffer.data() + alignment;
      for (std::size_t count = 0; count <= 48; ++count) {
        std::memset(bytes, background, count);
        ExpectAllAgree(bytes, count, "background only");
        for (std::size_t at = 0; at < count; ++at) {
          for (char mark : {'\r', '\n', ':'}) {
            bytes[at] = mark;
            ExpectAllAgree(bytes, count, std::string("one at ") + std::to_string(at), alignment);
            for (std::size_t other = at + 1; other < count; ++other) {
              for (char second : {'\r', '\n', ':'}) {
                bytes[other] = second;
                ExpectAllAgree(bytes, count, "at " + std::to_string(at) + " and " + std::to_string(other), alignment);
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

// Header-like text: lines of any length, breaks rare or dense.
TEST(LineScan, AgreesOnRandomText) {
  std::mt19937 random(20261225);
  const std::string marks = "::\r\n";
  std::vector<char> bytes(2048 + 16);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t count = random() % (round < 15000 ? 200 : 2048);
    const std::size_t alignment = random() % 16;
    const unsigned rareness = round % 2 == 0 ? 60 : 4;
    for (std::size_t i = 0; i < count; ++i)
      bytes[alignment + i] = random() % rareness == 0 ? marks[random() % marks.size()] : 'v';
    ExpectAllAgree(bytes.data() + alignment, count, "round " + std::to_string(round), alignment);
  }
}

TEST(LineScan, ReadsNothingPastTheCount) {
  ThreePages pages(ThreePages::NoAccess);
  for (std::size_t count = 0; count <= 100; ++count) {
    char* bytes = pages.base + pages.page - count;
    std::memset(bytes, 'v', count);
    ExpectAllAgree(bytes, count, "no mark");
    if (count > 0) {
      for (char mark : {':', '\n', '\r'}) {
        bytes[count - 1] = mark;
        ExpectAllAgree(bytes, count, "a mark at the page end");
      }
    }
  }
}

}  // namespace
