#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "http/response_header_text.h"
#include "reader/tesmo_reader.h"
#include "video/video_record.h"

namespace {

using tesmo::ParseVideoRecord;
using tesmo::RecordStatus;
using tesmo::VideoRecord;

const char kRequest[] = "GET /v/a.mp4?x=1 HTTP/1.1\r\nHost: cdn.example.com\r\nAccept: */*\r\n\r\n";

// A record as the DLL writes it, with the request text and FileSize given.
std::string Record(const std::string& request, std::int64_t size = 1234) {
  return VideoRecordText("task-1", "0f8fad5b-d9cb-469f-a165-70867728950e", request, size);
}

// A record with its members written out by hand.
std::string Members(const std::string& inside) { return "{" + inside + "}\n"; }
const std::string kGoodMembers =
    R"("DownloadUrl":"GET / HTTP/1.1\r\nHost: h\r\n\r\n","FileSize":"7","SearchResult":false,"TaskID":"t","UUID":"u")";

TEST(RecordParserTest, RecordFromTheDllIsReadWhole) {
  VideoRecord record = ParseVideoRecord(Record(kRequest));
  ASSERT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.text, Record(kRequest));
  EXPECT_EQ(record.taskId, "task-1");
  EXPECT_EQ(record.uuid, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(record.downloadUrl, kRequest);
  EXPECT_EQ(record.fileSize, 1234);
  EXPECT_FALSE(record.searchResult);
  EXPECT_EQ(record.scheme, "http");
  EXPECT_EQ(record.method, "GET");
  EXPECT_EQ(record.target, "/v/a.mp4?x=1");
  EXPECT_EQ(record.host, "cdn.example.com");
  EXPECT_EQ(record.url, "http://cdn.example.com/v/a.mp4?x=1");
}

// Every byte the DLL escapes comes back as it was sent.
TEST(RecordParserTest, EscapedBytesComeBackUnchanged) {
  std::string request = "GET /q\"\\\b\f\t\x01\x1f\x7f\xc3\xa9\xff HTTP/1.1\r\nHost: h\r\nX: \"a\\u00ab\"\r\n\r\n";
  VideoRecord record = ParseVideoRecord(Record(request));
  ASSERT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.downloadUrl, request);
}

TEST(RecordParserTest, FileSizeIsANumber) {
  struct Case {
    std::string value;
    RecordStatus status;
    std::int64_t size;
  } cases[] = {
      {R"("0")", RecordStatus::Ok, 0},
      {R"("-1")", RecordStatus::Ok, -1},
      {R"("123456789012345678")", RecordStatus::Ok, 123456789012345678},
      {R"("-7")", RecordStatus::Ok, -1},  // any negative size is unknown
      {"42", RecordStatus::Ok, 42},       // a JSON number is taken too
      {"-1", RecordStatus::Ok, -1},
      {"4.0", RecordStatus::Ok, 4},
      {R"("")", RecordStatus::BadValue, -1},
      {R"("-")", RecordStatus::BadValue, -1},
      {R"("12a")", RecordStatus::BadValue, -1},
      {R"(" 12")", RecordStatus::BadValue, -1},
      {R"("+12")", RecordStatus::BadValue, -1},
      {R"("1234567890123456789")", RecordStatus::Ok, 1234567890123456789},
      {R"("9223372036854775807")", RecordStatus::Ok, INT64_MAX},  // the DLL's clamp
      {R"("-9223372036854775807")", RecordStatus::Ok, -1},
      {R"("9223372036854775808")", RecordStatus::BadValue, -1},  // beyond 64 bits
      {R"("10000000000000000000")", RecordStatus::BadValue, -1},
      {R"("00000000000000000001")", RecordStatus::BadValue, -1},  // 20 digits
      {R"("99999999999999999999999")", RecordStatus::BadValue, -1},
      {"4.5", RecordStatus::BadValue, -1},
      {"1e30", RecordStatus::BadValue, -1},
      {"true", RecordStatus::WrongType, -1},
      {"null", RecordStatus::WrongType, -1},
      {"[1]", RecordStatus::WrongType, -1},
  };
  for (const Case& c : cases) {
    std::string text = Members(R"("DownloadUrl":"","SearchResult":false,"TaskID":"t","UUID":"u","FileSize":)" + c.value);
    VideoRecord record = ParseVideoRecord(text);
    EXPECT_EQ(record.status, c.status) << c.value;
    EXPECT_EQ(record.fileSize, c.size) << c.value;
  }
}

// Whatever length a response announces, the reader takes the FileSize the DLL writes for it.
TEST(RecordParserTest, EveryFileSizeTheDllWritesIsRead) {
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string contentLength;
    std::int64_t size;
  } cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"999999999999999999", 999999999999999999},
      {"1000000000000000000", 1000000000000000000},
      {"9223372036854775807", largest},
      {"9223372036854775808", largest},
      {"99999999999999999999999999", largest},
      {"none", -1},
  };
  for (const Case& c : cases) {
    ResponseHeaderText header;
    header.Add("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n" +
                  (c.contentLength == "none" ? std::string() : "Content-Length: " + c.contentLength + "\r\n") +
                  "\r\n");
    VideoRecord record = ParseVideoRecord(Record(kRequest, header.ContentLength()));
    EXPECT_EQ(record.status, RecordStatus::Ok) << c.contentLength;
    EXPECT_EQ(record.fileSize, c.size) << c.contentLength;
  }
}

TEST(RecordParserTest, SchemeDefaultsToHttpAndBuildsTheUrl) {
  struct Case {
    std::string member;
    RecordStatus status;
    std::string scheme;
    std::string url;
  } cases[] = {
      {"", RecordStatus::Ok, "http", "http://h/"},
      {R"(,"Scheme":"https")", RecordStatus::Ok, "https", "https://h/"},
      {R"(,"Scheme":"HTTPS")", RecordStatus::Ok, "https", "https://h/"},
      {R"(,"Scheme":"http")", RecordStatus::Ok, "http", "http://h/"},
      {R"(,"Scheme":"ftp")", RecordStatus::BadValue, "http", ""},
      {R"(,"Scheme":"")", RecordStatus::BadValue, "http", ""},
      {R"(,"Scheme":"https\u0000x")", RecordStatus::Ok, "https", "https://h/"},
      {R"(,"Scheme":1)", RecordStatus::WrongType, "http", ""},
      {R"(,"Scheme":null)", RecordStatus::WrongType, "http", ""},
  };
  for (const Case& c : cases) {
    VideoRecord record = ParseVideoRecord(Members(kGoodMembers + c.member));
    EXPECT_EQ(record.status, c.status) << c.member;
    EXPECT_EQ(record.scheme, c.scheme) << c.member;
    EXPECT_EQ(record.url, c.url) << c.member;
  }
}

// Texts that are no record at all: each gets its status and nothing else.
TEST(RecordParserTest, MalformedRecordsAreRejected) {
  std::string deep(2000, '[');
  struct Case {
    std::string text;
    RecordStatus status;
  } cases[] = {
      {"", RecordStatus::NotJson},
      {"\n", RecordStatus::NotJson},
      {"{", RecordStatus::NotJson},
      {"{\"TaskID\":\"t\"", RecordStatus::NotJson},
      {"{'TaskID':'t'}", RecordStatus::NotJson},
      {"{\"a\":1} {\"b\":2}", RecordStatus::NotJson},
      {"{\"a\":1}x", RecordStatus::NotJson},
      {"{\"a\":1,}", RecordStatus::NotJson},
      {"/* c */ {}", RecordStatus::NotJson},
      {"{\"a\":\"\\x41\"}", RecordStatus::NotJson},
      {"{\"a\":\"\\ud800\"}", RecordStatus::NotJson},
      {deep, RecordStatus::NotJson},
      {std::string("{\"a\":1}\0garbage", 15), RecordStatus::MissingMember},  // the text ends at the NUL
      {std::string("{\"TaskID\"\0:\"t\"}", 15), RecordStatus::NotJson},
      {"[]", RecordStatus::NotObject},
      {"\"text\"", RecordStatus::NotObject},
      {"42", RecordStatus::NotObject},
      {"null", RecordStatus::NotObject},
      {"{}", RecordStatus::MissingMember},
      {Members(R"("FileSize":"7","SearchResult":false,"TaskID":"t","UUID":"u")"), RecordStatus::MissingMember},
      {Members(R"("DownloadUrl":"","SearchResult":false,"TaskID":"t","UUID":"u")"), RecordStatus::MissingMember},
      {Members(R"("DownloadUrl":"","FileSize":"7","TaskID":"t","UUID":"u")"), RecordStatus::MissingMember},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":false,"UUID":"u")"), RecordStatus::MissingMember},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":false,"TaskID":"t")"), RecordStatus::MissingMember},
      {Members(kGoodMembers + R"(,"TaskID":"again")"), RecordStatus::NotJson},  // a member twice
      {Members(R"("DownloadUrl":1,"FileSize":"7","SearchResult":false,"TaskID":"t","UUID":"u")"), RecordStatus::WrongType},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":"false","TaskID":"t","UUID":"u")"),
       RecordStatus::WrongType},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":0,"TaskID":"t","UUID":"u")"), RecordStatus::WrongType},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":false,"TaskID":["t"],"UUID":"u")"),
       RecordStatus::WrongType},
      {Members(R"("DownloadUrl":"","FileSize":"7","SearchResult":false,"TaskID":"t","UUID":{})"), RecordStatus::WrongType},
      {Members(R"("DownloadUrl":null,"FileSize":"7","SearchResult":false,"TaskID":"t","UUID":"u")"),
       RecordStatus::WrongType},
      {std::string(4096, ' '), RecordStatus::TooLong},
      {Members(kGoodMembers + ",\"x\":\"" + std::string(5000, 'a') + "\""), RecordStatus::TooLong},
  };
  for (const Case& c : cases) {
    VideoRecord record = ParseVideoRecord(c.text);
    EXPECT_EQ(record.status, c.status) << c.text.substr(0, 80);
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.taskId, "");
    EXPECT_EQ(record.downloadUrl, "");
    EXPECT_EQ(record.fileSize, -1);
    EXPECT_EQ(record.url, "");
  }
}

// Members the reader does not know, and NULs inside texts, leave the record usable.
TEST(RecordParserTest, UnknownMembersAndNulsInTexts) {
  VideoRecord record = ParseVideoRecord(Members(kGoodMembers + R"(,"Extra":[1,{"a":null}])"));
  EXPECT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.url, "http://h/");

  // The DLL escapes control bytes; raw ones inside a text are taken as they are.
  record = ParseVideoRecord(Members(kGoodMembers + ",\"Extra\":\"a\nb\""));
  EXPECT_EQ(record.status, RecordStatus::Ok);
  record = ParseVideoRecord(
      Members("\"DownloadUrl\":\"\",\"FileSize\":\"7\",\"SearchResult\":false,\"TaskID\":\"a\tb\nc\",\"UUID\":\"u\""));
  ASSERT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.taskId, "a\tb\nc");

  record = ParseVideoRecord(
      Members(R"("DownloadUrl":"GET /a HTTP/1.1\r\nHost: h\u0000.evil\r\n\r\n","FileSize":"7","SearchResult":false,)"
              R"("TaskID":"t\u0000u","UUID":"u")"));
  ASSERT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.taskId, "t");
  EXPECT_EQ(record.downloadUrl, "GET /a HTTP/1.1\r\nHost: h");
  EXPECT_EQ(record.host, "h");
  EXPECT_EQ(record.url, "http://h/a");

  // The longest record a slot carries is read.
  std::string longest = Record("GET /" + std::string(5000, 'p') + " HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(longest.size(), 4095u);
  record = ParseVideoRecord(longest);
  EXPECT_EQ(record.status, RecordStatus::Ok);
  EXPECT_EQ(record.method, "");  // cut short: no request line end, so no version after the target
}

// What the request text shows of the URL; anything doubtful gives no URL.
TEST(RecordParserTest, UrlFromTheRequestText) {
  struct Case {
    std::string request;
    std::string method, target, host, url;
  } cases[] = {
      {kRequest, "GET", "/v/a.mp4?x=1", "cdn.example.com", "http://cdn.example.com/v/a.mp4?x=1"},
      {"GET /a HTTP/1.1\r\nhost:127.0.0.1:8080\r\n\r\n", "GET", "/a", "127.0.0.1:8080", "http://127.0.0.1:8080/a"},
      {"GET /a HTTP/1.1\r\nHOST: \t h \t\r\n\r\n", "GET", "/a", "h", "http://h/a"},
      {"GET /a HTTP/1.1\r\nHost: [::1]:81\r\n\r\n", "GET", "/a", "[::1]:81", "http://[::1]:81/a"},
      {"GET /a HTTP/1.0\r\nHost: h", "GET", "/a", "h", "http://h/a"},
      {"POST /up HTTP/1.1\r\nHost: h\r\n\r\n", "POST", "/up", "h", "http://h/up"},
      // absolute-form targets are kept as they are, whatever the Host says
      {"GET http://other.example/v.mp4 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "http://other.example/v.mp4", "h",
       "http://other.example/v.mp4"},
      {"GET HTTPS://other.example/v.mp4 HTTP/1.1\r\n\r\n", "GET", "HTTPS://other.example/v.mp4", "",
       "HTTPS://other.example/v.mp4"},
      {"GET ftp://other.example/v.mp4 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "ftp://other.example/v.mp4", "h", ""},
      {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS", "*", "h", ""},
      {"CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n", "CONNECT", "h:443", "h:443", ""},
      // no Host, several, or one with bytes a host cannot have
      {"GET /a HTTP/1.1\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost:\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: a b\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: a\rb\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: a\nHost: b\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: user@h\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: h/x\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost: h\x01\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nHost : h\r\n\r\n", "GET", "/a", "", ""},
      {"GET /a HTTP/1.1\r\nX-Host: h\r\n\r\n", "GET", "/a", "", ""},
      // a Host after the blank line is body, not a header
      {"GET /a HTTP/1.1\r\n\r\nHost: h\r\n", "GET", "/a", "", ""},
      // request lines that are none
      {"", "", "", "", ""},
      {"GET /a\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET  /a HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET /a b HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET /a HTTP/1.1 \r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET /a FTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"G(T /a HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET /a\tb HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"GET /a\x7f HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
      {"\r\nGET /a HTTP/1.1\r\nHost: h\r\n\r\n", "", "", "", ""},
  };
  for (const Case& c : cases) {
    VideoRecord record = ParseVideoRecord(Record(c.request));
    ASSERT_EQ(record.status, RecordStatus::Ok) << c.request;
    EXPECT_EQ(record.method, c.method) << c.request;
    EXPECT_EQ(record.target, c.target) << c.request;
    EXPECT_EQ(record.host, c.host) << c.request;
    EXPECT_EQ(record.url, c.url) << c.request;
  }
}

}  // namespace
