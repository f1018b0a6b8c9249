#include "http/response_header_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "header_lookup.h"
#include "header_reference.h"
#include "http/header_text.h"

namespace {

// The streamed answers against the whole-text ones (a regular-expression search and a
// substring search), with the text handed over in two pieces cut at every point (at some
// hundred points of a long text).
void ExpectAsWholeText(const std::string& text) {
  const std::int64_t length = GetContentLength(text);
  const bool marker = ReferenceVideoMarker(text);
  const std::size_t step = text.size() <= 2000 ? 1 : text.size() / 97;
  for (std::size_t cut = 0; cut <= text.size(); cut += step) {
    ResponseHeaderText streamed;
    streamed.Add(std::string_view(text).substr(0, cut));
    streamed.Add(std::string_view(text).substr(cut));
    ASSERT_EQ(streamed.ContentLength(), length) << "cut at " << cut;
    ASSERT_EQ(streamed.HasVideoMarker(), marker) << "cut at " << cut;
    ASSERT_EQ(streamed.Size(), text.size());
  }
}

TEST(ResponseHeaderText, StartsEmpty) {
  ResponseHeaderText text;
  EXPECT_EQ(text.Size(), 0u);
  EXPECT_FALSE(text.HasVideoMarker());
  EXPECT_EQ(text.ContentLength(), -1);
  text.Add("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: video/mp4\r\n\r\n");
  text.Clear();
  EXPECT_EQ(text.Size(), 0u);
  EXPECT_FALSE(text.HasVideoMarker());
  EXPECT_EQ(text.ContentLength(), -1);
}

TEST(ResponseHeaderText, ContentLengthAsTheFirstMatchingLineReadsIt) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t length;
  } cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", 1048576},
      {"no blank", "X\r\nContent-Length:42\r\n", 42},
      {"blanks, tabs and vertical tabs around", "X\r\nContent-Length:  \t 42 \v\t\r\n", 42},
      {"leading zeros", "X\r\nContent-Length: 00042\r\n", 42},
      {"only zeros", "X\r\nContent-Length: " + std::string(500, '0') + "\r\n", 0},
      {"largest int64", "X\r\nContent-Length: 9223372036854775807\r\n", INT64_MAX},
      {"one more saturates", "X\r\nContent-Length: 9223372036854775808\r\n", INT64_MAX},
      {"twenty-five digits", "X\r\nContent-Length: 1234567890123456789012345\r\n", INT64_MAX},
      {"many zeros then nineteen digits", "X\r\nContent-Length: " + std::string(300, '0') + "1234567890123456789\r\n",
       1234567890123456789},
      {"endless digits", "X\r\nContent-Length: " + std::string(80000, '7') + "\r\n", INT64_MAX},
      {"not all digits", "X\r\nContent-Length: 12ab\r\n", -1},
      {"digits blank digits", "X\r\nContent-Length: 1 2\r\n", -1},
      {"blank only: a match without a number", "X\r\nContent-Length: \r\nContent-Length: 5\r\n", -1},
      {"tab only", "X\r\nContent-Length:\t\r\nContent-Length: 5\r\n", -1},
      {"empty: no match, the next line counts", "X\r\nContent-Length:\r\nContent-Length: 5\r\n", 5},
      {"first line counts", "X\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 5},
      {"first is not a number", "X\r\nContent-Length: x\r\nContent-Length: 6\r\n", -1},
      {"LF alone: no match", "X\r\nContent-Length: 5\n\r\nContent-Length: 6\r\n", 6},
      {"LF alone before the name", "X\r\nContent-Length: 5\nContent-Length: 6\r\n", -1},
      {"CR alone: no match", "X\r\nContent-Length: 5\rA\r\nContent-Length: 6\r\n", 6},
      {"CR CR LF: no match", "X\r\nContent-Length: 5\r\r\nContent-Length: 6\r\n", 6},
      {"form feed: a value byte, trimmed", "X\r\nContent-Length: 5\f\r\nContent-Length: 6\r\n", 5},
      {"NUL is a character", std::string("X\r\nContent-Length: 5\0\r\n", 24), -1},
      {"not at a line start", "X\r\nX-Content-Length: 5\r\n", -1},
      {"at the very start", "Content-Length: 5\r\n", -1},
      {"LF without CR before it", "X\nContent-Length: 5\r\n", -1},
      {"any case", "X\r\ncontent-LENGTH: 5\r\n", 5},
      {"tabs after the colon", "X\r\nContent-Length:\t\t5\r\n", 5},
      {"blank before the colon", "X\r\nContent-Length : 5\r\n", -1},
      {"unfinished line", "X\r\nContent-Length: 5", -1},
      {"unfinished line end", "X\r\nContent-Length: 5\r", -1},
      {"line end starts the next match", "X\r\nContent-Length:\r\nContent-Length:\r\nContent-Length: 9\r\n", 9},
      {"empty text", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetContentLength(c.text), c.length);  // the whole-text reading agrees with the table
    ExpectAsWholeText(c.text);
  }
}

TEST(ResponseHeaderText, VideoMarkerAnywhereInAnyCase) {
  const std::string texts[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n",
      "HTTP/1.1 200 OK\r\ncontent-type: video/MP2T\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-type:\t \tvideo/webm\r\n\r\n",
      "HTTP/1.1 200 OK\r\nCONTENT-TYPE:  video/mp4\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type:\r\n video/mp4\r\n\r\n",
      "cContent-Type: video/",
      "content-typecontent-type: video/",
      "HTTP/1.1 200 OK\r\nX-Content-Type: video/webm\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: Video/mp4\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: videO/\r\n\r\n",
      "Content-Type: video",
      "CContent-Type: video/",
      "Content-Type: Content-Type: video/",
      "HTTP/1.1 200 OK\r\nContent-Type:video/mp4\r\n\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ExpectAsWholeText(text);
  }
}

// Texts made of the pieces that matter, in random order.
TEST(ResponseHeaderText, RandomTextsAsWholeText) {
  const char* const pieces[] = {"\r",  "\n", "\f", "\r\n", "Content-Length:", "Content-Length: ", " ", "\t", "\v",
                                "0",   "7",  "42", "x",    "Content-Type: video/", "Content-", "Type: video/", "\x00",
                                "999999999999", "content-length:", "CONTENT-", "type:", "video/", "c", "C"};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int n = static_cast<int>(random() % 16); n-- > 0;) {
      const char* piece = pieces[random() % (sizeof pieces / sizeof *pieces)];
      text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    ExpectAsWholeText(text);
    if (::testing::Test::HasFatalFailure()) FAIL() << "text " << i;
  }
}

}  // namespace
