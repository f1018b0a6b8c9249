#include "http/traffic.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "http/connection_record.h"
#include "http/exchange.h"
#include "http/request_start_search.h"

namespace {

void Sent(ConnectionRecord& record, const std::string& bytes) {
  AnalyseSentBytes(record, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                   FindRequestStart(bytes.data(), bytes.size()));
}

class CountingJudge final : public ExchangeJudge {
 public:
  void Judge(Exchange& exchange) override {
    exchange.videoChecked = true;
    ++judged;
  }
  int judged = 0;
};

TEST(Traffic, ASendThatCompletesARequestLeavesItSent) {
  ConnectionRecord record;
  Sent(record, "GET /a HTTP/1.1\r\n");
  EXPECT_EQ(record.state, CollectingRequest);
  Sent(record, "\r\n");
  EXPECT_EQ(record.state, RequestSent);
  Sent(record, "body");
  EXPECT_EQ(record.state, RequestSent);
  EXPECT_EQ(record.exchange.requestText, "GET /a HTTP/1.1\r\n\r\nbody");
}

TEST(Traffic, AReceiveAfterTheRequestWentOutFindsTheNextOne) {
  ConnectionRecord record;
  CountingJudge judge;
  Sent(record, "GET /a HTTP/1.1\r\n\r\n");
  // A receive still pending brings nothing, and the request is out all the same.
  AnalyseReceivedBytes(record, nullptr, 0, judge);
  EXPECT_EQ(record.state, Idle);
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 70\r\n\r\n" + std::string(70, 'v');
  AnalyseReceivedBytes(record, response.data(), static_cast<std::uint32_t>(response.size()), judge);
  EXPECT_EQ(judge.judged, 1);
  Sent(record, "GET /b HTTP/1.1\r\n\r\n");
  EXPECT_EQ(record.exchange.requestText, "GET /b HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(record.exchange.videoChecked);
}

TEST(Traffic, TheGateTellsTheRecordsFlags) {
  ConnectionRecord record;
  const std::uint32_t closed = 0;  // the header-block flag is the interception's, not the record's
  EXPECT_EQ(GateOf(record), closed);
  record.tracked = false;
  EXPECT_EQ(GateOf(record), closed | gate::kUntracked);
  record.tracked = true;
  record.exchange.videoChecked = true;
  EXPECT_EQ(GateOf(record), closed | gate::kResponseSettled);
  record.exchange.videoChecked = false;
  record.exchange.adHost = true;
  EXPECT_EQ(GateOf(record), closed | gate::kResponseSettled);
  record.exchange.adHost = false;
  Sent(record, "abcdxyzw");
  EXPECT_EQ(GateOf(record), closed | gate::kIdleHoldingNoStart);
  Sent(record, "abcG");  // a "GET " may start in the last bytes
  EXPECT_EQ(GateOf(record), 0u);
  Sent(record, "ET / HTTP/1.1\r\n");
  EXPECT_EQ(GateOf(record), 0u);
  // An exempt request: a receive still has to see that it went out.
  Sent(record, "Filter_Zub_Tags_Control: Yen_Vmmn\r\n\r\n");
  EXPECT_FALSE(record.tracked);
  EXPECT_EQ(GateOf(record) & gate::kUntracked, 0u);
  CountingJudge judge;
  AnalyseReceivedBytes(record, "HTTP/1.1 200 OK\r\n", 17, judge);
  EXPECT_EQ(GateOf(record), closed | gate::kUntracked);
  EXPECT_FALSE(record.response.Started());
}

// The invariant of kIdleHoldingNoStart: over random traffic, a record whose
// sends are skipped whenever the gate allows it decides every later step as
// the record that analysed every byte.
TEST(Traffic, SendsTheGateSkipsChangeNothingALaterStepFinds) {
  std::mt19937 random(20261225);
  const std::string pieces[] = {"G", "GE", "GET", "GET ", "E", "ET ", "T ", " ", "x", "xyzw", "abcdefgh",
                                "\r\n", "\r\n\r\n", "GET /a HTTP/1.1\r\nHost: ad.doubleclick.net\r\n\r\n"};
  CountingJudge judge;
  int skipped = 0;
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    ConnectionRecord analysed, gated;
    for (int step = 0; step < 40; ++step) {
      if (random() % 8 == 0) {
        // A receive still pending: a sent request's record is Idle again.
        AnalyseReceivedBytes(analysed, nullptr, 0, judge);
        AnalyseReceivedBytes(gated, nullptr, 0, judge);
        continue;
      }
      std::string bytes;
      for (int count = 1 + random() % 4; count > 0; --count) bytes += pieces[random() % std::size(pieces)];
      const std::size_t requestStart = FindRequestStart(bytes.data(), bytes.size());
      Sent(analysed, bytes);
      const bool skip = (GateOf(gated) & gate::kIdleHoldingNoStart) != 0 &&
                        LeavesIdleAsItWas(bytes.data(), static_cast<std::uint32_t>(bytes.size()), requestStart);
      if (skip) {
        ++skipped;
        ASSERT_EQ(GateOf(analysed), GateOf(gated)) << "step " << step;
      } else {
        Sent(gated, bytes);
      }
      ASSERT_EQ(gated.state, analysed.state) << "step " << step;
      ASSERT_EQ(gated.exchange.requestText, analysed.exchange.requestText) << "step " << step;
      ASSERT_EQ(gated.exchange.adHost, analysed.exchange.adHost) << "step " << step;
    }
  }
  EXPECT_GT(skipped, 500) << "the gate let too few sends skip to show anything";
}

}  // namespace
