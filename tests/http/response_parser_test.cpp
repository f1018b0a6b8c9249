#include "http/response_parser.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

bool failNothrowArrayNew = false;

}  // namespace

// The parser copies the Transfer-Encoding value with new (std::nothrow); this
// lets a test make that allocation fail.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowArrayNew) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

const std::string kHeader = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 5\r\n\r\n";
const std::string kChunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kChunkedBody = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";

// Feeds `text` in pieces of `piece` bytes (0: all at once); answers the bytes consumed.
std::size_t Feed(HttpResponseParser& parser, const std::string& text, std::size_t piece = 0) {
  if (piece == 0) piece = text.size();
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < text.size(); at += piece)
    consumed += parser.Execute(text.data() + at, std::min(piece, text.size() - at));
  return consumed;
}

TEST(HttpResponseParser, StartsUnresetAndParsesNothingUntilReset) {
  HttpResponseParser parser;
  EXPECT_EQ(parser.headerPhase, -1);
  EXPECT_EQ(parser.headerStart, -1);
  EXPECT_EQ(parser.headerLength, -1);
  EXPECT_FALSE(parser.transferEncodingNamed);
  EXPECT_EQ(parser.transferEncoding, nullptr);
  EXPECT_FALSE(parser.IsResponseMode());
  EXPECT_EQ(parser.Execute(kHeader.data(), kHeader.size()), 0u);
  EXPECT_EQ(parser.headerStart, -1);

  parser.Reset(HttpResponseParser::Request);
  EXPECT_FALSE(parser.IsResponseMode());
  parser.Reset(HttpResponseParser::Response);
  EXPECT_TRUE(parser.IsResponseMode());
}

struct BlockCase {
  const char* name;
  std::string before;  // stray bytes ahead of the status line
};

class HeaderBlockPosition : public ::testing::TestWithParam<BlockCase> {};

TEST_P(HeaderBlockPosition, CountsStrayBytesAndTheWholeBlockInAnyPieces) {
  const BlockCase& c = GetParam();
  const std::string stream = c.before + kHeader + "hello";
  for (std::size_t piece : {0, 1, 2, 3, 17, 40}) {
    SCOPED_TRACE(piece);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    ASSERT_EQ(Feed(parser, stream, piece), stream.size());
    EXPECT_EQ(parser.headerStart, static_cast<std::int32_t>(c.before.size()));
    EXPECT_EQ(parser.headerLength, static_cast<std::int32_t>(kHeader.size()));
    EXPECT_EQ(parser.headerPhase, 1);
    EXPECT_EQ(stream.substr(parser.headerStart, parser.headerLength), kHeader);
    EXPECT_EQ(parser.BodyText(), "hello");
    EXPECT_EQ(parser.consumed, stream.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Stray, HeaderBlockPosition,
                         ::testing::Values(BlockCase{"none", ""}, BlockCase{"crlf", "\r\n"},
                                           BlockCase{"two_crlf", "\r\n\r\n"}, BlockCase{"lone_lf", "\n"},
                                           BlockCase{"lone_cr", "\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpResponseParser, PhasesAndLengthWhileTheBlockIsIncomplete) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, "\r\nHTTP/1.1 200 OK\r\n");
  EXPECT_EQ(parser.headerStart, 2);
  EXPECT_EQ(parser.headerPhase, -1);
  EXPECT_EQ(parser.headerLength, -1);
  Feed(parser, "Content-Le");
  EXPECT_EQ(parser.headerPhase, 0);
  EXPECT_EQ(parser.headerLength, -1);
  Feed(parser, "ngth: 0\r\n\r");
  EXPECT_EQ(parser.headerLength, -1);
  Feed(parser, "\n");
  EXPECT_EQ(parser.headerPhase, 1);
  EXPECT_EQ(parser.headerLength,
            static_cast<std::int32_t>(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").size()));
}

TEST(HttpResponseParser, SecondResponseAfterResetCountsFromTheReset) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, "\r\n\r\n" + kHeader + "hel");  // reset before this response ends
  parser.Reset(HttpResponseParser::Response);
  EXPECT_EQ(parser.headerStart, -1);
  EXPECT_EQ(parser.headerLength, -1);
  EXPECT_EQ(parser.headerPhase, -1);
  EXPECT_TRUE(parser.BodyText().empty());

  const std::string second = "\r\n" + kChunkedHeader + kChunkedBody;
  ASSERT_EQ(Feed(parser, second, 5), second.size());
  EXPECT_EQ(parser.headerStart, 2);
  EXPECT_EQ(parser.headerLength, static_cast<std::int32_t>(kChunkedHeader.size()));
  EXPECT_EQ(parser.BodyText(), "hello world");
}

TEST(HttpResponseParser, ResponseAfterAnInterimOnePlacesItsOwnBlock) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, interim + "HTTP/1.1 20");
  EXPECT_EQ(parser.headerStart, static_cast<std::int32_t>(interim.size()));
  EXPECT_EQ(parser.headerLength, -1);
  Feed(parser, kHeader.substr(11) + "hello");
  EXPECT_EQ(parser.headerLength, static_cast<std::int32_t>(kHeader.size()));
  EXPECT_EQ(parser.http.status_code, 200);
  EXPECT_EQ(parser.BodyText(), "hello");
}

TEST(HttpResponseParser, ChunkedBodyArrivesWithoutFramingInAnyPieces) {
  for (std::size_t piece : {0, 1, 2, 7}) {
    SCOPED_TRACE(piece);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    const std::string stream = kChunkedHeader + kChunkedBody;
    ASSERT_EQ(Feed(parser, stream, piece), stream.size());
    // A value cut by the pieces keeps only its last piece, which decides the
    // body string but not the body text.
    EXPECT_EQ(parser.BodyText(), "hello world");
    EXPECT_EQ(parser.body.empty(), parser.chunkedBody == "hello world");
  }
}

struct EncodingCase {
  const char* name;
  std::string headerLines;
  std::string bodyBytes;
  const char* transferEncoding;  // null: none kept
  bool chunkedBody;
};

class TransferEncodingRule : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TransferEncodingRule, NameAndValueDecideWhereTheBodyGoes) {
  const EncodingCase& c = GetParam();
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  const std::string stream = "HTTP/1.1 200 OK\r\n" + c.headerLines + "\r\n" + c.bodyBytes;
  ASSERT_EQ(Feed(parser, stream), stream.size());
  if (c.transferEncoding == nullptr) {
    EXPECT_EQ(parser.transferEncoding, nullptr);
  } else {
    ASSERT_NE(parser.transferEncoding, nullptr);
    EXPECT_STREQ(parser.transferEncoding, c.transferEncoding);
  }
  EXPECT_EQ(parser.chunkedBody, c.chunkedBody ? "hello" : "");
  EXPECT_EQ(parser.body, c.chunkedBody ? "" : "hello");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TransferEncodingRule,
    ::testing::Values(
        EncodingCase{"chunked", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", "chunked", true},
        EncodingCase{"capital_chunked", "Transfer-Encoding: Chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", "Chunked", true},
        EncodingCase{"lower_case_name", "transfer-encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", "chunked", true},
        EncodingCase{"gzip_then_chunked", "Transfer-Encoding: gzip, chunked\r\n", "5\r\nhello\r\n0\r\n\r\n",
                     "gzip, chunked", false},
        EncodingCase{"short_name", "Transfer-Encod: chunked\r\nContent-Length: 5\r\n", "hello", nullptr, false},
        EncodingCase{"longer_name", "Transfer-Encodings: chunked\r\n", "hello", "chunked", true},
        EncodingCase{"content_length_beside_chunked", "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n",
                     "5\r\nhello\r\n0\r\n\r\n", "chunked", true},
        EncodingCase{"last_value_counts", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                     "5\r\nhello\r\n0\r\n\r\n", "chunked", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpResponseParser, ValueSplitOverChunksKeepsItsLastPiece) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chu");
  Feed(parser, "nked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  ASSERT_NE(parser.transferEncoding, nullptr);
  EXPECT_STREQ(parser.transferEncoding, "nked");
  EXPECT_EQ(parser.body, "hello");
}

TEST(HttpResponseParser, ResetKeepsTransferEncodingAndEmptiesBodies) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kChunkedHeader + kChunkedBody);
  parser.Reset(HttpResponseParser::Request);
  EXPECT_TRUE(parser.chunkedBody.empty());
  EXPECT_TRUE(parser.body.empty());
  ASSERT_NE(parser.transferEncoding, nullptr);
  EXPECT_STREQ(parser.transferEncoding, "chunked");

  // The next response has no Transfer-Encoding: its body still goes to chunkedBody.
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kHeader + "hello");
  EXPECT_EQ(parser.chunkedBody, "hello");
  EXPECT_TRUE(parser.body.empty());
  EXPECT_EQ(parser.BodyText(), "hello");
}

TEST(HttpResponseParser, TrailerFieldsReopenTheHeaderPhase) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kChunkedHeader + "5\r\nhello\r\n0\r\nX-Check: 1\r\n\r\n");
  EXPECT_EQ(parser.headerPhase, 0);
  EXPECT_EQ(parser.headerLength, static_cast<std::int32_t>(kChunkedHeader.size()));
  EXPECT_EQ(parser.BodyText(), "hello");
}

TEST(HttpResponseParser, StopsForGoodOnBytesThatAreNoResponse) {
  const std::vector<std::string> streams = {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "GET / HTTP/1.1\r\n\r\n",
                                            "HTTP/1.1 abc OK\r\n\r\n", "XTTP/1.1 200 OK\r\n\r\n"};
  for (const std::string& garbage : streams) {
    SCOPED_TRACE(garbage);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    EXPECT_LT(parser.Execute(garbage.data(), garbage.size()), garbage.size());
    const std::int32_t start = parser.headerStart;
    EXPECT_EQ(parser.Execute(kHeader.data(), kHeader.size()), 0u);
    EXPECT_EQ(parser.headerStart, start);
    EXPECT_EQ(parser.headerLength, -1);
    EXPECT_EQ(parser.headerPhase, -1);

    parser.Reset(HttpResponseParser::Response);
    EXPECT_EQ(Feed(parser, kHeader + "hello"), kHeader.size() + 5);
    EXPECT_EQ(parser.BodyText(), "hello");
  }
}

TEST(HttpResponseParser, HeaderBlockBeyondTheLibraryLimitIsAnError) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  const std::string stream = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n";
  EXPECT_LT(Feed(parser, stream, 1460), stream.size());
  EXPECT_EQ(parser.headerLength, -1);
}

TEST(HttpResponseParser, FailedCopyOfTransferEncodingLeavesItNull) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kChunkedHeader + kChunkedBody);
  ASSERT_NE(parser.transferEncoding, nullptr);

  parser.Reset(HttpResponseParser::Response);
  failNothrowArrayNew = true;
  const std::string stream = kChunkedHeader + kChunkedBody;
  const std::size_t consumed = Feed(parser, stream);
  failNothrowArrayNew = false;
  EXPECT_EQ(consumed, stream.size());
  EXPECT_EQ(parser.transferEncoding, nullptr);
  EXPECT_EQ(parser.headerPhase, 1);
  EXPECT_EQ(parser.body, "hello world");

  // A later value is stored again.
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, stream);
  ASSERT_NE(parser.transferEncoding, nullptr);
  EXPECT_STREQ(parser.transferEncoding, "chunked");
}

}  // namespace
