#include "video/recognition.h"

#include <gtest/gtest.h>

#include <string>

#include "http/connection_record.h"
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
  std::int32_t Recognize(const std::string& header, const std::string& sniff) {
    record.headerText.Clear();
    record.headerText.Add(header);
    record.sniff = sniff;
    return RecognizeVideo(&record);
  }
  ConnectionRecord record{7};
};

TEST_F(RecognizeVideoTest, NoRecordOrShortSniffChangesNothing) {
  EXPECT_EQ(RecognizeVideo(nullptr), -1);
  for (std::size_t size : {0u, 1u, 63u}) {
    for (bool before : {false, true}) {
      record.videoChecked = before;
      EXPECT_EQ(Recognize("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n", std::string(size, 'F')), -1);
      EXPECT_EQ(record.videoChecked, before);
    }
  }
  EXPECT_EQ(probe.Waiting(), 0u);
  EXPECT_FALSE(probe.NotifiedSinceLastLook());
}

TEST_F(RecognizeVideoTest, HeaderMarker) {
  struct Case {
    const char* header;
    std::int32_t expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nX-Content-Type: video/webm\r\n\r\n", 1},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nContent-Type: video/\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\ncontent-type: video/mp4\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Type:video/mp4\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Type: Video/mp4\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Type:  video/mp4\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\n\r\n", -1},
  };
  for (const Case& c : cases) {
    record.videoChecked = false;
    EXPECT_EQ(Recognize(c.header, std::string(kSniffSize, '\0')), c.expected) << c.header;
    EXPECT_TRUE(record.videoChecked) << c.header;
    EXPECT_EQ(probe.TakeAll().size(), c.expected == 1 ? 1u : 0u) << c.header;
  }
}

TEST_F(RecognizeVideoTest, EachSignatureAnywhereWhollyInsideTheWindow) {
  const char* signatures[] = {"ftypmp4",  "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4",
                              "ftypdash", "M4V",      "HDV",    "FLV",      "mdat"};
  for (const std::string signature : signatures) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{17}, kSniffSize - signature.size()}) {
      record.videoChecked = false;
      EXPECT_EQ(Recognize(PlainHeader, At(offset, signature)), 1) << signature << " at " << offset;
      EXPECT_TRUE(record.videoChecked);
    }
    // The last byte just past the window: a longer sniff is still cut at 64 bytes.
    record.videoChecked = false;
    EXPECT_EQ(Recognize(PlainHeader, At(kSniffSize - signature.size() + 1, signature, kSniffSize + 16)), -1) << signature;
    EXPECT_TRUE(record.videoChecked);
  }
  EXPECT_EQ(probe.TakeAll().size(), 30u);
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
    record.videoChecked = false;
    EXPECT_EQ(Recognize(PlainHeader, c.sniff), c.expected) << c.name;
    EXPECT_TRUE(record.videoChecked) << c.name;
    EXPECT_EQ(probe.TakeAll().size(), c.expected == 1 ? 1u : 0u) << c.name;
  }
}

TEST_F(RecognizeVideoTest, OneReportPerVerdictAndEventEachTime) {
  record.requestText = "GET /clip HTTP/1.1\r\n\r\n";
  EXPECT_EQ(Recognize(PlainHeader, At(0, "FLV")), 1);
  EXPECT_TRUE(probe.NotifiedSinceLastLook());
  EXPECT_EQ(Recognize(PlainHeader, At(0, "nothing")), -1);
  EXPECT_FALSE(probe.NotifiedSinceLastLook());
  const std::vector<std::string> records = probe.TakeAll();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"DownloadUrl\":\"GET /clip HTTP/1.1\\r\\n\\r\\n\""), std::string::npos) << records[0];
}

}  // namespace
