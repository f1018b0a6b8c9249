#include "http/response_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::NoField);
  EXPECT_EQ(parser.HeaderStart(), -1);
  EXPECT_EQ(parser.HeaderLength(), -1);
  EXPECT_FALSE(parser.ChunkedEncoding());
  EXPECT_TRUE(parser.BodyText().empty());
  EXPECT_FALSE(parser.IsResponseMode());
  EXPECT_EQ(parser.Execute(kHeader.data(), kHeader.size()), 0u);
  EXPECT_EQ(parser.HeaderStart(), -1);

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
    EXPECT_EQ(parser.HeaderStart(), static_cast<std::int32_t>(c.before.size()));
    EXPECT_EQ(parser.HeaderLength(), static_cast<std::int32_t>(kHeader.size()));
    EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::Complete);
    EXPECT_EQ(stream.substr(parser.HeaderStart(), parser.HeaderLength()), kHeader);
    EXPECT_EQ(parser.BodyText(), "hello");
    EXPECT_EQ(parser.Consumed(), stream.size());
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
  EXPECT_EQ(parser.HeaderStart(), 2);
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::NoField);
  EXPECT_EQ(parser.HeaderLength(), -1);
  Feed(parser, "Content-Le");
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::ReadingFields);
  EXPECT_EQ(parser.HeaderLength(), -1);
  Feed(parser, "ngth: 0\r\n\r");
  EXPECT_EQ(parser.HeaderLength(), -1);
  Feed(parser, "\n");
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::Complete);
  EXPECT_EQ(parser.HeaderLength(),
            static_cast<std::int32_t>(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").size()));
}

TEST(HttpResponseParser, SecondResponseAfterResetCountsFromTheReset) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, "\r\n\r\n" + kHeader + "hel");  // reset before this response ends
  parser.Reset(HttpResponseParser::Response);
  EXPECT_EQ(parser.HeaderStart(), -1);
  EXPECT_EQ(parser.HeaderLength(), -1);
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::NoField);
  EXPECT_TRUE(parser.BodyText().empty());

  const std::string second = "\r\n" + kChunkedHeader + kChunkedBody;
  ASSERT_EQ(Feed(parser, second, 5), second.size());
  EXPECT_EQ(parser.HeaderStart(), 2);
  EXPECT_EQ(parser.HeaderLength(), static_cast<std::int32_t>(kChunkedHeader.size()));
  EXPECT_EQ(parser.BodyText(), "hello world");
}

TEST(HttpResponseParser, ResponseAfterAnInterimOnePlacesItsOwnBlock) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, interim + "HTTP/1.1 20");
  EXPECT_EQ(parser.HeaderStart(), static_cast<std::int32_t>(interim.size()));
  EXPECT_EQ(parser.HeaderLength(), -1);
  Feed(parser, kHeader.substr(11) + "hello");
  EXPECT_EQ(parser.HeaderLength(), static_cast<std::int32_t>(kHeader.size()));
  EXPECT_EQ(parser.StatusCode(), 200);
  EXPECT_EQ(parser.BodyText(), "hello");
}

TEST(HttpResponseParser, ChunkedBodyArrivesWithoutFramingInAnyPieces) {
  for (std::size_t piece : {0, 1, 2, 7}) {
    SCOPED_TRACE(piece);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    const std::string stream = kChunkedHeader + kChunkedBody;
    ASSERT_EQ(Feed(parser, stream, piece), stream.size());
    EXPECT_EQ(parser.BodyText(), "hello world");
    EXPECT_TRUE(parser.ChunkedEncoding());
  }
}

struct EncodingCase {
  const char* name;
  std::string headerLines;
  std::string bodyBytes;
  bool chunked;  // the Transfer-Encoding value kept asks for chunks
};

class TransferEncodingRule : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TransferEncodingRule, NameAndValueDecideWhereTheBodyGoes) {
  const EncodingCase& c = GetParam();
  const std::string stream = "HTTP/1.1 200 OK\r\n" + c.headerLines + "\r\n" + c.bodyBytes;
  // Every cut of the name or the value between two receives decides alike.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    ASSERT_EQ(Feed(parser, stream.substr(0, cut)) + Feed(parser, stream.substr(cut)), stream.size());
    EXPECT_EQ(parser.ChunkedEncoding(), c.chunked);
    EXPECT_EQ(parser.BodyText(), "hello");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TransferEncodingRule,
    ::testing::Values(
        EncodingCase{"chunked", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", true},
        EncodingCase{"capital_chunked", "Transfer-Encoding: Chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", true},
        EncodingCase{"lower_case_name", "transfer-encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", true},
        EncodingCase{"gzip_then_chunked", "Transfer-Encoding: gzip, chunked\r\n", "5\r\nhello\r\n0\r\n\r\n",
                     false},
        EncodingCase{"short_name", "Transfer-Encod: chunked\r\nContent-Length: 5\r\n", "hello", false},
        EncodingCase{"longer_name", "Transfer-Encodings: chunked\r\n", "hello", true},
        EncodingCase{"longer_value", "Transfer-Encoding: chunkedx\r\n", "hello", true},
        EncodingCase{"shorter_value", "Transfer-Encoding: chunke\r\n", "hello", false},
        EncodingCase{"content_length_beside_chunked", "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n",
                     "5\r\nhello\r\n0\r\n\r\n", true},
        EncodingCase{"last_value_counts", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                     "5\r\nhello\r\n0\r\n\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A final response ends the parsing after its last byte, wherever the cuts:
// what follows answers another request. An interim response does not end it.
TEST(HttpResponseParser, AFinalResponseEndsTheParsingWhereverTheCut) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string final = kChunkedHeader + kChunkedBody;
  const std::string stream = interim + final + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= std::min(stream.size(), first + 40); ++second) {
      SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
      HttpResponseParser parser;
      parser.Reset(HttpResponseParser::Response);
      const std::size_t consumed = Feed(parser, stream.substr(0, first)) +
                                   Feed(parser, stream.substr(first, second - first)) + Feed(parser, stream.substr(second));
      EXPECT_EQ(consumed, interim.size() + final.size());
      EXPECT_TRUE(parser.Ended());
      EXPECT_EQ(parser.BodyText(), "hello world");
    }
  }
}

TEST(HttpResponseParser, ResetKeepsTheChunkedDecisionAndEmptiesTheBody) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kChunkedHeader + kChunkedBody);
  parser.Reset(HttpResponseParser::Request);
  EXPECT_TRUE(parser.BodyText().empty());
  EXPECT_TRUE(parser.ChunkedEncoding());

  // The next response has no Transfer-Encoding: the decision stands.
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kHeader + "hello");
  EXPECT_TRUE(parser.ChunkedEncoding());
  EXPECT_EQ(parser.BodyText(), "hello");
}

TEST(HttpResponseParser, KeepsOnlyTheBodyPrefixRecognitionNeeds) {
  for (std::size_t piece : {0, 1, 64, 1000}) {
    SCOPED_TRACE(piece);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    std::string body;
    for (int i = 0; i < 3000; ++i) body += static_cast<char>('a' + i % 26);
    const std::string stream = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body;
    ASSERT_EQ(Feed(parser, stream, piece), stream.size());
    EXPECT_EQ(parser.BodyText(), body.substr(0, HttpResponseParser::kBodyLimit));
    parser.DropBody();
    EXPECT_TRUE(parser.BodyText().empty());
  }
}

TEST(HttpResponseParser, TrailerFieldsReopenTheHeaderPhase) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  Feed(parser, kChunkedHeader + "5\r\nhello\r\n0\r\nX-Check: 1\r\n\r\n");
  EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::ReadingFields);
  EXPECT_EQ(parser.HeaderLength(), static_cast<std::int32_t>(kChunkedHeader.size()));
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
    const std::int32_t start = parser.HeaderStart();
    EXPECT_EQ(parser.Execute(kHeader.data(), kHeader.size()), 0u);
    EXPECT_EQ(parser.HeaderStart(), start);
    EXPECT_EQ(parser.HeaderLength(), -1);
    EXPECT_EQ(parser.Phase(), HttpResponseParser::HeaderPhase::NoField);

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
  EXPECT_EQ(parser.HeaderLength(), -1);
}

// What http-parser 2.9.4 stops on and older versions took, and what stays refused.
struct LenientCase {
  const char* name;
  std::string headerLines;
  std::string bodyBytes;
  bool accepted;
};

class LenientHeaders : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientHeaders, AcceptedOrRefusedWhereverTheCut) {
  const LenientCase& c = GetParam();
  const std::string stream = "HTTP/1.1 200 OK\r\n" + c.headerLines + "\r\n" + c.bodyBytes;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    HttpResponseParser parser;
    parser.Reset(HttpResponseParser::Response);
    const std::size_t consumed = Feed(parser, stream.substr(0, cut)) + Feed(parser, stream.substr(cut));
    EXPECT_EQ(consumed == stream.size(), c.accepted);
    if (c.accepted) EXPECT_EQ(parser.BodyText(), "hello");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Library, LenientHeaders,
    ::testing::Values(
        LenientCase{"same_length_twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello", true},
        LenientCase{"same_length_three_times", "Content-Length: 5\r\ncontent-length: 5\r\nCONTENT-LENGTH: 5\r\n",
                    "hello", true},
        LenientCase{"same_length_apart", "Content-Length: 5\r\nServer: x\r\nContent-Length:  5 \r\n", "hello", true},
        LenientCase{"same_number_leading_zero", "Content-Length: 5\r\nContent-Length: 005\r\n", "hello", true},
        LenientCase{"same_length_last", "Content-Type: video/mp4\r\nContent-Length: 5\r\nContent-Length: 5\r\n",
                    "hello", true},
        LenientCase{"conflicting_lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", "hello", false},
        LenientCase{"conflicting_then_same", "Content-Length: 5\r\nContent-Length: 6\r\nContent-Length: 5\r\n",
                    "hello", false},
        LenientCase{"length_list", "Content-Length: 5, 5\r\n", "hello", false},
        LenientCase{"longer_name_is_another_header", "Content-Length: 5\r\nContent-Lengths: 6\r\n", "hello", true},
        LenientCase{"identity_beside_length", "Transfer-Encoding: identity\r\nContent-Length: 5\r\n", "hello", true},
        LenientCase{"control_byte_in_value", "X-Note: a\x01b\r\nContent-Length: 5\r\n", "hello", true},
        LenientCase{"control_byte_in_name", "X-No\x01te: ab\r\nContent-Length: 5\r\n", "hello", false},
        LenientCase{"chunked_beside_length", "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n",
                    "5\r\nhello\r\n0\r\n\r\n", true},
        LenientCase{"length_again_in_trailer", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n",
                    "5\r\nhello\r\n0\r\nContent-Length: 0\r\n\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
