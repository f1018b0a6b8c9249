// Traffic fed in at the analysis entry points, through recognition, into the video ring.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "header_lookup.h"
#include "header_reference.h"
#include "http/connection_record.h"
#include "http/request_analysis.h"
#include "http/response_driver.h"
#include "ring_reader_process.h"
#include "video/recognition.h"
#include "video_flow_fixture.h"

namespace {

const std::string Get = "GET /video/clip.mp4?id=7 HTTP/1.1\r\nHost: cdn.example.com\r\nAccept: */*\r\n\r\n";

std::string Header(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }
std::string PlainHeader(std::size_t contentLength) {
  return Header("Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(contentLength) + "\r\n");
}
// A body with `signature` at `offset`, filled with dots; none of the signatures is made of dots.
std::string Body(std::size_t size, const std::string& signature = "", std::size_t offset = 0) {
  std::string body(size, '.');
  body.replace(offset, signature.size(), signature);
  return body.substr(0, size);
}
// The record read `header` as the response's head: complete, with the answers the head gives.
void ExpectHeaderTaken(const ConnectionRecord& record, const std::string& header) {
  EXPECT_TRUE(record.response.HeadComplete());
  EXPECT_EQ(record.response.Summary().videoContentType, ReferenceVideoMarker(header));
  EXPECT_EQ(record.response.Summary().contentLength, ReferenceContentLength(header));
}

const std::string Mp4Start(
    "\0\0\0\x18"
    "ftypmp42",
    12);

class ResponseFlowTest : public VideoFlowTest {
 protected:
  void Send(ConnectionRecord& on, const std::string& bytes) {
    HandleRequestData(&on, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // As a receive replacement does: the judge's videos are reported once the bytes are analysed.
  void Receive(ConnectionRecord& on, const std::string& bytes) {
    Recognition judge;
    EXPECT_EQ(HandleResponseData(&on, bytes.data(), static_cast<std::uint32_t>(bytes.size()), judge), 1);
    judge.Report();
  }
  void Send(const std::string& bytes) { Send(record, bytes); }
  void Receive(const std::string& bytes) { Receive(record, bytes); }
  // The records waiting in the ring, taken by the reader in another process, parsed.
  std::vector<Json::Value> Records() {
    std::vector<Json::Value> values;
    for (const std::string& text : TakeRecordsInOtherProcess(capture.Suffix())) values.push_back(Parse(text));
    return values;
  }

  ConnectionRecord record;
};

TEST_F(ResponseFlowTest, BadArguments) {
  const char byte = 'H';
  Recognition judge;
  EXPECT_EQ(HandleResponseData(nullptr, &byte, 1, judge), -1);
  EXPECT_EQ(HandleResponseData(&record, nullptr, 1, judge), -1);
  EXPECT_EQ(HandleResponseData(&record, &byte, 0, judge), -1);
  EXPECT_FALSE(record.response.Started());
}

TEST_F(ResponseFlowTest, WholeResponseInOneChunk) {
  Send(Get);
  const std::string header = PlainHeader(1048576);
  const std::string body = Body(100, Mp4Start);
  Receive(header + body);
  ExpectHeaderTaken(record, header);
  EXPECT_EQ(record.exchange.sniff.View(), body.substr(0, 64));
  EXPECT_TRUE(record.exchange.videoChecked);
  const std::vector<Json::Value> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["DownloadUrl"].asString(), Get);
  EXPECT_EQ(records[0]["FileSize"].asString(), "1048576");
  EXPECT_EQ(records[0]["TaskID"].asString(), "task-42");
}

TEST_F(ResponseFlowTest, HeaderThenFortyAndFortyBodyBytes) {
  Send(Get);
  const std::string body = Body(80, "FLV", 30);
  Receive(PlainHeader(80));
  Receive(body.substr(0, 40));
  EXPECT_TRUE(record.exchange.sniff.View().empty());
  EXPECT_FALSE(record.exchange.videoChecked);
  EXPECT_EQ(capture.Waiting(), 0u);
  Receive(body.substr(40));
  EXPECT_EQ(record.exchange.sniff.View(), body.substr(0, 64));
  EXPECT_TRUE(record.exchange.videoChecked);
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ResponseFlowTest, BodyOfExactlySixtyFourBytesIsNeverRecognised) {
  Send(Get);
  Receive(Header("Content-Type: video/mp4\r\nContent-Length: 64\r\n") + Body(64, Mp4Start));
  EXPECT_FALSE(record.exchange.videoChecked);
  EXPECT_TRUE(record.exchange.sniff.View().empty());
  EXPECT_EQ(capture.Waiting(), 0u);
  EXPECT_FALSE(capture.NotifiedSinceLastLook());
}

TEST_F(ResponseFlowTest, ChunkedBodyIsSniffedWithoutItsFraming) {
  Send(Get);
  const std::string body = Body(100, "mdat", 50);
  std::string framed = Header("Transfer-Encoding: chunked\r\n");
  for (std::size_t at = 0, size = 1; at < body.size(); at += size, size = size % 3 + 1) {
    const std::string piece = body.substr(at, size);
    framed += std::to_string(piece.size()) + "\r\n" + piece + "\r\n";
  }
  framed += "0\r\n\r\n";
  for (std::size_t at = 0; at < framed.size() && !record.exchange.videoChecked; at += 5) Receive(framed.substr(at, 5));
  ExpectHeaderTaken(record, Header("Transfer-Encoding: chunked\r\n"));
  EXPECT_EQ(record.exchange.sniff.View(), body.substr(0, 64));
  const std::vector<Json::Value> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["FileSize"].asString(), "-1");
}

// Trailer fields do not hold the verdict back, and the response ends its
// exchange: responses after it on the same request are not judged and pile up nothing.
TEST_F(ResponseFlowTest, AChunkedResponseWithTrailersIsJudgedAndEndsTheExchange) {
  Send(Get);
  const std::string response =
      Header("Transfer-Encoding: chunked\r\n") + "64\r\n" + Body(100, "FLV") + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
  for (int i = 0; i < 50; ++i) Receive(response);
  EXPECT_TRUE(record.exchange.videoChecked);
  EXPECT_TRUE(record.response.Body().empty());
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ResponseFlowTest, TwoResponsesGiveTheSameRecordsHoweverTheReceivesCutThem) {
  // A short response, then a video that answers no request followed: one receive or two, no record.
  const std::string first = PlainHeader(10) + Body(10);
  const std::string second = Header("Content-Type: video/mp4\r\nContent-Length: 100\r\n") + Body(100, Mp4Start);
  for (const std::vector<std::string>& receives :
       {std::vector<std::string>{first + second}, std::vector<std::string>{first, second}}) {
    ConnectionRecord on;
    Send(on, Get);
    for (const std::string& bytes : receives) Receive(on, bytes);
    EXPECT_EQ(Records().size(), 0u) << receives.size() << " receives";
  }
  // The next request followed is judged on its own response.
  ConnectionRecord on;
  Send(on, Get);
  Receive(on, first);
  on.state = Idle;  // as the receive replacements leave a record whose request went out
  Send(on, Get);
  Receive(on, second);
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ResponseFlowTest, StrayLineEndsBeforeTheStatusLine) {
  const std::string header = Header("Content-Type: video/mp4\r\n");
  for (bool separateChunk : {false, true}) {
    ConnectionRecord on;
    Send(on, Get);
    if (separateChunk) {
      Receive(on, "\r\n");
      Receive(on, "\r\n" + header + Body(65));
    } else {
      Receive(on, "\r\n\r\n" + header + Body(65));
    }
    {
      SCOPED_TRACE(::testing::Message() << separateChunk);
      ExpectHeaderTaken(on, header);
    }
    EXPECT_TRUE(on.exchange.videoChecked);
  }
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(ResponseFlowTest, HeaderBlockSplitOverThreeChunks) {
  // Content-Length in the middle piece, the marker at the end of the block.
  const std::string header =
      Header("Server: test\r\nContent-Length: 1048576\r\nX-Pad: 1\r\nContent-Type: video/mp4\r\n");
  const std::size_t cuts[][2] = {{5, 40}, {20, 30}, {1, header.size() - 1}, {header.size() - 3, header.size() - 1}};
  for (const auto& cut : cuts) {
    ConnectionRecord on;
    Send(on, Get);
    Receive(on, header.substr(0, cut[0]));
    Receive(on, header.substr(cut[0], cut[1] - cut[0]));
    EXPECT_FALSE(on.response.HeadComplete());
    Receive(on, header.substr(cut[1]) + Body(70));
    EXPECT_TRUE(on.response.HeadComplete());
    {
      SCOPED_TRACE(::testing::Message() << cut[0] << "," << cut[1]);
      ExpectHeaderTaken(on, header);
    }
    EXPECT_TRUE(on.exchange.videoChecked);
    const std::vector<Json::Value> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["FileSize"].asString(), "1048576");
  }
}

TEST_F(ResponseFlowTest, StrayCarriageReturnAndLineFeedInSeparateChunks) {
  const std::string header = Header("Content-Type: video/mp4\r\n");
  Send(Get);
  Receive("\r");
  Receive("\nHT");
  Receive(header.substr(2) + Body(65));
  ExpectHeaderTaken(record, header);
  EXPECT_EQ(Records().size(), 1u);
}

// An interim response (100 Continue, 103 Early Hints) comes before the final one on the same
// parser; the final response's header block is the one that counts.
TEST_F(ResponseFlowTest, InterimResponsesGiveWayToTheFinalHeaderBlock) {
  const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  const std::string header = Header("Content-Type: video/mp4\r\nContent-Length: 1048576\r\n");
  const std::string stream = interim + "HTTP/1.1 100 Continue\r\n\r\n" + header + Body(70);
  const std::size_t cuts[] = {0, 10, interim.size(), interim.size() + 5, interim.size() + 27, interim.size() + 40,
                              stream.size() - 70};
  for (std::size_t cut : cuts) {
    ConnectionRecord on;
    Send(on, Get);
    if (cut > 0) Receive(on, stream.substr(0, cut));
    Receive(on, stream.substr(cut));
    EXPECT_TRUE(on.response.HeadComplete()) << cut;
    {
      SCOPED_TRACE(::testing::Message() << cut);
      ExpectHeaderTaken(on, header);
    }
    EXPECT_TRUE(on.exchange.videoChecked) << cut;
    const std::vector<Json::Value> records = Records();
    ASSERT_EQ(records.size(), 1u) << cut;
    EXPECT_EQ(records[0]["FileSize"].asString(), "1048576") << cut;
  }
}

TEST_F(ResponseFlowTest, AdvertisingHostTakesTheHeaderButNeverRecognises) {
  Send(Get);
  record.exchange.adHost = true;
  const std::string header = Header("Content-Type: video/mp4\r\n");
  Receive(header + Body(100, Mp4Start));
  for (int i = 0; i < 64; ++i) Receive(std::string(16384, 'x'));
  ExpectHeaderTaken(record, header);
  EXPECT_TRUE(record.exchange.sniff.View().empty());
  EXPECT_FALSE(record.exchange.videoChecked);
  EXPECT_TRUE(record.response.Body().empty()) << "body bytes kept for nothing";
  EXPECT_EQ(capture.Waiting(), 0u);
}

TEST_F(ResponseFlowTest, NonHttpBytesGatherNothing) {
  Send(Get);
  Receive(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(200, 'F'));
  Receive(PlainHeader(100) + Body(100, "FLV"));
  EXPECT_FALSE(record.response.HeadComplete());
  EXPECT_TRUE(record.exchange.sniff.View().empty());
  EXPECT_FALSE(record.exchange.videoChecked);
  EXPECT_EQ(capture.Waiting(), 0u);
}

// Without a request there is no address to report: a response to a request
// not followed is judged, and no record with an empty DownloadUrl is written.
TEST_F(ResponseFlowTest, ResponseToAnUnfollowedPostIsJudgedButNotReported) {
  Send("POST /upload HTTP/1.1\r\nHost: cdn.example.com\r\nContent-Length: 0\r\n\r\n");
  Receive(Header("Content-Type: video/mp4\r\n") + Body(65));
  EXPECT_TRUE(record.exchange.videoChecked);
  EXPECT_EQ(Records().size(), 0u);
}

// HTTP header names are matched without regard to case, with any blanks or
// tabs after the colon; the type's own letters as they are.
TEST_F(ResponseFlowTest, ContentTypeMarkerInAnyCase) {
  struct Case {
    const char* line;
    bool video;
  } cases[] = {
      {"Content-Type: video/mp4\r\n", true},
      {"content-type: video/MP2T\r\n", true},
      {"Content-type:video/mp4\r\n", true},
      {"CONTENT-TYPE:\t video/webm\r\n", true},
      {"X-Content-Type: video/webm\r\n", true},
      {"Content-Type: Video/mp4\r\n", false},
      {"Content-Type: audio/mp4\r\n", false},
  };
  for (const Case& c : cases) {
    ConnectionRecord on;
    Send(on, Get);
    Receive(on, Header(c.line) + Body(200));
    EXPECT_TRUE(on.exchange.videoChecked) << c.line;
    EXPECT_EQ(Records().size(), c.video ? 1u : 0u) << c.line;
  }
}

TEST_F(ResponseFlowTest, SignaturesInTheFirstSixtyFourBodyBytes) {
  struct Case {
    std::string signature;
    std::size_t offset;
    bool video;
  } cases[] = {
      {"ftypmp4", 4, true},   {"ftypisom", 4, true}, {"ftypqt", 0, true},     {"ftypMSNV", 30, true},
      {"ftyp3gp4", 56, true}, {"ftypdash", 8, true}, {"M4V", 61, true},       {"HDV", 0, true},
      {"FLV", 0, true},       {"mdat", 60, true},    {"ftypisom", 58, false}, {"mdat", 61, false},
      {"FLV", 64, false},
  };
  for (const Case& c : cases) {
    ConnectionRecord on;
    Send(on, Get);
    Receive(on, PlainHeader(300) + Body(300, c.signature, c.offset));
    EXPECT_TRUE(on.exchange.videoChecked);
    EXPECT_EQ(Records().size(), c.video ? 1u : 0u) << c.signature << " at " << c.offset;
  }
}

TEST_F(ResponseFlowTest, FullRingLosesTheThirtyThirdButStillNotifies) {
  for (int i = 0; i < 33; ++i) {
    ConnectionRecord on;
    Send(on, "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n");
    if (i == 32) EXPECT_TRUE(capture.NotifiedSinceLastLook());
    Receive(on, PlainHeader(100) + Body(100, "FLV"));
  }
  EXPECT_TRUE(capture.NotifiedSinceLastLook());
  const std::vector<Json::Value> records = Records();
  ASSERT_EQ(records.size(), 32u);
  EXPECT_EQ(records[31]["DownloadUrl"].asString(), "GET /31 HTTP/1.1\r\nHost: h\r\n\r\n");
}

TEST_F(ResponseFlowTest, TaskIdEmptyAndSet) {
  for (const char* taskId : {"", "4711-abc"}) {
    capture.SetTaskId(taskId);
    ConnectionRecord on;
    Send(on, Get);
    Receive(on, PlainHeader(100) + Body(100, "HDV"));
    const std::vector<Json::Value> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["TaskID"].asString(), taskId);
  }
}

TEST_F(ResponseFlowTest, FileSizeFromContentLength) {
  struct Case {
    std::string header;
    const char* fileSize;
  } cases[] = {
      {PlainHeader(1048576), "1048576"},
      {Header("Content-Type: video/mp4\r\n"), "-1"},
  };
  for (const Case& c : cases) {
    ConnectionRecord on;
    Send(on, Get);
    Receive(on, c.header + Body(100, "mdat"));
    const std::vector<Json::Value> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["FileSize"].asString(), c.fileSize);
  }
}

TEST_F(ResponseFlowTest, NoBodyKeptOnceChecked) {
  Send(Get);
  Receive(PlainHeader(100 << 20) + Body(100));
  ASSERT_TRUE(record.exchange.videoChecked);
  EXPECT_TRUE(record.response.Body().empty());
  // A caller that keeps feeding the checked record adds no memory to it.
  for (int i = 0; i < 64; ++i) {
    Receive(std::string(16384, 'x'));
    ASSERT_TRUE(record.response.Body().empty());
  }
  EXPECT_EQ(record.exchange.sniff.View(), Body(64));
  EXPECT_EQ(capture.Waiting(), 0u);
}

}  // namespace
