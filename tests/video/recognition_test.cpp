#include "video/recognition.h"

#include <gtest/gtest.h>

#include <string>

#include "http/response_header_text.h"
#include "video_flow_fixture.h"

namespace {

std::string At(std::size_t offset, const std::string& bytes, std::size_t size = kSniffSize) {
  std::string sniff(size, '.');
  sniff.replace(offset, bytes.size(), bytes);
  return sniff;
}

const std::string PlainHeader = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

class RecognizeVideoTest : public VideoFlowTest {
 protected:
  // The verdict on a response with this header block and sniff, judged as a
  // reader hands it on: a video is reported.
  std::int32_t Recognize(const std::string& header, const std::string& sniff) {
    ResponseHeaderText text;
    text.Add(header);
    exchange.response = text.Summary();
    exchange.sniff.Clear();
    exchange.sniff.Append(sniff);
    const bool checkedBefore = exchange.videoChecked;
    const std::int32_t verdict = RecognizeVideo(exchange);
    // The judge agrees, and reports exactly the videos.
    const bool checkedAfter = exchange.videoChecked;
    exchange.videoChecked = checkedBefore;
    Recognition judge;
    judge.Judge(exchange);
    EXPECT_EQ(judge.FoundAny(), verdict == 1);
    EXPECT_EQ(exchange.videoChecked, checkedAfter);
    judge.Report();
    return verdict;
  }
  Exchange exchange = [] {
    Exchange e(Scheme::Http);
    e.requestText = "GET /clip HTTP/1.1\r\n\r\n";
    return e;
  }();
};

TEST_F(RecognizeVideoTest, ShortSniffChangesNothing) {
  for (std::size_t size : {0u, 1u, 63u}) {
    for (bool before : {false, true}) {
      exchange.videoChecked = before;
      EXPECT_EQ(Recognize("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n", std::string(size, 'F')), -1);
      EXPECT_EQ(exchange.videoChecked, before);
    }
  }
  EXPECT_EQ(capture.Waiting(), 0u);
  EXPECT_FALSE(capture.NotifiedSinceLastLook());
}

TEST_F(RecognizeVideoTest, HeaderMarker) {
  struct Case {
    const char* header;
    std::int32_t expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nX-Content-Type: video/webm\r\n\r\n", 1},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nContent-Type: video/\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\ncontent-type: video/mp4\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nContent-type: video/MP2T\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nContent-Type:video/mp4\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nContent-Type: \t video/mp4\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nContent-Type: Video/mp4\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\n\r\n", -1},
  };
  for (const Case& c : cases) {
    exchange.videoChecked = false;
    EXPECT_EQ(Recognize(c.header, std::string(kSniffSize, '\0')), c.expected) << c.header;
    EXPECT_TRUE(exchange.videoChecked) << c.header;
    EXPECT_EQ(capture.TakeAll().size(), c.expected == 1 ? 1u : 0u) << c.header;
  }
}

TEST_F(RecognizeVideoTest, EachSignatureAnywhereWhollyInsideTheWindow) {
  const char* signatures[] = {"ftypmp4",  "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4",
                              "ftypdash", "M4V",      "HDV",    "FLV",      "mdat"};
  for (const std::string signature : signatures) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{17}, kSniffSize - signature.size()}) {
      exchange.videoChecked = false;
      EXPECT_EQ(Recognize(PlainHeader, At(offset, signature)), 1) << signature << " at " << offset;
      EXPECT_TRUE(exchange.videoChecked);
    }
    // The last byte just past the window: a longer sniff is still cut at 64 bytes.
    exchange.videoChecked = false;
    EXPECT_EQ(Recognize(PlainHeader, At(kSniffSize - signature.size() + 1, signature, kSniffSize + 16)), -1) << signature;
    EXPECT_TRUE(exchange.videoChecked);
  }
  EXPECT_EQ(capture.TakeAll().size(), 30u);
}

TEST_F(RecognizeVideoTest, WindowBoundariesAndBytes) {
  struct Case {
    const char* name;
    std::string sniff;
    std::int32_t expected;
  } cases[] = {
      {"mdat at 60", At(60, "mdat"), 1},
      {"ftypisom at 58", At(58, "ftypisom", 66), -1},
      {"box header with brand mp42",
       At(0, std::string("\0\0\0\x18"
                         "ftypmp42isom",
                         16)),
       1},
      {"after NUL bytes", At(40, "ftypqt", kSniffSize).replace(0, 40, 40, '\0'), 1},
      {"text body naming FLV", At(0, "Flash video (FLV) is explained on this page, in plain text....."), 1},
      {"lower case flv", At(0, "flv m4v hdv mdaT ftypMP4"), -1},
      {"split signature", At(10, "ftyp mp4"), -1},
      {"all zero", std::string(kSniffSize, '\0'), -1},
  };
  for (const Case& c : cases) {
    exchange.videoChecked = false;
    EXPECT_EQ(Recognize(PlainHeader, c.sniff), c.expected) << c.name;
    EXPECT_TRUE(exchange.videoChecked) << c.name;
    EXPECT_EQ(capture.TakeAll().size(), c.expected == 1 ? 1u : 0u) << c.name;
  }
}

TEST_F(RecognizeVideoTest, OneReportPerVerdictAndEventEachTime) {
  exchange.requestText = "GET /clip HTTP/1.1\r\n\r\n";
  EXPECT_EQ(Recognize(PlainHeader, At(0, "FLV")), 1);
  EXPECT_TRUE(capture.NotifiedSinceLastLook());
  EXPECT_EQ(Recognize(PlainHeader, At(0, "nothing")), -1);
  EXPECT_FALSE(capture.NotifiedSinceLastLook());
  const std::vector<std::string> records = capture.TakeAll();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"DownloadUrl\":\"GET /clip HTTP/1.1\\r\\n\\r\\n\""), std::string::npos) << records[0];
}

// The judge keeps what a record needs when it judges, so that a reader may
// move on to its next exchange before the reports are written: in order.
TEST_F(RecognizeVideoTest, TheJudgeReportsWhatItFoundInOrderOnceAsked) {
  Recognition judge;
  for (const char* path : {"/a", "/b", "/c"}) {
    exchange.Clear();
    exchange.requestText = std::string("GET ") + path;
    exchange.response.contentLength = 7;
    exchange.sniff.Append(At(0, "mdat"));
    judge.Judge(exchange);
  }
  exchange.Clear();
  EXPECT_EQ(capture.Waiting(), 0u);
  judge.Report();
  const std::vector<std::string> records = capture.TakeAll();
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Parse(records[i])["DownloadUrl"].asString(), std::string("GET /") + "abc"[i]);
    EXPECT_EQ(Parse(records[i])["FileSize"].asString(), "7");
  }
  judge.Report();
  EXPECT_EQ(capture.Waiting(), 0u);
}

}  // namespace
