#include "intercept/marker_header.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "http/request_analysis.h"
#include "http/request_start_search.h"
#include "marker_reference.h"

namespace {

const std::string Marker = "Filter_Zub_Tags_Control: Yen_Vmmn\r\n";

// The caller's sends through the removal, each taken by the real send in
// part or whole, against the rule over the whole stream.
struct Socket {
  MarkerStream stream;
  MarkerReference reference;
  std::string wire;
  int shortenedSends = 0;

  // Returns how many of the caller's bytes went out.
  std::size_t Send(const std::string& offered, std::size_t takes) {
    const std::size_t requestStart = FindRequestStart(offered.data(), offered.size());
    const OutgoingRequest outgoing = PrepareRequest(offered.data(), offered.size(), requestStart, stream);
    const std::string& given = outgoing.marked ? outgoing.shortened : offered;
    shortenedSends += outgoing.marked;
    EXPECT_EQ(given, reference.Expected(offered)) << ::testing::PrintToString(reference.Stream() + "|" + offered);
    const std::size_t taken = std::min(takes, given.size());
    wire += given.substr(0, taken);
    const std::size_t callerCount = static_cast<std::size_t>(outgoing.CallerCount(static_cast<int>(taken)));
    // As a send does: the "GET " found in the whole buffer, whatever part of it went out.
    stream.Advance(std::string_view(offered).substr(0, callerCount), requestStart);
    reference.WentOut(offered, callerCount);
    return callerCount;
  }
};

TEST(MarkerHeader, LinesOfAHeaderBlockGoWhicheverSendCarriesThem) {
  const struct {
    const char* name;
    std::vector<std::string> sends;
    std::string wire;
  } cases[] = {
      {"one send", {"GET / HTTP/1.1\r\n" + Marker + "\r\n"}, "GET / HTTP/1.1\r\n\r\n"},
      {"a later send", {"GET / HTTP/1.1\r\n", Marker, "\r\n"}, "GET / HTTP/1.1\r\n\r\n"},
      {"after a line end cut in two", {"GET / HTTP/1.1\r", "\n" + Marker + "\r\n"}, "GET / HTTP/1.1\r\n\r\n"},
      {"a GET cut in two", {"xG", "ET / HTTP/1.1\r\n" + Marker + "\r\n"}, "xGET / HTTP/1.1\r\n\r\n"},
      {"a GET cut in three", {"G", "E", "T / HTTP/1.1\r\n" + Marker + "\r\n"}, "GET / HTTP/1.1\r\n\r\n"},
      {"a GET not gone on with", {"G", "x / HTTP/1.1\r\n" + Marker + "\r\n"}, "Gx / HTTP/1.1\r\n" + Marker + "\r\n"},
      {"the line itself cut", {"GET / HTTP/1.1\r\nFilter_Zub", "_Tags_Control: Yen_Vmmn\r\n\r\n"},
       "GET / HTTP/1.1\r\nFilter_Zub_Tags_Control: Yen_Vmmn\r\n\r\n"},
      {"after the blank line", {"GET / HTTP/1.1\r\n\r\n" + Marker}, "GET / HTTP/1.1\r\n\r\n" + Marker},
      {"in a POST", {"POST / HTTP/1.1\r\n" + Marker + "\r\n"}, "POST / HTTP/1.1\r\n" + Marker + "\r\n"},
      {"pipelined", {"GET /a HTTP/1.1\r\n" + Marker + "\r\nGET /b HTTP/1.1\r\n", Marker + "\r\n"},
       "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"},
      {"other spellings", {"GET / HTTP/1.1\r\nfilter_zub_tags_control:\tYen_Vmmn \r\nX: 1\r\n\r\n"},
       "GET / HTTP/1.1\r\nX: 1\r\n\r\n"},
      {"other value", {"GET / HTTP/1.1\r\nFilter_Zub_Tags_Control: Yen_Vmmnx\r\n\r\n"},
       "GET / HTTP/1.1\r\nFilter_Zub_Tags_Control: Yen_Vmmnx\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket socket;
    for (const std::string& bytes : c.sends) socket.Send(bytes, bytes.size());
    EXPECT_EQ(socket.wire, c.wire);
  }
}

// Random streams of requests, marker lines in every spelling, blank lines,
// bodies and stray bytes, cut into random sends, each taken whole or in part.
TEST(MarkerHeader, AsTheRuleOverTheWholeStreamHoweverTheSendsCutIt) {
  std::mt19937 random(20261225);
  const std::string pieces[] = {"GET / HTTP/1.1\r\n", "GET ", "G", "ET ", Marker, "filter_ZUB_tags_control:Yen_Vmmn\r\n",
                                "Filter_Zub_Tags_Control: \t Yen_Vmmn \f\r\n", "Filter_Zub_Tags_Control: x\r\n",
                                "Host: a\r\n", "\r\n", "\r", "\n", "\r\n\r\n", "body", "POST / HTTP/1.1\r\n", "Yen_Vmmn"};
  long compared = 0, shortened = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    for (int n = 1 + random() % 30; n > 0; --n) stream += pieces[random() % std::size(pieces)];
    Socket socket;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t length = 1 + random() % std::min<std::size_t>(stream.size() - at, 80);
      const std::string offered = stream.substr(at, length);
      const std::size_t takes = random() % 3 == 0 ? random() % (length + 1) : length;
      at += socket.Send(offered, takes);
      ++compared;
      if (::testing::Test::HasFailure()) FAIL() << "round " << round;
    }
    shortened += socket.shortenedSends;
  }
  EXPECT_GT(compared, 20000);
  EXPECT_GT(shortened, 300) << "too few sends lost a marker line to show anything";
}

TEST(MarkerHeader, ARemovedLineAtTheEndOfWhatWentOutCountsAsSent) {
  const std::string request = "GET / HTTP/1.1\r\n" + Marker + "Host: a\r\n\r\n";
  const OutgoingRequest outgoing = PrepareRequest(request.data(), request.size(), 0, MarkerStream());
  ASSERT_TRUE(outgoing.marked);
  const int head = 16;
  EXPECT_EQ(outgoing.CallerCount(head - 1), head - 1);
  EXPECT_EQ(outgoing.CallerCount(head), head + static_cast<int>(Marker.size()));
  EXPECT_EQ(outgoing.CallerCount(static_cast<int>(outgoing.shortened.size())), static_cast<int>(request.size()));
  EXPECT_EQ(outgoing.CallerCount(-1), -1);
}

}  // namespace

namespace {

// Sends that an Idle record's tail alone follows (IdleTailAfter gives a
// length) leave the marker stream closed but for the same start of a "GET ".
TEST(MarkerHeader, SendsTheIdleTailFollowsLeaveTheStreamAtTheSameStart) {
  std::mt19937 random(20261225);
  const std::string pieces[] = {"G", "GE", "GET", "E", "ET", "T", " ", "x", "abcdefgh", "\r\n", "GET /a HTTP/1.1\r\n"};
  int followed = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t partial = random() % 4;
    std::string bytes;
    for (int count = random() % 3; count > 0; --count) bytes += pieces[random() % std::size(pieces)];
    const std::size_t requestStart = FindRequestStart(bytes.data(), bytes.size());
    const int next = IdleTailAfter(partial, bytes.data(), bytes.size(), requestStart);
    if (next < 0) continue;
    ++followed;
    MarkerStream stream;
    stream.requestStartMatched = static_cast<std::uint8_t>(partial);
    stream.Advance(bytes, requestStart);
    ASSERT_FALSE(stream.open) << partial << " then \"" << bytes << '"';
    ASSERT_EQ(stream.requestStartMatched, next) << partial << " then \"" << bytes << '"';
  }
  EXPECT_GT(followed, 5000);
}

}  // namespace
