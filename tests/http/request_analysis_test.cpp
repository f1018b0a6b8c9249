#include "http/request_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "header_reference.h"
#include "http/advertising_hosts.h"
#include "http/connection_record.h"
#include "http/request_start_search.h"
#include "http/traffic.h"
#include "support/text.h"

namespace {

const std::string kRequest = "GET /v.mp4 HTTP/1.1\r\nHost: cdn.example.com\r\nAccept: */*\r\n\r\n";

std::int32_t Send(ConnectionRecord& record, const std::string& bytes) {
  return HandleRequestData(&record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void SendAll(ConnectionRecord& record, const std::vector<std::string>& sends) {
  for (const std::string& bytes : sends) EXPECT_EQ(Send(record, bytes), 0);
}

TEST(HandleRequestData, RefusesBadArgumentsAndChangesNothing) {
  ConnectionRecord record;
  record.pendingText = "GE";
  EXPECT_EQ(HandleRequestData(nullptr, "GET ", 4), -1);
  EXPECT_EQ(HandleRequestData(&record, nullptr, 4), -1);
  EXPECT_EQ(HandleRequestData(&record, "T /", 0), -1);
  EXPECT_EQ(record.state, Idle);
  EXPECT_EQ(record.pendingText, "GE");
  EXPECT_TRUE(record.exchange.requestText.empty());
}

struct SplitCase {
  const char* name;
  std::vector<std::string> sends;
  std::int32_t state;
  std::string requestText;
};

class RequestStartAcrossSends : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RequestStartAcrossSends, FindsTheGetWhereverTheSendsSplitIt) {
  const SplitCase& c = GetParam();
  ConnectionRecord record;
  SendAll(record, c.sends);
  EXPECT_EQ(record.state, c.state);
  EXPECT_EQ(record.exchange.requestText, c.requestText);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, RequestStartAcrossSends,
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
    ConnectionRecord record;
    for (std::size_t at = 0; at < kRequest.size(); at += piece) {
      Send(record, kRequest.substr(at, piece));
      if (at + piece < 4) {
        EXPECT_EQ(record.state, Idle);
      }
    }
    EXPECT_EQ(record.state, RequestComplete);
    EXPECT_EQ(record.exchange.requestText, kRequest);
  }
}

TEST(HandleRequestData, RequestStartPreparesTheRecordForANewResponse) {
  ConnectionRecord record;
  record.exchange.adHost = record.exchange.videoChecked = true;
  record.exchange.sniff.Append("old sniff");
  record.exchange.response = {true, 3};
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab";
  record.response.Read(response.data(), response.size());

  Send(record, "xxGET / HTTP/1.1\r\n");
  EXPECT_EQ(record.state, CollectingRequest);
  EXPECT_FALSE(record.exchange.adHost);
  EXPECT_FALSE(record.exchange.videoChecked);
  EXPECT_TRUE(record.exchange.sniff.View().empty());
  EXPECT_FALSE(record.exchange.response.videoContentType);
  EXPECT_EQ(record.exchange.response.contentLength, -1);
  EXPECT_FALSE(record.response.HeadComplete());
  EXPECT_TRUE(record.response.Body().empty());
}

// The room a text has on the heap, beyond what it holds in place.
std::size_t HeldBytes(const std::string& text) { return text.capacity() > std::string().capacity() ? text.capacity() : 0; }

TEST(HandleRequestData, TrafficWithoutGetCostsConstantMemory) {
  ConnectionRecord record;
  std::mt19937 random(7);
  std::string send(16 * 1024, '\0');
  for (int i = 0; i < 64; ++i) {
    for (char& c : send) c = static_cast<char>(random() % 200);  // no 'G': never a request
    Send(record, send);
    ASSERT_EQ(HeldBytes(record.pendingText) + HeldBytes(record.exchange.requestText), 0u);
  }
  EXPECT_EQ(record.state, Idle);
  EXPECT_TRUE(record.exchange.requestText.empty());
}

TEST(HandleRequestData, LaterSendsAppendWhileTheRequestIsDone) {
  ConnectionRecord record;
  Send(record, kRequest);
  ASSERT_EQ(record.state, RequestComplete);
  Send(record, "abc");  // before the caller moved it on
  EXPECT_EQ(record.state, RequestSent);
  Send(record, "xGET");  // a "GET " only in an earlier send than the last is not looked for again
  Send(record, "defG");
  EXPECT_EQ(record.exchange.requestText, kRequest + "abcxGETdefG");
  // Once the response is in, the search goes on from the last send: a "GET "
  // split over it and the next send is found.
  record.state = Idle;
  Send(record, "ET /next HTTP/1.1\r\n\r\n");
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.exchange.requestText, "GET /next HTTP/1.1\r\n\r\n");
}

TEST(HandleRequestData, SecondGetAfterRecognitionIsOnlyAppended) {
  ConnectionRecord record;
  Send(record, kRequest);
  record.state = RequestSent;
  record.exchange.videoChecked = true;  // the receive side no longer returns the record to Idle
  const std::string second = "GET /second HTTP/1.1\r\n\r\n";
  Send(record, second);
  EXPECT_EQ(record.state, RequestSent);
  EXPECT_EQ(record.exchange.requestText, kRequest + second);
  EXPECT_TRUE(record.exchange.videoChecked);
}

TEST(HandleRequestData, GetLeftInPendingStartsTheNextRequestOnceIdle) {
  ConnectionRecord record;
  Send(record, kRequest);
  record.state = RequestSent;
  Send(record, "tail GET /next HTTP/1.1\r\n");
  record.state = Idle;  // the response arrived
  Send(record, "\r\n");
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.exchange.requestText, "GET /next HTTP/1.1\r\n\r\n");
}

TEST(HandleRequestData, KeepsTheFirstBytesARecordCanCarry) {
  ConnectionRecord record;
  const std::string body(3000, 'b');
  Send(record, kRequest + body);
  record.state = RequestSent;
  Send(record, body);
  Send(record, body);
  EXPECT_EQ(record.exchange.requestText, (kRequest + body + body + body).substr(0, kMaxRequestTextLength));
  EXPECT_LE(HeldBytes(record.exchange.requestText), kMaxRequestTextLength);

  ConnectionRecord big;
  Send(big, kRequest + std::string(3 * kMaxRequestTextLength, 'b'));
  EXPECT_EQ(big.state, RequestComplete);
  EXPECT_EQ(big.exchange.requestText, (kRequest + std::string(kMaxRequestTextLength, 'b')).substr(0, kMaxRequestTextLength));
}

TEST(HandleRequestData, LongHeaderBlockCompletesWithTheHostBeyondTheKeptText) {
  const std::string cookie = "Cookie: " + std::string(50000, 'c') + "\r\n";
  const std::string request = "GET / HTTP/1.1\r\n" + cookie + cookie + "Host: ad.doubleclick.net\r\n\r\n";
  for (std::size_t piece : {1460u, 8192u}) {
    SCOPED_TRACE(piece);
    ConnectionRecord record;
    for (std::size_t at = 0; at < request.size(); at += piece) {
      Send(record, request.substr(at, piece));
      ASSERT_EQ(record.state, at + piece < request.size() ? CollectingRequest : RequestComplete);
      ASSERT_LE(HeldBytes(record.exchange.requestText) + HeldBytes(record.pendingText), kMaxRequestTextLength);
    }
    EXPECT_TRUE(record.exchange.adHost);
    EXPECT_EQ(record.exchange.requestText, request.substr(0, kMaxRequestTextLength));
  }
}

// Such a block was once given up at 80 KiB, its text freed: its video was then
// reported with an empty DownloadUrl.
TEST(HandleRequestData, HeaderBlockThatNeverEndsKeepsCollectingInBoundedMemory) {
  ConnectionRecord record;
  Send(record, "GET /clip.mp4 HTTP/1.1\r\nCookie: ");
  const std::string filler(16 * 1024, 'x');
  for (int i = 0; i < 64; ++i) {
    Send(record, filler);
    ASSERT_EQ(record.state, CollectingRequest);
    ASSERT_LE(HeldBytes(record.exchange.requestText) + HeldBytes(record.pendingText), kMaxRequestTextLength);
  }
  const std::string expected = ("GET /clip.mp4 HTTP/1.1\r\nCookie: " + filler).substr(0, kMaxRequestTextLength);
  EXPECT_EQ(record.exchange.requestText, expected);
  Send(record, kRequest);  // a "GET " inside the block starts nothing
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_FALSE(record.exchange.adHost);
  EXPECT_EQ(record.exchange.requestText, expected);
}

struct HostCase {
  const char* name;
  std::string request;
  bool adHost;
};

class AdvertisingHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(AdvertisingHost, FlagsRequestsToListedHosts) {
  ConnectionRecord record;
  Send(record, GetParam().request);
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_EQ(record.exchange.adHost, GetParam().adHost);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, AdvertisingHost,
    ::testing::Values(HostCase{"sub_domain", "GET / HTTP/1.1\r\nHost: ad.doubleclick.net\r\n\r\n", true},
                      HostCase{"each_entry", "GET / HTTP/1.1\r\nHost: ib.adnxs.com\r\n\r\n", true},
                      HostCase{"last_entry", "GET / HTTP/1.1\r\nHost: pagead2.googlesyndication.com\r\n\r\n", true},
                      HostCase{"in_the_middle", "GET / HTTP/1.1\r\nHost: doubleclick.net.example.com\r\n\r\n", false},
                      HostCase{"name_in_any_case", "GET / HTTP/1.1\r\nhost:\tad.doubleclick.net\r\n\r\n", true},
                      HostCase{"ordinary_host", "GET / HTTP/1.1\r\nHost: video.example.com\r\n\r\n", false},
                      // A block without a Host line takes the first one sent after it.
                      HostCase{"host_line_only_in_body",
                               "GET / HTTP/1.1\r\nAccept: */*\r\n\r\nx\r\nHost: ad.doubleclick.net\r\n", true},
                      HostCase{"host_line_in_a_pipelined_request",
                               "GET / HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nHost: ad.doubleclick.net\r\n\r\n", true},
                      HostCase{"the_blocks_own_host_decides",
                               "GET / HTTP/1.1\r\nHost: a.example\r\n\r\nx\r\nHost: ad.doubleclick.net\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdvertisingHost, DecidedOnceTheHeaderBlockEnds) {
  ConnectionRecord record;
  Send(record, "GET / HTTP/1.1\r\nHost: a.adnxs.com\r\n");
  EXPECT_EQ(record.state, CollectingRequest);
  EXPECT_FALSE(record.exchange.adHost);
  Send(record, "\r\nHost: video.example.com\r\n");
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_TRUE(record.exchange.adHost);
  Send(record, "x");
  record.state = Idle;  // the response came in; the next request decides afresh
  Send(record, "GET / HTTP/1.1\r\nHost: video.example.com\r\n\r\n");
  EXPECT_EQ(record.state, RequestComplete);
  EXPECT_FALSE(record.exchange.adHost);
}

// The request's Host ends with an entry of AdHostList, by the regular expression.
bool ReferenceAdHost(const std::string& headerBlock) {
  std::string host = ReferenceHeaderValue(headerBlock, "Host");
  if (Trim(host).empty()) return false;
  std::vector<std::string> suffixes;
  Split(suffixes, AdHostList, ",");
  for (std::string suffix : suffixes)
    if (!Trim(suffix).empty() && EndsWith(host, suffix)) return true;
  return false;
}

// The rules as first written: every byte kept, every text searched from its
// start, the Host looked up, once the header block is complete, in the whole
// request text on every send.
struct UnboundedModel {
  RequestState state = Idle;
  bool adHost = false;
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
          adHost = false;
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
    const std::size_t end = requestText.find("\r\n\r\n");
    if (state == CollectingRequest && requestText.size() > 8 && end != std::string::npos) state = RequestComplete;
    if (state >= RequestComplete && ReferenceAdHost(requestText)) adHost = true;
  }

  // What a record can carry of the request into its DownloadUrl.
  std::string CarriedText() const { return requestText.substr(0, kMaxRequestTextLength); }
};

std::string RandomBytes(std::mt19937& random, const std::vector<std::string>& pieces, std::size_t length) {
  std::string bytes;
  while (bytes.size() < length) bytes += pieces[random() % pieces.size()];
  bytes.resize(length);
  return bytes;
}

std::string RandomSend(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"G", "E", "T", " ", "/", "\r", "\n", "x", "GET ", "\r\n\r\n", "\xff"};
  const unsigned kind = random() % 100;
  const std::size_t length = kind < 70 ? 1 + random() % 6 : kind < 97 ? 7 + random() % 40 : 100 + random() % 6000;
  return RandomBytes(random, pieces, length);
}

// A request as browsers send them, or as hostile peers do: endless or many
// header lines, long Host values, bytes 0x00, 0xFF and form feed.
std::string RandomRequest(std::mt19937& random) {
  static const std::vector<std::string> hosts = {"ad.doubleclick.net", "a.adnxs.com", "video.example.com",
                                                 "adnxs.com.example", " \f", "x\fa.adnxs.com\f", ""};
  static const std::vector<std::string> filler = {"c", "\r", "\n", " ", "\f", std::string(1, '\0'), "\xff", "GET "};
  std::string request = random() % 8 ? "GET /v.mp4 HTTP/1.1\r\n" : "xGET /";
  const unsigned lines = random() % 4 == 0 ? random() % 3000 : random() % 6;
  const unsigned hostAt = random() % (lines + 1);
  for (unsigned line = 0; line <= lines; ++line) {
    if (line == hostAt) request += (random() % 6 ? "Host: " : "Host:") + hosts[random() % hosts.size()] + "\r\n";
    if (line < lines) request += random() % 2 ? "X-Line: 1\r\n" : "X: " + RandomBytes(random, filler, random() % 40) + "\r\n";
  }
  switch (random() % 6) {
    case 0:  // one endless line
      request += "Cookie: " + std::string(random() % (200 * 1024), "c\xff\f"[random() % 3]);
      break;
    case 1:  // endless bytes that never make a blank line
      request += RandomBytes(random, {"c", "\r", "\r\n", "\n", "\0", "G"}, random() % (100 * 1024));
      break;
    default:
      break;
  }
  if (random() % 5) request += "\r\n";
  return request + RandomBytes(random, filler, random() % 64);
}

// One traffic sequence: pieces of requests and of random bytes, cut into sends
// of any size, the send returning and responses arriving in between.
struct Traffic {
  explicit Traffic(unsigned seed) : random(seed), responses(random() % 4 != 0) {}

  std::string NextSend() {
    while (stream.size() < 20 * 1024) stream += random() % 3 ? RandomRequest(random) : RandomSend(random);
    const unsigned kind = random() % 10;
    const std::size_t length = kind < 4 ? 1 + random() % 7 : kind < 8 ? 1 + random() % 2000 : 1 + random() % 16384;
    std::string send = stream.substr(0, length);
    stream.erase(0, length);
    return send;
  }

  std::mt19937 random;
  bool responses;  // false: pipelined requests that are never answered
  std::string stream;
};

// What a record's request side holds on the heap: it is bounded whatever the traffic.
std::size_t RequestSideBytes(const ConnectionRecord& record) {
  return HeldBytes(record.exchange.requestText) + HeldBytes(record.pendingText);
}

void CompareWithTheModel(ConnectionRecord& record, UnboundedModel& model, const std::vector<std::string>& sends,
                         std::mt19937& random, bool responses) {
  for (std::size_t step = 0; step < sends.size(); ++step) {
    Send(record, sends[step]);
    model.Send(sends[step]);
    ASSERT_EQ(record.state, model.state) << "step " << step;
    ASSERT_EQ(record.exchange.adHost, model.adHost) << "step " << step;
    ASSERT_EQ(record.exchange.requestText, model.CarriedText()) << "step " << step;
    ASSERT_LE(RequestSideBytes(record), 2 * kMaxRequestTextLength) << "step " << step;
    const unsigned event = random() % 10;
    if (event < 5 && record.state == RequestComplete) {  // the send returned
      record.state = model.state = RequestSent;
    } else if (event == 5 && responses && record.state >= RequestComplete) {  // a response came in
      record.state = model.state = Idle;
    }
  }
}

TEST(HandleRequestData, BoundedTextsGiveTheOutcomeOfTheUnboundedRules) {
  const long sequences = DifferentialRuns(120);
  long sends = 0;
  for (long seed = 1; seed <= sequences; ++seed) {
    SCOPED_TRACE(seed);
    Traffic traffic(static_cast<unsigned>(seed));
    std::vector<std::string> sequence;
    for (int step = 0; step < 200; ++step) sequence.push_back(traffic.NextSend());
    ConnectionRecord record;
    UnboundedModel model;
    CompareWithTheModel(record, model, sequence, traffic.random, traffic.responses);
    if (HasFatalFailure()) return;
    sends += static_cast<long>(sequence.size());
  }
  std::printf("%ld sequences, %ld sends compared\n", sequences, sends);
}

// A request after one already sent (so that it is also kept in RequestSent),
// cut into three sends at every pair of positions.
TEST(HandleRequestData, RequestSplitAnywhereGivesTheUnboundedOutcome) {
  const std::string next = "xxGET /a HTTP/1.1\r\nX: \f\r\nHost: ad.doubleclick.net\r\n\r\nGET /b";
  std::mt19937 random(3);
  for (bool keptWhileSent : {false, true}) {
    for (std::size_t first = 0; first <= next.size(); ++first) {
      for (std::size_t second = first; second <= next.size(); ++second) {
        SCOPED_TRACE(std::to_string(keptWhileSent) + " " + std::to_string(first) + " " + std::to_string(second));
        ConnectionRecord record;
        UnboundedModel model;
        std::vector<std::string> sends = {kRequest, "body"};
        for (const std::string& bytes : sends) {
          Send(record, bytes);
          model.Send(bytes);
        }
        record.state = model.state = RequestSent;
        if (!keptWhileSent) record.state = model.state = Idle;
        const std::vector<std::string> pieces = {next.substr(0, first), next.substr(first, second - first),
                                                 next.substr(second), "tail"};
        bool adHostSeen = false;  // until "GET /b" starts the next request
        for (const std::string& piece : pieces) {
          if (piece.empty()) continue;
          CompareWithTheModel(record, model, {piece}, random, false);
          adHostSeen = adHostSeen || record.exchange.adHost;
          if (record.state == RequestSent) record.state = model.state = Idle;
        }
        ASSERT_TRUE(adHostSeen);
      }
    }
  }
}

}  // namespace

namespace {

// What a scan tells of the bytes fed to it.
std::string Outcome(const RequestScan& scan) {
  std::string outcome = std::to_string(scan.length) + " ended " + std::to_string(scan.headerEnded) + " at " +
                        std::to_string(scan.headerLength) + " blank " + std::to_string(scan.blankLineMatched);
  if (scan.host.Found()) outcome += " host [" + std::string(scan.host.Value()) + "]";
  if (scan.marker.Found()) outcome += " marker [" + std::string(scan.marker.Value()) + "]";
  return outcome + (scan.Marked() ? " marked" : "");
}

// Fed one byte at a time, the scan visits every byte alone: the outcome the
// windowed search over longer pieces must give.
std::string OutcomeByteByByte(const std::string& text) {
  RequestScan scan;
  for (char byte : text) scan.Feed(std::string_view(&byte, 1));
  return Outcome(scan);
}

std::string OutcomeInPieces(const std::string& text, const std::vector<std::size_t>& cuts) {
  RequestScan scan;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    scan.Feed(std::string_view(text).substr(from, cut - from));
    from = cut;
  }
  scan.Feed(std::string_view(text).substr(from));
  return Outcome(scan);
}

// Header lines moved over the edges of the 64-byte windows, each text whole
// and cut in two at every point.
TEST(RequestScan, FindsTheSameLinesWhereverWindowsAndSendsCutThem) {
  const std::string marker = "\r\nFilter_Zub_Tags_Control: Yen_Vmmn";
  const std::vector<std::string> tails = {
      "\r\nHost: a.adnxs.com" + marker + "\r\n\r\nHost: late\r\n",
      marker + "\r\nX: 1\r\n\r\nHost: after.example\r\n",
      "\r\nHost:  \r\nX: \r\r\n\r\n" + marker + "\r\n",
      "\r\nHost: h\r\n\r",
      "\r\nX: 1\r\n\r\n",
  };
  for (const std::string& tail : tails) {
    for (std::size_t padding = 0; padding <= 140; ++padding) {
      const std::string text = "GET /" + std::string(padding, 'p') + tail;
      const std::string expected = OutcomeByteByByte(text);
      ASSERT_EQ(OutcomeInPieces(text, {}), expected) << testing::PrintToString(text);
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        ASSERT_EQ(OutcomeInPieces(text, {cut}), expected) << testing::PrintToString(text) << " cut at " << cut;
    }
  }
}

// Random header text in random pieces.
TEST(RequestScan, GivesTheByteByByteOutcomeForAnyPieces) {
  static const std::vector<std::string> pieces = {
      "\r\n", "\r\n", "\r", "\n", "\r\n\r\n", " ", "\f", "x", std::string(13, 'y'), std::string(40, 'z'), "Host:",
      "\r\nHost: ", "hOST:", "a.adnxs.com", "Filter_Zub_Tags_Control:", "\r\nfilter_zub_tags_control: ", "Yen_Vmmn"};
  std::mt19937 random(64);
  const long runs = DifferentialRuns(20000);
  for (long run = 0; run < runs; ++run) {
    std::string text = "GET /";
    for (std::size_t count = random() % 40; count > 0; --count) text += pieces[random() % pieces.size()];
    std::vector<std::size_t> cuts;
    for (std::size_t count = random() % 4; count > 0; --count) cuts.push_back(random() % (text.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(OutcomeInPieces(text, cuts), OutcomeByteByByte(text)) << testing::PrintToString(text);
  }
}

}  // namespace

namespace {

// A record whose sends are, while it can be, followed by its tail alone (the
// length of the "GET " start it ends with), and seen again only from a tail
// of that length: over random sends of pieces of "GET " and requests, it
// comes out as the record that saw every send, and the tail it is followed by
// is that record's.
TEST(IdleTail, FollowingTheTailAloneLeavesTheRecordAsSeeingEverySend) {
  std::mt19937 random(20261225);
  const std::string pieces[] = {"G", "GE", "GET", "GET ", "E", "ET", "ET ", "T ", "T", " ", "x", "xyzw", "abcdefgh",
                                "\r\n", "\r\n\r\n", "GET /a HTTP/1.1\r\nHost: ad.doubleclick.net\r\n\r\n",
                                "GET /v HTTP/1.1\r\nHost: cdn.example.com\r\n\r\n"};
  int followedSends = 0, longerStarts = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    ConnectionRecord everySend, followed;
    int partial = -1;  // while not -1, `followed` is followed by its tail alone
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      if (random() % 8 == 0) {
        // A response arrives: a sent request's record is Idle again.
        for (ConnectionRecord* record : {&everySend, &followed})
          if (record->state >= RequestComplete) record->state = Idle;
        if (partial == -1) partial = IdleTailPartial(followed);
        continue;
      }
      std::string bytes;
      for (int count = 1 + random() % 3; count > 0; --count) bytes += pieces[random() % std::size(pieces)];
      // As a send takes them: in part, now and then, from a longer buffer.
      const std::size_t requestStart = FindRequestStart(bytes.data(), bytes.size());
      const auto sent = static_cast<std::uint32_t>(random() % 4 == 0 ? 1 + random() % bytes.size() : bytes.size());
      AnalyseSentBytes(everySend, bytes.data(), sent, requestStart);
      const int next = partial == -1 ? -1 : IdleTailAfter(static_cast<std::size_t>(partial), bytes.data(), sent, requestStart);
      if (next != -1) {
        partial = next;
        ++followedSends;
        longerStarts += next > 0;
      } else {
        if (partial != -1) SetIdleTail(followed, static_cast<std::size_t>(partial));
        AnalyseSentBytes(followed, bytes.data(), sent, requestStart);
        partial = IdleTailPartial(followed);
      }
      ASSERT_EQ(followed.state, everySend.state);
      ASSERT_EQ(followed.exchange.requestText, everySend.exchange.requestText);
      ASSERT_EQ(followed.exchange.adHost, everySend.exchange.adHost);
      ASSERT_EQ(followed.tracked, everySend.tracked);
      ASSERT_EQ(partial, IdleTailPartial(everySend));
    }
  }
  EXPECT_GT(followedSends, 1000);
  EXPECT_GT(longerStarts, 200);
}

TEST(IdleTail, NamedTails) {
  ConnectionRecord record;
  EXPECT_EQ(IdleTailPartial(record), -1);  // nothing sent yet: fewer than four bytes kept
  const struct {
    const char* pending;
    int partial;
  } tails[] = {{"abcd", 0}, {"abcG", 1}, {"abGE", 2}, {"aGET", 3}, {"GET ", -1}, {"GETx", 0}, {"GEGE", 2}};
  for (const auto& tail : tails) {
    record.pendingText = tail.pending;
    EXPECT_EQ(IdleTailPartial(record), tail.partial) << tail.pending;
    if (tail.partial < 0) continue;
    SetIdleTail(record, static_cast<std::size_t>(tail.partial));
    EXPECT_EQ(record.pendingText.size(), 4u);
    EXPECT_EQ(IdleTailPartial(record), tail.partial) << tail.pending;
  }
  record.pendingText = "abcd";
  record.state = RequestSent;
  EXPECT_EQ(IdleTailPartial(record), -1);
  record.state = Idle;
  record.tracked = false;
  EXPECT_EQ(IdleTailPartial(record), -1);
}

}  // namespace
