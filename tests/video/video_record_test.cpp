#include "video/video_record.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <random>
#include <string>

#include "json_reference_record.h"
#include "record_json.h"

namespace {

const std::string Uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string Record(const std::string& request, const std::string& taskId = "task-7", std::int64_t size = 1048576) {
  return VideoRecordText(taskId, Uuid, request, size);
}

// The record with an empty request text: every longer record is this plus the written request.
std::size_t BaseLength() { return Record("").size(); }

std::string Quoted(const std::string& written) {
  return "{\"DownloadUrl\":\"" + written +
         "\",\"FileSize\":\"1048576\",\"SearchResult\":false,\"TaskID\":\"task-7\",\"UUID\":\"" + Uuid + "\"}\n";
}

struct Parsed {
  bool ok = false;
  Json::Value value;
};

Parsed Parse(const std::string& json) {
  Parsed parsed;
  parsed.ok = ParseRecord(json, parsed.value);
  return parsed;
}

void ExpectParsesBack(const std::string& json, const std::string& downloadUrl, const std::string& fileSize,
                      const std::string& taskId) {
  Parsed parsed = Parse(json);
  ASSERT_TRUE(parsed.ok) << json;
  const Json::Value& v = parsed.value;
  EXPECT_EQ(v.getMemberNames().size(), 5u);
  EXPECT_EQ(v["DownloadUrl"].asString(), downloadUrl);
  EXPECT_EQ(v["FileSize"].asString(), fileSize);
  ASSERT_TRUE(v["SearchResult"].isBool());
  EXPECT_FALSE(v["SearchResult"].asBool());
  EXPECT_EQ(v["TaskID"].asString(), taskId);
  EXPECT_EQ(v["UUID"].asString(), Uuid);
}

TEST(VideoRecordText, ExactCompactLineWithKeysInByteOrder) {
  const std::string request = "GET /v.mp4 HTTP/1.1\r\nHost: example.com\r\n\r\n";
  EXPECT_EQ(Record(request), Quoted("GET /v.mp4 HTTP/1.1\\r\\nHost: example.com\\r\\n\\r\\n"));
  EXPECT_EQ(
      VideoRecordText("", Uuid, "", -1),
      "{\"DownloadUrl\":\"\",\"FileSize\":\"-1\",\"SearchResult\":false,\"TaskID\":\"\",\"UUID\":\"" + Uuid + "\"}\n");
}

// A video over TLS has one member more, in the writer's ascending key order;
// the plain records above are byte for byte what they always were.
TEST(VideoRecordText, HttpsRecordCarriesTheSchemeBetweenFileSizeAndSearchResult) {
  const std::string request = "GET /v.mp4 HTTP/1.1\r\nHost: example.com\r\n\r\n";
  EXPECT_EQ(VideoRecordText("task-7", Uuid, request, 1048576, true),
            "{\"DownloadUrl\":\"GET /v.mp4 HTTP/1.1\\r\\nHost: example.com\\r\\n\\r\\n\",\"FileSize\":\"1048576\","
            "\"Scheme\":\"https\",\"SearchResult\":false,\"TaskID\":\"task-7\",\"UUID\":\"" +
                Uuid + "\"}\n");
  EXPECT_EQ(VideoRecordText("task-7", Uuid, request, 1048576, false), Record(request));
}

TEST(VideoRecordText, HttpsRecordIsShortenedToTheSameLimit) {
  const std::string request = "GET /" + std::string(kMaxRecordLength, 'a');
  const std::string json = VideoRecordText("task-7", Uuid, request, 1048576, true);
  EXPECT_EQ(json.size(), kMaxRecordLength);
  const std::size_t schemeMember = std::string(",\"Scheme\":\"https\"").size();
  EXPECT_EQ(json, VideoRecordText("task-7", Uuid, request.substr(0, kMaxRecordLength - BaseLength() - schemeMember),
                                  1048576, true));
}

TEST(VideoRecordText, EscapesAndRawBytes) {
  const std::string request = std::string("a\x1b") + "\x7f" + "\xc3\xa9" + "\xff" + "\"" + "\\" + "/z";
  EXPECT_EQ(Record(request), Quoted(std::string("a\\u001B") + "\x7f" + "\xc3\xa9" + "\xff" + "\\\"" + "\\\\" + "/z"));
  ExpectParsesBack(Record(request), request, "1048576", "task-7");
}

TEST(VideoRecordText, EachControlByte) {
  struct Case {
    char byte;
    const char* written;
  } cases[] = {
      {'\x01', "\\u0001"}, {'\x07', "\\u0007"}, {'\b', "\\b"},    {'\t', "\\t"},       {'\n', "\\n"},
      {'\x0b', "\\u000B"}, {'\f', "\\f"},       {'\r', "\\r"},    {'\x0e', "\\u000E"}, {'\x1a', "\\u001A"},
      {'\x1f', "\\u001F"}, {'\x20', " "},       {'\x80', "\x80"}, {'\xfe', "\xfe"},
  };
  for (const Case& c : cases) {
    std::string request = std::string("x") + c.byte + "y";
    EXPECT_EQ(Record(request), Quoted(std::string("x") + c.written + "y")) << int(static_cast<unsigned char>(c.byte));
    ExpectParsesBack(Record(request), request, "1048576", "task-7");
  }
}

TEST(VideoRecordText, LiteralBackslashUKeepsItsCase) {
  // The text \u00ab is a backslash and five letters, not an escape: nothing is upper-cased.
  EXPECT_EQ(Record("p\\u00ab\x1bq"), Quoted("p\\\\u00ab\\u001Bq"));
  ExpectParsesBack(Record("p\\u00ab\x1bq"), "p\\u00ab\x1bq", "1048576", "task-7");
}

TEST(VideoRecordText, TextsEndAtTheirFirstNul) {
  const std::string request("GET /a\0rest", 11);
  const std::string taskId("ab\0cd", 5);
  const std::string json = Record(request, taskId);
  EXPECT_EQ(json.find('\0'), std::string::npos);
  EXPECT_EQ(json.find("u0000"), std::string::npos);
  ExpectParsesBack(json, "GET /a", "1048576", "ab");
}

TEST(VideoRecordText, FileSizeAsDecimalText) {
  ExpectParsesBack(Record("r", "t", -1), "r", "-1", "t");
  ExpectParsesBack(Record("r", "t", 0), "r", "0", "t");
  ExpectParsesBack(Record("r", "t", 9223372036854775807LL), "r", "9223372036854775807", "t");
}

TEST(VideoRecordText, FitsExactlyWithoutShortening) {
  const std::string request = "GET /" + std::string(kMaxRecordLength - BaseLength() - 5, 'a');
  const std::string json = Record(request);
  EXPECT_EQ(json.size(), kMaxRecordLength);
  ExpectParsesBack(json, request, "1048576", "task-7");
}

TEST(VideoRecordText, OneByteTooLongLosesTheLastRequestByte) {
  const std::string request = "GET /" + std::string(kMaxRecordLength - BaseLength() - 5, 'a') + "Z";
  ASSERT_EQ(BaseLength() + request.size(), kMaxRecordLength + 1);
  const std::string json = Record(request);
  EXPECT_EQ(json.size(), kMaxRecordLength);
  ExpectParsesBack(json, request.substr(0, request.size() - 1), "1048576", "task-7");
}

TEST(VideoRecordText, LongEscapedRequestCutByWholeBytes) {
  // One more six-character byte than fits: whole bytes go, never part of an escape.
  const std::size_t fitting = (kMaxRecordLength - BaseLength() - 5) / 6;
  for (std::size_t count : {fitting, fitting + 1, fitting + 2, std::size_t{5000}}) {
    const std::string request = std::string("GET /") + std::string(count, '\x01');
    const std::string json = Record(request);
    ASSERT_LE(json.size(), kMaxRecordLength) << count;
    ASSERT_GT(json.size() + 6, kMaxRecordLength) << count;  // no more was cut than needed
    ASSERT_EQ(json.back(), '\n');
    Parsed parsed = Parse(json);
    ASSERT_TRUE(parsed.ok) << count;
    const std::string url = parsed.value["DownloadUrl"].asString();
    EXPECT_EQ(request.compare(0, url.size(), url), 0) << "not a prefix of the request";
    EXPECT_EQ(url.size(), std::min(request.size(), std::size_t{5} + fitting));
  }
}

TEST(VideoRecordText, MixedEscapesAtTheCutPoint) {
  // Seven characters too many, ending in four two-character escapes: all four bytes go and
  // the record is one byte short of the limit.
  const std::string request = "GET /" + std::string(kMaxRecordLength - BaseLength() - 6, 'a') + "\r\n\r\n";
  ASSERT_EQ(BaseLength() + request.size() + 4, kMaxRecordLength + 7);
  const std::string json = Record(request);
  EXPECT_EQ(json.size(), kMaxRecordLength - 1);
  ExpectParsesBack(json, request.substr(0, request.size() - 4), "1048576", "task-7");
}

TEST(VideoRecordText, HugeRequestKeepsItsRequestLine) {
  const std::string line = "GET /watch?v=1 HTTP/1.1\r\n";
  std::string request = line;
  while (request.size() < 1000000) request += "X-Filler: \"quoted\" \\ value\r\n";
  const std::string json = Record(request);
  ASSERT_LE(json.size(), kMaxRecordLength);
  Parsed parsed = Parse(json);
  ASSERT_TRUE(parsed.ok);
  const std::string url = parsed.value["DownloadUrl"].asString();
  EXPECT_EQ(url.compare(0, line.size(), line), 0);
  EXPECT_EQ(request.compare(0, url.size(), url), 0);
}

TEST(VideoRecordText, TaskIdThatCannotFitGivesNoRecord) {
  EXPECT_EQ(Record("GET / HTTP/1.1\r\n\r\n", std::string(kMaxRecordLength, 't')), "");
  // The largest task identifier that fits leaves room for no request byte.
  const std::string taskId(kMaxRecordLength - BaseLength() + 6, 't');  // BaseLength counts "task-7"
  const std::string json = Record("GET /", taskId);
  EXPECT_EQ(json.size(), kMaxRecordLength);
  ExpectParsesBack(json, "", "1048576", taskId);
}

// The record written by hand against the JSON library's, over random texts:
// control bytes, quotes, backslashes, NULs, bytes above 0x7F, texts that fit,
// that must be cut (at every kind of escape) and that cannot fit at all.
// TESMO_RECORD_RUNS sets the number of records (for a long run).
TEST(VideoRecordText, ByteForByteTheJsonLibrarysRecord) {
  const char* runs = std::getenv("TESMO_RECORD_RUNS");
  const long records = runs ? std::atol(runs) : 20000;
  std::mt19937 random(20261225);
  const auto text = [&](std::size_t longest) {
    static const char kinds[] = "aZ09 /\\\"\x01\x1f\x7f\b\t\n\f\r\x80\xc3\xa9\xff";
    std::string bytes(random() % (longest + 1), '\0');
    for (char& byte : bytes) {
      const unsigned pick = random() % 8;
      byte = pick < 5 ? kinds[random() % (sizeof kinds - 1)]
                      : pick < 7 ? static_cast<char>(random() % 256) : (random() % 50 == 0 ? '\0' : 'x');
    }
    return bytes;
  };
  const std::int64_t sizes[] = {-1, 0, 7, 1048576, 9223372036854775807LL};
  for (long i = 0; i < records; ++i) {
    const std::size_t longest = random() % 3 == 0 ? 5000 : 200;
    const std::string taskId = random() % 40 == 0 ? text(5000) : text(40);
    const std::string uuid = random() % 2 ? Uuid : text(40);
    const std::string request = text(longest);
    const std::int64_t size = sizes[random() % std::size(sizes)];
    const bool https = random() % 2;
    ASSERT_EQ(VideoRecordText(taskId, uuid, request, size, https),
              JsonLibraryRecordText(taskId, uuid, request, size, https))
        << "record " << i;
  }
}

}  // namespace
