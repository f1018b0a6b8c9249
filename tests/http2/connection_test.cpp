// An HTTP/2 connection as both sides' plaintext shows it, played as tables of
// frame sequences. Every case gives the same judgements however its bytes are
// cut into calls: whole, byte by byte, at every point of each step, and at
// every pair of points of each short step.
#include "http2/connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frames.h"
#include "http/marker_names.h"
#include "http2/client_preface.h"

namespace {

struct Judged {
  std::string requestText;
  bool videoContentType;
  std::int64_t contentLength;
  std::string sniff;
  bool operator==(const Judged& other) const {
    return requestText == other.requestText && videoContentType == other.videoContentType &&
           contentLength == other.contentLength && sniff == other.sniff;
  }
};

std::ostream& operator<<(std::ostream& out, const Judged& judged) {
  return out << "{" << ::testing::PrintToString(judged.requestText) << ", video " << judged.videoContentType
             << ", length " << judged.contentLength << ", sniff " << ::testing::PrintToString(judged.sniff) << "}";
}

class RecordingJudge final : public ExchangeJudge {
 public:
  void Judge(Exchange& exchange) override {
    judged.push_back({exchange.requestText, exchange.response.videoContentType, exchange.response.contentLength,
                      std::string(exchange.sniff.View())});
    EXPECT_EQ(exchange.scheme, Scheme::Https);
    EXPECT_FALSE(exchange.videoChecked);
    exchange.videoChecked = true;
  }
  std::vector<Judged> judged;
};

struct Outcome {
  std::vector<Judged> judged;
  bool abandoned = false;
  std::size_t followed = 0;  // streams still waiting at the end
  std::size_t skippedPieces = 0;  // of the server's, taken by SkipDataFrames (not compared)
  bool operator==(const Outcome& other) const {
    return judged == other.judged && abandoned == other.abandoned && followed == other.followed;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "abandoned " << outcome.abandoned << ", followed " << outcome.followed << ", judged";
  for (const Judged& judged : outcome.judged) out << " " << judged;
  return out;
}

struct Step {
  bool fromServer;
  std::string bytes;
};
Step Client(std::string bytes) { return {false, std::move(bytes)}; }
Step Server(std::string bytes) { return {true, std::move(bytes)}; }
using Conversation = std::vector<Step>;

using Cut = std::function<std::vector<std::string>(std::size_t, const std::string&)>;

// How the server's pieces reach the connection: each read, or, as the TLS
// interception does, skipped with SkipDataFrames from the count the
// connection offers wherever that takes them whole.
enum class Reading { Read, SkipWhereItCan };

// Plays the conversation, each step cut into pieces by `cut` (step index, bytes).
Outcome Play(const Conversation& steps, const Cut& cut, Reading reading = Reading::Read) {
  Http2Connection connection;
  RecordingJudge judge;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < steps.size(); ++i)
    for (const std::string& piece : cut(i, steps[i].bytes)) {
      if (!steps[i].fromServer) {
        connection.Sent(piece);
        continue;
      }
      std::optional<std::uint32_t> left;
      if (reading == Reading::SkipWhereItCan) left = connection.ServerDataSkip();
      if (left && SkipDataFrames(*left, piece)) {
        connection.ServerDataSkipped(*left);
        ++skipped;
      } else {
        connection.Received(piece, judge);
      }
    }
  return {judge.judged, connection.Abandoned(), connection.FollowedStreams(), skipped};
}

// The outcome of both readings, when one differs from `expected`.
std::optional<Outcome> Differs(const Conversation& steps, const Cut& cut, const Outcome& expected) {
  for (Reading reading : {Reading::Read, Reading::SkipWhereItCan}) {
    Outcome got = Play(steps, cut, reading);
    if (!(got == expected)) return got;
  }
  return std::nullopt;
}

std::vector<std::string> Whole(std::size_t, const std::string& bytes) { return {bytes}; }

std::vector<std::string> SplitAt(const std::string& bytes, const std::vector<std::size_t>& points) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t point : points) {
    pieces.push_back(bytes.substr(from, point - from));
    from = point;
  }
  pieces.push_back(bytes.substr(from));
  return pieces;
}

// Steps up to this size are also cut at every pair of points.
constexpr std::size_t kPairCutLimit = 160;

void ExpectSameAtEveryCut(const Conversation& steps, const Outcome& expected) {
  ASSERT_EQ(Play(steps, Whole), expected) << "whole";
  ASSERT_EQ(Play(steps, Whole, Reading::SkipWhereItCan), expected) << "whole, DATA skipped where it can";
  const Cut bytewise = [](std::size_t, const std::string& bytes) {
    std::vector<std::string> pieces;
    for (char c : bytes) pieces.emplace_back(1, c);
    return pieces;
  };
  if (const std::optional<Outcome> got = Differs(steps, bytewise, expected)) ADD_FAILURE() << "byte by byte: " << *got;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const std::size_t size = steps[step].bytes.size();
    auto cutOnly = [&](std::vector<std::size_t> points) {
      return [step, points](std::size_t i, const std::string& bytes) {
        return i == step ? SplitAt(bytes, points) : std::vector<std::string>{bytes};
      };
    };
    for (std::size_t p = 1; p < size; ++p) {
      const std::optional<Outcome> got = Differs(steps, cutOnly({p}), expected);
      if (!got) continue;
      ADD_FAILURE() << "step " << step << " cut at " << p << ": " << *got;
      return;
    }
    if (size > kPairCutLimit) continue;
    for (std::size_t p = 1; p < size; ++p)
      for (std::size_t q = p; q < size; ++q) {
        const std::optional<Outcome> got = Differs(steps, cutOnly({p, q}), expected);
        if (!got) continue;
        ADD_FAILURE() << "step " << step << " cut at " << p << " and " << q << ": " << *got;
        return;
      }
  }
}

std::string Body(std::size_t size, char seed = 'a') {
  std::string body;
  for (std::size_t i = 0; i < size; ++i) body += static_cast<char>(seed + i % 26);
  return body;
}

std::string RequestText(const std::string& path, const std::string& lines = "",
                        const std::string& authority = "media.example") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + authority + "\r\n" + lines + "\r\n";
}

const Fields kVideoFields = {{"content-type", "video/mp4"}, {"content-length", "100"}};

// Both sides' encoders, kept across the blocks of one conversation.
struct Peers {
  HpackEncoder client, server;
  std::string Request(std::uint32_t stream, const Fields& fields) {
    return HeadersFrame(stream, client.Block(fields), true);
  }
  std::string Reply(std::uint32_t stream, const Fields& fields, bool endStream = false) {
    return HeadersFrame(stream, server.Block(fields), endStream);
  }
};

// The start of a connection: both prefaces and both acknowledgements.
Conversation Opening() { return {Client(ClientStart()), Server(SettingsFrame() + SettingsAck()), Client(SettingsAck())}; }

Conversation operator+(Conversation a, const Conversation& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Http2Connection, OneVideoJudgedOnceFromItsFirst64BodyBytes) {
  Peers peers;
  const std::string body = Body(100);
  ExpectSameAtEveryCut(Opening() + Conversation{Client(peers.Request(1, GetFields("/clip.mp4"))),
                                                Server(peers.Reply(1, StatusFields(200, kVideoFields))),
                                                Server(DataFrame(1, body, true))},
                       {{{RequestText("/clip.mp4"), true, 100, body.substr(0, 64)}}, false, 0});
}

TEST(Http2Connection, BodyOf64BytesIsNeverJudgedAndOf65Is) {
  for (std::size_t size : {64u, 65u}) {
    SCOPED_TRACE(size);
    Peers peers;
    const std::string body = Body(size);
    Outcome expected;
    if (size == 65) expected.judged = {{RequestText("/a.bin"), false, -1, body.substr(0, 64)}};
    // The 65th byte in a frame of its own, after the end of the first.
    ExpectSameAtEveryCut(Opening() + Conversation{Client(peers.Request(1, GetFields("/a.bin"))),
                                                  Server(peers.Reply(1, StatusFields(200))),
                                                  Server(DataFrame(1, body.substr(0, 64), size == 64)),
                                                  Server(size == 65 ? DataFrame(1, body.substr(64), true) : "")},
                         expected);
  }
}

// A download once its stream is judged: DATA frames only, which the TLS
// interception skips without the connection, until the client opens another
// stream, a frame of another kind comes, or the download's last frame.
TEST(Http2Connection, DataRunsSkippedUnreadChangeNothing) {
  Peers peers;
  const std::string video = Body(3000, 'v'), page = Body(120, 'p');
  std::string run;
  for (std::size_t at = 100; at < 2000; at += 300) run += DataFrame(1, video.substr(at, 300));
  Conversation steps =
      Opening() +
      Conversation{Client(peers.Request(1, GetFields("/v.mp4"))), Server(peers.Reply(1, StatusFields(200, kVideoFields))),
                   Server(DataFrame(1, video.substr(0, 100))), Server(run),
                   // Padded and empty frames, then a stream the client opens in the middle of a frame.
                   Server(PaddedDataFrame(1, video.substr(2000, 100), 20) + DataFrame(1, "") +
                          DataFrame(1, video.substr(2100, 400)).substr(0, 150)),
                   Client(peers.Request(3, GetFields("/page.html"))),
                   Server(DataFrame(1, video.substr(2100, 400)).substr(150) +
                          peers.Reply(3, StatusFields(200, {{"content-type", "text/html"}})) +
                          DataFrame(1, video.substr(2500, 200)) + DataFrame(3, page, true)),
                   Server(DataFrame(1, video.substr(2700, 200)) + RstStreamFrame(5) +
                          DataFrame(1, video.substr(2900), true))};
  const Outcome expected = {{{RequestText("/v.mp4"), true, 100, video.substr(0, 64)},
                             {RequestText("/page.html"), false, -1, page.substr(0, 64)}},
                            false,
                            0};
  ExpectSameAtEveryCut(steps, expected);
  EXPECT_GT(Play(steps, Whole, Reading::SkipWhereItCan).skippedPieces, 0u);
}

TEST(Http2Connection, InterleavedStreamsAreJudgedEachOnItsOwn) {
  Peers peers;
  const std::string a = Body(150, 'a'), b = Body(90, 'A'), c = Body(30, '0');
  Conversation steps = Opening() + Conversation{Client(Join({peers.Request(1, GetFields("/a.mp4")),
                                                             peers.Request(3, GetFields("/b.html")),
                                                             peers.Request(5, GetFields("/c.txt"))})),
                                                Server(Join({peers.Reply(3, StatusFields(200, {{"content-type", "text/html"}})),
                                                             peers.Reply(1, StatusFields(200, kVideoFields)),
                                                             peers.Reply(5, StatusFields(200))})),
                                                Server(DataFrame(1, a.substr(0, 40)) + DataFrame(3, b.substr(0, 70)) +
                                                       DataFrame(5, c, true) + DataFrame(1, a.substr(40, 30))),
                                                Server(DataFrame(3, b.substr(70), true) +
                                                       DataFrame(1, a.substr(70), true))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/b.html"), false, -1, b.substr(0, 64)},
                                {RequestText("/a.mp4"), true, 100, a.substr(0, 64)}},
                               false,
                               0});
}

TEST(Http2Connection, HeaderBlocksInContinuationFramesAndPaddedFrames) {
  Peers peers;
  const std::string request = peers.client.Block(GetFields("/split.mp4", "media.example", {{"accept", "*/*"}}));
  const std::string response = peers.server.Block(StatusFields(200, kVideoFields));
  const std::string body = Body(80);
  // HEADERS padded and with a priority, then two CONTINUATION frames, the last one empty.
  const std::string paddedHeaders =
      FrameBytes(FrameType::Headers, kPadded | kPriority | kEndStream, 1,
                 std::string("\x03\x00\x00\x00\x00\x10", 6) + request.substr(0, 5) + std::string(3, '\0'));
  Conversation steps =
      Opening() +
      Conversation{Client(paddedHeaders + ContinuationFrame(1, request.substr(5), false) + ContinuationFrame(1, "", true)),
                   Server(HeadersFrame(1, response.substr(0, 3), false, false) +
                          ContinuationFrame(1, response.substr(3), true)),
                   Server(PaddedDataFrame(1, body.substr(0, 60), 7) + PaddedDataFrame(1, "", 0) +
                          PaddedDataFrame(1, body.substr(60), 200, true))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/split.mp4", "accept: */*\r\n"), true, 100, body.substr(0, 64)}}, false, 0});
}

TEST(Http2Connection, PushedStreamIsJudgedWithThePromisedRequest) {
  Peers peers;
  const std::string page = Body(70, 'p'), pushed = Body(90, 'v');
  const std::string promise = peers.server.Block(GetFields("/pushed.mp4", "cdn.example"));
  Conversation steps =
      Opening() + Conversation{Client(peers.Request(1, GetFields("/index.html"))),
                               Server(Join({FrameBytes(FrameType::PushPromise, kEndHeaders | kPadded, 1,
                                                       std::string("\x02\x00\x00\x00\x02", 5) + promise + "xx"),
                                            peers.Reply(1, StatusFields(200, {{"content-type", "text/html"}})),
                                            peers.Reply(2, StatusFields(200, {{"content-type", "video/webm"}}))})),
                               Server(DataFrame(2, pushed, true) + DataFrame(1, page, true))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/pushed.mp4", "", "cdn.example"), true, -1, pushed.substr(0, 64)},
                                {RequestText("/index.html"), false, -1, page.substr(0, 64)}},
                               false,
                               0});
}

TEST(Http2Connection, ResetStreamsAndInterimResponses) {
  Peers peers;
  const std::string body = Body(100);
  Conversation steps =
      Opening() +
      Conversation{Client(Join({peers.Request(1, GetFields("/reset-by-server.mp4")),
                                peers.Request(3, GetFields("/reset-by-client.mp4")),
                                peers.Request(5, GetFields("/interim.mp4"))})),
                   // A 1xx block with a video type is not the response: the final one is.
                   Server(Join({peers.Reply(1, StatusFields(200, kVideoFields)), RstStreamFrame(1),
                                peers.Reply(5, StatusFields(103, {{"content-type", "video/mp4"}, {"link", "</a>"}})),
                                peers.Reply(5, StatusFields(100)),
                                peers.Reply(5, StatusFields(200, {{"content-type", "text/plain"}, {"content-length", "12x"}})),
                                peers.Reply(3, StatusFields(200, kVideoFields))})),
                   Client(RstStreamFrame(3)),
                   Server(DataFrame(1, body) + DataFrame(3, body) + DataFrame(5, body, true))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/interim.mp4"), false, -1, body.substr(0, 64)}}, false, 0});
}

TEST(Http2Connection, MarkerAdvertisingHostsAndOtherMethodsAreNotFollowed) {
  Peers peers;
  const std::string body = Body(100);
  const Fields marker = {{"filter_zub_tags_control", kMarkerHeaderValue}};
  Fields post = GetFields("/upload");
  post[0].second = "POST";
  Conversation steps =
      Opening() +
      Conversation{Client(Join({peers.Request(1, GetFields("/marked.mp4", "media.example", marker)),
                                peers.Request(3, GetFields("/clip.mp4")),
                                peers.Request(5, GetFields("/ad.mp4", "x.doubleclick.net")), peers.Request(7, post),
                                peers.Request(9, GetFields("/almost.mp4", "media.example",
                                                            {{"filter_zub_tags_control", "Yen_Vmmn "}}))})),
                   Server(Join({peers.Reply(1, StatusFields(200, kVideoFields)), peers.Reply(3, StatusFields(200, kVideoFields)),
                                peers.Reply(5, StatusFields(200, kVideoFields)), peers.Reply(7, StatusFields(200, kVideoFields)),
                                peers.Reply(9, StatusFields(200, kVideoFields))})),
                   Server(DataFrame(1, body, true) + DataFrame(3, body, true) + DataFrame(5, body, true) +
                          DataFrame(7, body, true) + DataFrame(9, body, true))};
  ExpectSameAtEveryCut(
      steps, {{{RequestText("/clip.mp4"), true, 100, body.substr(0, 64)},
               {RequestText("/almost.mp4", "filter_zub_tags_control: Yen_Vmmn \r\n"), true, 100, body.substr(0, 64)}},
              false,
              0});
}

TEST(Http2Connection, CookiesJoinedWhereTheFirstStood) {
  Peers peers;
  const std::string body = Body(70);
  Conversation steps =
      Opening() + Conversation{Client(peers.Request(
                                   1, GetFields("/c.mp4", "media.example",
                                                 {{"user-agent", "ua"}, {"cookie", "a=1"}, {"accept", "*/*"},
                                                  {"cookie", "b=2"}, {"cookie", ""}, {"x-last", "z"}}))),
                               Server(peers.Reply(1, StatusFields(200, kVideoFields))), Server(DataFrame(1, body))};
  ExpectSameAtEveryCut(
      steps,
      {{{RequestText("/c.mp4", "user-agent: ua\r\ncookie: a=1; b=2; \r\naccept: */*\r\nx-last: z\r\n"), true, 100,
         body.substr(0, 64)}},
       false,
       0});
}

TEST(Http2Connection, DynamicTableSizeChangesTakeEffectWhenAcknowledged) {
  // The client allows the server's encoder 256 bytes, then none at all; the
  // server's blocks refer back to its table in between.
  Peers peers;
  const std::string body = Body(100);
  const Fields fields = {{"content-type", "video/mp4"}, {"x-long", std::string(100, 'l')}};
  peers.server.ChangeTableSize(256);
  std::string first = peers.server.Block(StatusFields(200, fields));  // opens with the size update
  std::string second = peers.server.Block(StatusFields(200, fields));  // refers to the table
  peers.server.ChangeTableSize(0);
  std::string third = peers.server.Block(StatusFields(200, fields));  // opens with the size update
  EXPECT_EQ(third[0] & 0xE0, 0x20);
  Conversation steps = {Client(ClientStart({{1, 256}})),
                        Server(SettingsFrame({{1, 8192}}) + SettingsAck()),
                        Client(Join({SettingsAck(), peers.Request(1, GetFields("/1.mp4")),
                                     peers.Request(3, GetFields("/2.mp4")), SettingsFrame({{1, 0}}),
                                     peers.Request(5, GetFields("/3.mp4"))})),
                        Server(HeadersFrame(1, first) + HeadersFrame(3, second) + SettingsAck() +
                               HeadersFrame(5, third)),
                        Server(DataFrame(1, body, true) + DataFrame(3, body, true) + DataFrame(5, body, true))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/1.mp4"), true, -1, body.substr(0, 64)},
                                {RequestText("/2.mp4"), true, -1, body.substr(0, 64)},
                                {RequestText("/3.mp4"), true, -1, body.substr(0, 64)}},
                               false,
                               0});
}

TEST(Http2Connection, TableSizeUpdatesThePeerDidNotAllowAbandon) {
  const std::string status200 = "\x88";
  struct Case {
    const char* name;
    std::uint32_t clientSetting;  // 0: none
    std::string block;
    bool abandoned;
  };
  const Case cases[] = {
      {"update within the default", 0, HpackTableSizeUpdate(4096) + status200, false},
      {"update above the default", 0, HpackTableSizeUpdate(4097) + status200, true},
      {"update within a larger setting", 65536, HpackTableSizeUpdate(65536) + status200, false},
      // A setting of gigabytes allows no more than the decoder's own bound.
      {"setting of 4 GiB", 0xFFFFFFFFu, HpackTableSizeUpdate(65537) + status200, true},
      {"update after a field", 0, status200 + HpackTableSizeUpdate(100), true},
      {"no update after a smaller setting", 100, status200, true},
      {"update after a smaller setting", 100, HpackTableSizeUpdate(50) + status200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpackEncoder client;
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> settings =
        c.clientSetting ? std::vector<std::pair<std::uint16_t, std::uint32_t>>{{1, c.clientSetting}}
                        : std::vector<std::pair<std::uint16_t, std::uint32_t>>{};
    ExpectSameAtEveryCut({Client(ClientStart(settings)), Server(SettingsFrame() + SettingsAck()),
                          Client(SettingsAck() + HeadersFrame(1, client.Block(GetFields("/v.mp4")), true)),
                          Server(HeadersFrame(1, c.block))},
                         {{}, c.abandoned, c.abandoned ? 0u : 1u});
  }
}

TEST(Http2Connection, UnknownAndControlFramesAreSkipped) {
  Peers peers;
  const std::string body = Body(100);
  const std::string ping = FrameBytes(FrameType::Ping, 0, 0, std::string(8, 'p'));
  const std::string others = ping + RawFrame(0xFA, 0xFF, 1, "unknown type") +
                             FrameBytes(FrameType::WindowUpdate, 0, 0, "\x00\x01\x00\x00") +
                             FrameBytes(FrameType::Priority, 0, 1, std::string(5, '\0')) +
                             FrameBytes(FrameType::GoAway, 0, 0, std::string(8, '\0') + "debug text");
  Conversation steps = Opening() + Conversation{Client(others + peers.Request(1, GetFields("/v.mp4")) + others +
                                                       DataFrame(1, "client body")),
                                                Server(others + peers.Reply(1, StatusFields(200, kVideoFields)) + others),
                                                Server(DataFrame(1, body.substr(0, 50)) + others + DataFrame(1, body.substr(50)))};
  ExpectSameAtEveryCut(steps, {{{RequestText("/v.mp4"), true, 100, body.substr(0, 64)}}, false, 0});
}

TEST(Http2Connection, ConnectionFirstSeenMidStreamIsAbandoned) {
  Peers peers;
  const std::string request = peers.Request(1, GetFields("/v.mp4"));
  struct Case {
    const char* name;
    Conversation steps;
  };
  const Case cases[] = {
      {"client without its preface", {Client(SettingsFrame() + request)}},
      {"client preface without its SETTINGS", {Client(std::string(kClientPreface) + request)}},
      {"server without its SETTINGS",
       {Client(ClientStart() + request), Server(peers.Reply(1, StatusFields(200, kVideoFields)))}},
      {"server opening with an acknowledgement", {Client(ClientStart() + request), Server(SettingsAck())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAtEveryCut(c.steps + Conversation{Server(DataFrame(1, Body(100)))}, {{}, true, 0});
  }
}

TEST(Http2Connection, MalformedFramesAbandonAndNothingIsJudgedAfter) {
  const std::string body = Body(100);
  struct Case {
    const char* name;
    std::function<Step(Peers&)> frame;  // sent after the requests and responses below
  };
  const Case cases[] = {
      {"CONTINUATION without a block", [](Peers&) { return Server(ContinuationFrame(1, "\x88", true)); }},
      {"DATA inside a header block",
       [](Peers& p) {
         return Server(HeadersFrame(3, p.server.Block(StatusFields(200)), false, false) + DataFrame(1, "x"));
       }},
      {"CONTINUATION of another stream",
       [](Peers& p) {
         return Server(HeadersFrame(3, p.server.Block(StatusFields(200)), false, false) + ContinuationFrame(5, "", true));
       }},
      {"padding longer than the frame",
       [](Peers&) { return Server(FrameBytes(FrameType::Data, kPadded, 1, std::string("\x09", 1) + "abc")); }},
      {"padded frame without its pad length", [](Peers&) { return Server(FrameBytes(FrameType::Data, kPadded, 1, "")); }},
      {"SETTINGS of 5 bytes", [](Peers&) { return Server(FrameBytes(FrameType::Settings, 0, 0, "12345")); }},
      {"SETTINGS on a stream", [](Peers&) { return Server(FrameBytes(FrameType::Settings, 0, 1, "")); }},
      {"acknowledgement with a payload",
       [](Peers&) { return Server(FrameBytes(FrameType::Settings, kAck, 0, "123456")); }},
      {"acknowledgement of nothing", [](Peers&) { return Server(SettingsAck()); }},
      {"DATA on stream 0", [](Peers&) { return Server(DataFrame(0, "x")); }},
      {"HEADERS on stream 0", [](Peers&) { return Server(HeadersFrame(0, "\x88")); }},
      {"undecodable block", [](Peers&) { return Server(HeadersFrame(3, "\xFF\xFF\xFF\xFF\xFF\xFF")); }},
      {"index beyond the tables", [](Peers&) { return Server(HeadersFrame(3, "\xFE")); }},
      {"block ending inside a field", [](Peers&) { return Server(HeadersFrame(3, "\x40\x05na")); }},
      {"PUSH_PROMISE from the client",
       [](Peers&) {
         return Client(FrameBytes(FrameType::PushPromise, kEndHeaders, 1, std::string("\0\0\0\x02", 4) + "\x82"));
       }},
      {"client block breaking its table", [](Peers&) { return Client(HeadersFrame(7, "\xFF\xFF\x01")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peers peers;
    Conversation steps = Opening() + Conversation{Client(peers.Request(1, GetFields("/v.mp4"))),
                                                  Server(peers.Reply(1, StatusFields(200, kVideoFields))),
                                                  Server(DataFrame(1, body.substr(0, 10))), c.frame(peers),
                                                  Server(DataFrame(1, body.substr(10), true))};
    ExpectSameAtEveryCut(steps, {{}, true, 0});
  }
}

TEST(Http2Connection, ClientStopsAtItsFirstByteThatIsNotThePreface) {
  for (std::size_t wrong = 0; wrong < kClientPreface.size(); ++wrong) {
    std::string start = ClientStart();
    start[wrong] ^= 0x20;
    Http2Connection connection;
    connection.Sent(start.substr(0, wrong));
    EXPECT_FALSE(connection.Abandoned()) << wrong;
    connection.Sent(start.substr(wrong));
    EXPECT_TRUE(connection.Abandoned()) << wrong;
  }
}

TEST(Http2Connection, StreamsBeyondTheBoundAbandon) {
  Peers peers;
  std::string requests;
  for (std::uint32_t i = 0; i < kMaxFollowedStreams; ++i) requests += peers.Request(1 + 2 * i, GetFields("/s"));
  Http2Connection connection;
  RecordingJudge judge;
  connection.Sent(ClientStart() + requests);
  connection.Received(SettingsFrame() + SettingsAck(), judge);
  EXPECT_EQ(connection.FollowedStreams(), kMaxFollowedStreams);
  EXPECT_FALSE(connection.Abandoned());
  // Streams that are done make room again.
  connection.Received(peers.Reply(1, StatusFields(404), true), judge);
  connection.Sent(peers.Request(1001, GetFields("/s")));
  EXPECT_FALSE(connection.Abandoned());
  connection.Sent(peers.Request(1003, GetFields("/s")));
  EXPECT_TRUE(connection.Abandoned());
  EXPECT_EQ(connection.FollowedStreams(), 0u);
}

TEST(Http2Connection, UnacknowledgedSettingsBeyondTheBoundAbandon) {
  Http2Connection connection;
  connection.Sent(ClientStart());
  for (std::size_t i = 1; i < kMaxPendingSettings; ++i) connection.Sent(SettingsFrame());
  EXPECT_FALSE(connection.Abandoned());
  connection.Sent(SettingsFrame());
  EXPECT_TRUE(connection.Abandoned());
}

TEST(Http2Connection, EndlessContinuationHoldsNoMoreThanItsFields) {
  // A request block cut into a CONTINUATION frame per byte, and a response
  // block of 20,000 fields in as many frames: followed, in bounded memory.
  Peers peers;
  const std::string request = peers.client.Block(GetFields("/long.mp4", "media.example",
                                                             {{"x-pad", std::string(3000, 'q')}}));
  std::string requestFrames = HeadersFrame(1, "", true, false);
  for (char c : request) requestFrames += ContinuationFrame(1, std::string(1, c), false);
  requestFrames += ContinuationFrame(1, "", true);
  std::string responseFrames = HeadersFrame(1, peers.server.Block(StatusFields(200, kVideoFields)), false, false);
  for (int i = 0; i < 20000; ++i) responseFrames += ContinuationFrame(1, HpackLiteral("x-field", "value"), false);
  responseFrames += ContinuationFrame(1, "", true);

  Http2Connection connection;
  RecordingJudge judge;
  connection.Sent(ClientStart());
  connection.Received(SettingsFrame() + SettingsAck(), judge);
  connection.Sent(SettingsAck() + requestFrames);
  std::size_t peak = 0;
  for (std::size_t at = 0; at < responseFrames.size(); at += 4096) {
    connection.Received(responseFrames.substr(at, 4096), judge);
    peak = std::max(peak, connection.DecoderBytes());
  }
  connection.Received(DataFrame(1, Body(65)), judge);
  ASSERT_EQ(judge.judged.size(), 1u);
  EXPECT_EQ(judge.judged[0].requestText, RequestText("/long.mp4", "x-pad: " + std::string(3000, 'q') + "\r\n"));
  EXPECT_LT(peak, 16u * 1024);
}

TEST(Http2Connection, RequestTextIsCutToWhatARecordCanShow) {
  Peers peers;
  const std::string longValue(5000, 'c');
  Http2Connection connection;
  RecordingJudge judge;
  connection.Sent(ClientStart() +
                  peers.Request(1, GetFields("/p", "media.example", {{"cookie", longValue}, {"cookie", "tail"}})));
  connection.Received(SettingsFrame() + SettingsAck() + peers.Reply(1, StatusFields(200)) + DataFrame(1, Body(65)),
                      judge);
  ASSERT_EQ(judge.judged.size(), 1u);
  const std::string full = RequestText("/p", "cookie: " + longValue + "; tail\r\n");
  EXPECT_EQ(judge.judged[0].requestText, full.substr(0, kMaxRequestTextLength));
}

TEST(Http2Connection, AbandonedConnectionIgnoresEverything) {
  Peers peers;
  Http2Connection connection;
  RecordingJudge judge;
  connection.Sent(ClientStart() + peers.Request(1, GetFields("/v.mp4")));
  connection.Received(DataFrame(1, "no SETTINGS first"), judge);
  ASSERT_TRUE(connection.Abandoned());
  connection.Received(SettingsFrame() + peers.Reply(1, StatusFields(200, kVideoFields)) + DataFrame(1, Body(100)), judge);
  connection.Sent(peers.Request(3, GetFields("/w.mp4")));
  EXPECT_TRUE(judge.judged.empty());
  EXPECT_EQ(connection.FollowedStreams(), 0u);
}

}  // namespace
