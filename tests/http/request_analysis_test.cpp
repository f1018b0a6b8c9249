#include "http/request_analysis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "http/connection_record.h"

namespace {

const std::string kRequest = "GET /v.mp4 HTTP/1.1\r\nHost: cdn.example.com\r\nAccept: */*\r\n\r\n";

std::int32_t Send(ConnectionRecord& record, const std::string& bytes) {
  return HandleRequestData(&record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void SendAll(ConnectionRecord& record, const std::vector<std::string>& sends) {
  for (const std::string& bytes : sends) EXPECT_EQ(Send(record, bytes), 0);
}

TEST(HandleRequestData, RefusesBadArgumentsAndChangesNothing) {
  ConnectionRecord record(1);
  record.pendingText = "GE";
  EXPECT_EQ(HandleRequestData(nullptr, "GET ", 4), -1);
  EXPECT_EQ(HandleRequestData(&record, nullptr, 4), -1);
  EXPECT_EQ(HandleRequestData(&record, "T /", 0), -1);
  EXPECT_EQ(record.state, Idle);
  EXPECT_EQ(record.pendingText, "GE");
  EXPECT_TRUE(record.requestText.empty());
}

struct SplitCase {
  const char* name;
  std::vector<std::string> sends;
  std::int32_t state;
  std::string requestText;
};

class RequestStart : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RequestStart, FindsTheGetWhereverTheSendsSplitIt) {
  const SplitCase& c = GetParam();
  ConnectionRecord record(1);
  SendAll(record, c.sends);
  EXPECT_EQ(record.state, c.state);
  EXPECT_EQ(record.requestText, c.requestText);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, RequestStart,
    ::testing::Values(SplitCase{"whole", {kRequest}, RequestComplete, kRequest},
                      SplitCase{"get_split_two_then_rest", {"GE", kRequest.substr(2)}, RequestComplete, kRequest},
                      SplitCase{"bytes_before_get", {"abcdG", kRequest.substr(1)}, RequestComplete, kRequest},
                      SplitCase{"junk_then_get_in_next_send",
                                {"\x16\x03\x01zz", "yyGET /", " HTTP/1.1\r\n\r\n"},
                                RequestComplete,
                                "GET / HTTP/1.1\r\n\r\n"},
                      // Two short sends gather without a search; the third searches.
                      SplitCase{"short_sends_search_late", {"GE", "T "}, Idle, ""},
                      SplitCase{"short_sends_then_search", {"GE", "T ", "/"}, CollectingRequest, "GET /"},
                      SplitCase{"short_send_after_four", {"GE", "T ", "/", "\r"}, CollectingRequest, "GET /\r"},
                      SplitCase{"nine_bytes_complete", {"GET /\r\n\r\n"}, RequestComplete, "GET /\r\n\r\n"},
                      SplitCase{"eight_bytes_still_collecting", {"GET \r\n\r\n"}, CollectingRequest, "GET \r\n\r\n"},
                      SplitCase{"eight_bytes_then_longer", {"GET \r\n\r\n", "x"}, RequestComplete, "GET \r\n\r\nx"},
                      SplitCase{"blank_line_split_over_sends",
                                {"GET / HTTP/1.1\r\n\r", "\n"},
                                RequestComplete,
                                "GET / HTTP/1.1\r\n\r\n"},
                      SplitCase{"post_not_followed", {"POST /up HTTP/1.1\r\nHost: a\r\n\r\n", "body"}, Idle, ""},
                      SplitCase{"get_inside_upload",
                                {"POST /up HTTP/1.1\r\n\r\n", "dataGET /x\r\n\r\n"},
                                RequestComplete,
                                "GET /x\r\n\r\n"},
                      SplitCase{"lower_case_get", {"get / HTTP/1.1\r\n\r\n"}, Idle, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandleRequestData, PiecesOfOneToThreeBytesGatherUntilFour) {
  for (std::size_t piece = 1; piece <= 3; ++piece) {
    SCOPED_TRACE(piece);
    ConnectionRecord record(1);
    for (std::size_t at = 0; at < kRequest.size(); at += piece) {
      Send(record, kRequest.substr(at, piece));
      if (at + piece < 4) {
        EXPECT_EQ(record.state, Idle);
      }
    }
    EXPECT_EQ(record.state, RequestComplete);
    EXPECT_EQ(record.requestText, kRequest);
    EXPECT_TRUE(record.pendingText.empty());
  }
}

TEST(HandleRequestData, RequestStartPreparesTheRecordForANewResponse) {
  ConnectionRecord record(1);
  record.adHost = record.headerTaken = record.videoChecked = true;
  record.sniff = "old sniff";
  record.headerText.Add("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 3\r\n\r\n");
  record.parser.Reset(HttpResponseParser::Response);
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  record.parser.Execute(response.data(), response.size());

  Send(record, "xxGET / HTTP/1.1\r\n");
  EXPECT_EQ(record.state, CollectingRequest);
  EXPECT_FALSE(record.adHost);
  EXPECT_FALSE(record.headerTaken);
  EXPECT_FALSE(record.videoChecked);
  EXPECT_TRUE(record.sniff.empty());
  EXPECT_EQ(record.headerText.Size(), 0u);
  EXPECT_FALSE(record.headerText.HasVideoMarker());
  EXPECT_EQ(record.headerText.ContentLength(), -1);
  EXPECT_TRUE(record.pendingText.empty());
  EXPECT_FALSE(record.parser.IsResponseMode());
  EXPECT_TRUE(record.parser.BodyText().empty());
}

TEST(HandleRequestData, TrafficWithoutGetCostsConstantMemory) {
  ConnectionRecord record(1);
  std::mt19937 random(7);
  std::string send(16 * 1024, '\0');
  for (int i = 0; i < 64; ++i) {
    for (char& c : send) c = static_cast<char>(random() % 200);  // no 'G': never a request
    Send(record, send);
    ASSERT_LE(record.pendingText.size(), 4u);
  }
  EXPECT_EQ(record.state, Idle);
  EXPECT_TRUE(record.requestText.empty());
}

TEST(HandleRequestData, LaterSendsAppendWhileTheRequestIsDone) {
  ConnectionRecord record(1);
  Send(record, kRequest);
  ASSERT_EQ(record.state, RequestComplete);
  Send(record, "abc");  // before the caller moved it on
  EXPECT_EQ(record.state, RequestSent);
  EXPECT_EQ(record.pendingText, "");
  Send(record, "defgh");
  EXPECT_EQ(record.requestText, kRequest + "abcdefgh");
  EXPECT_EQ(record.pendingText, "efgh");  // the tail is all a later search can use
}

TEST(HandleRequestData, SecondGetAfterRecognitionIsOnlyAppended) {
  ConnectionRecord record(1);
  Send(record, kRequest);
  record.state = RequestSent;
  record.videoChecked = true;  // the receive side no longer returns the record to Idle
  const std::string second = "GET /second HTTP/1.1\r\n\r\n";
  Send(record, second);
  EXPECT_EQ(record.state, RequestSent);
  EXPECT_EQ(record.requestText, kRequest + second);
  EXPECT_TRUE(record.videoChecked);
}

TEST(HandleRequestData, GetLeftInPendingStartsTheNextRequestOnceIdle) {
  ConnectionRecord record(1);
  Send(record, kRequest);
  record.state = RequestSent;
  Send(record, "tail GET /next HTTP/1.1\r\n");
  record.state = Idle;  // the response arrived
  Send(record, "\r\n");
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.requestText, "GET /next HTTP/1.1\r\n\r\n");
}

TEST(HandleRequestData, KeepsAFixedAmountAfterTheHeaderBlock) {
  ConnectionRecord record(1);
  const std::string body(3000, 'b');
  Send(record, kRequest + body);
  record.state = RequestSent;
  Send(record, body);
  Send(record, body);
  EXPECT_EQ(record.requestText, kRequest + std::string(MaxRequestBytesAfterHeader, 'b'));

  ConnectionRecord big(2);
  Send(big, kRequest + std::string(3 * MaxRequestBytesAfterHeader, 'b'));
  EXPECT_EQ(big.state, RequestComplete);
  EXPECT_EQ(big.requestText, kRequest + std::string(MaxRequestBytesAfterHeader, 'b'));
}

TEST(HandleRequestData, LongHeaderBlockStaysWhole) {
  ConnectionRecord record(1);
  const std::string cookie = "Cookie: " + std::string(20000, 'c') + "\r\n";
  const std::string request = "GET / HTTP/1.1\r\n" + cookie + cookie + "\r\n";
  for (std::size_t at = 0; at < request.size(); at += 1460) Send(record, request.substr(at, 1460));
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.requestText, request);
}

TEST(HandleRequestData, GivesUpOnAHeaderBlockThatNeverEnds) {
  ConnectionRecord record(1);
  Send(record, "GET ");
  const std::string filler(16 * 1024, 'x');
  for (std::size_t sent = 0; sent <= MaxRequestHeaderBytes; sent += filler.size()) Send(record, filler);
  EXPECT_EQ(record.state, Idle);
  EXPECT_TRUE(record.requestText.empty());
  Send(record, kRequest);
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.requestText, kRequest);
}

struct HostCase {
  const char* name;
  std::string request;
  bool adHost;
};

class AdvertisingHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(AdvertisingHost, FlagsRequestsToListedHosts) {
  ConnectionRecord record(1);
  Send(record, GetParam().request);
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.adHost, GetParam().adHost);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, AdvertisingHost,
    ::testing::Values(HostCase{"sub_domain", "GET / HTTP/1.1\r\nHost: ad.doubleclick.net\r\n\r\n", true},
                      HostCase{"each_entry", "GET / HTTP/1.1\r\nHost: ib.adnxs.com\r\n\r\n", true},
                      HostCase{"last_entry", "GET / HTTP/1.1\r\nHost: pagead2.googlesyndication.com\r\n\r\n", true},
                      HostCase{"in_the_middle", "GET / HTTP/1.1\r\nHost: doubleclick.net.example.com\r\n\r\n", false},
                      HostCase{"lower_case_name", "GET / HTTP/1.1\r\nhost: ad.doubleclick.net\r\n\r\n", false},
                      HostCase{"ordinary_host", "GET / HTTP/1.1\r\nHost: video.example.com\r\n\r\n", false},
                      HostCase{"host_line_only_in_body",
                               "GET / HTTP/1.1\r\nAccept: */*\r\n\r\nx\r\nHost: ad.doubleclick.net\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckAdHost, RunsOnlyOnceTheRequestIsComplete) {
  ConnectionRecord record(1);
  record.requestText = "GET / HTTP/1.1\r\nHost: a.adnxs.com\r\n\r\n";
  EXPECT_EQ(CheckAdHost(&record), 0);
  EXPECT_FALSE(record.adHost);
  record.state = RequestSent;
  EXPECT_EQ(CheckAdHost(&record), 0);
  EXPECT_TRUE(record.adHost);
  record.requestText.clear();
  EXPECT_EQ(CheckAdHost(&record), -1);
  EXPECT_TRUE(record.adHost);  // never cleared here
}

TEST(CheckAdHost, ListHoldsThreeHostsSplitAtCommas) {
  const std::string list = AdHostList;
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 2);
  EXPECT_EQ(list.find(' '), std::string::npos);
}

// The rules as first written: every byte kept, every text searched from its start.
struct UnboundedModel {
  RequestState state = Idle;
  std::string pendingText;
  std::string requestText;

  void Send(const std::string& bytes) {
    switch (state) {
      case Idle: {
        const bool search = bytes.size() >= 4 || pendingText.size() >= 4;
        pendingText += bytes;
        std::size_t p = search ? pendingText.find("GET ") : std::string::npos;
        if (p != std::string::npos) {
          state = CollectingRequest;
          requestText = pendingText.substr(p);
          pendingText.clear();
        }
        break;
      }
      case CollectingRequest:
        requestText += bytes;
        break;
      case RequestComplete:
        requestText += bytes;
        state = RequestSent;
        break;
      case RequestSent:
        requestText += bytes;
        pendingText = bytes;
        break;
    }
    if (state == CollectingRequest && requestText.size() > 8 && requestText.find("\r\n\r\n") != std::string::npos)
      state = RequestComplete;
  }

  // What the bounded record keeps of the model's text.
  std::string KeptRequestText() const {
    std::size_t end = requestText.find("\r\n\r\n");
    if (end == std::string::npos) return requestText;
    return requestText.substr(0, end + 4 + MaxRequestBytesAfterHeader);
  }
};

std::string RandomSend(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"G", "E", "T", " ", "/", "\r", "\n", "x", "GET ", "\r\n\r\n", "\xff"};
  const unsigned kind = random() % 100;
  const std::size_t length = kind < 70 ? 1 + random() % 6 : kind < 97 ? 7 + random() % 40 : 100 + random() % 6000;
  std::string bytes;
  while (bytes.size() < length) bytes += pieces[random() % pieces.size()];
  bytes.resize(length);
  return bytes;
}

TEST(HandleRequestData, BoundedTextsGiveTheOutcomeOfTheUnboundedRules) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ConnectionRecord record(1);
    UnboundedModel model;
    for (int step = 0; step < 300; ++step) {
      const std::string bytes = RandomSend(random);
      Send(record, bytes);
      model.Send(bytes);
      ASSERT_EQ(record.state, model.state) << "step " << step;
      ASSERT_EQ(record.requestText, model.KeptRequestText()) << "step " << step;
      ASSERT_LE(record.pendingText.size(), MaxRequestHeaderBytes + MaxRequestBytesAfterHeader);
      const unsigned event = random() % 10;
      if (event < 5 && record.state == RequestComplete) {  // the send returned
        record.state = model.state = RequestSent;
      } else if (event == 5 && record.state >= RequestComplete) {  // a response came in
        record.state = model.state = Idle;
      }
    }
  }
}

}  // namespace
