// The response analysis against a reference model of how it worked while it kept the whole
// header block and every body byte and ran http-parser over all of it: the same verdicts
// (video or not), FileSize, sniff, and the same moment recognition runs, over the flow tests'
// responses cut at every point and over random and hostile receive sequences. The reference
// has the corrections made since applied too: names and values judged whole, http-parser's
// lenient header mode, header names in any case, and one response per request whatever the
// cuts (the response ends the exchange; trailer fields do not hold the verdict back). A
// repeated Content-Length, which the reference refuses even when identical, ends a sequence's
// comparison.
//
// TESMO_EQUIVALENCE_SEQUENCES sets the number of random sequences (for a long run).
#include <gtest/gtest.h>
#include <http_parser.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "http/connection_record.h"
#include "header_lookup.h"
#include "header_reference.h"
#include "http/exchange.h"
#include "http/response_driver.h"
#include "reference_text.h"
#include "support/text.h"
#include "video/recognition.h"

namespace {

// ---- The reference model ----------------------------------------------------------------

namespace reference {

const std::size_t Sniff = 64;

struct Parser {
  http_parser_settings settings{};
  http_parser http{};
  int headerPhase = -1;
  std::int32_t headerStart = -1, headerLength = -1;
  std::uint64_t consumed = 0;
  enum { NotPaused, AtBegin, AtHeadersComplete } pausedAt = NotPaused;
  bool ended = false;  // a final response ended: what follows is not its
  bool lastWasValue = true;
  std::string name, value;
  std::string transferEncoding;  // survives Reset, as it always did
  bool transferEncodingSet = false;
  std::string body, chunkedBody;

  static Parser& Self(http_parser* http) { return *static_cast<Parser*>(http->data); }
  bool Named() const { return name.size() >= 17 && CompareNoCase("Transfer-Encoding", name.c_str(), 17) == 1; }
  bool Chunked() const { return transferEncodingSet && CompareNoCase("chunked", transferEncoding.c_str(), 7) == 1; }

  Parser() {
    settings.on_message_begin = [](http_parser* http) {
      Self(http).pausedAt = AtBegin;
      http_parser_pause(http, 1);
      return 0;
    };
    settings.on_header_field = [](http_parser* http, const char* at, std::size_t length) {
      Parser& self = Self(http);
      if (self.lastWasValue) self.name.clear();
      self.lastWasValue = false;
      self.name.append(at, length);
      self.headerPhase = 0;
      return 0;
    };
    settings.on_header_value = [](http_parser* http, const char* at, std::size_t length) {
      Parser& self = Self(http);
      if (!self.lastWasValue) self.value.clear();
      self.lastWasValue = true;
      self.value.append(at, length);
      if (self.Named()) {
        // The old copy stopped at a NUL.
        self.transferEncoding = self.value.c_str();
        self.transferEncodingSet = true;
      }
      return 0;
    };
    settings.on_headers_complete = [](http_parser* http) {
      Parser& self = Self(http);
      self.headerPhase = 1;
      self.pausedAt = AtHeadersComplete;
      http_parser_pause(http, 1);
      return 0;
    };
    settings.on_message_complete = [](http_parser* http) {
      if (http->status_code < 200) return 0;
      Self(http).ended = true;
      http_parser_pause(http, 1);
      return 0;
    };
    settings.on_body = [](http_parser* http, const char* at, std::size_t length) {
      Parser& self = Self(http);
      (self.Chunked() ? self.chunkedBody : self.body).append(at, length);
      return 0;
    };
  }

  void Reset(http_parser_type type) {
    http.data = this;
    http_parser_init(&http, type);
    http.allow_chunked_length = 1;
    http.lenient_http_headers = 1;
    body.clear();
    chunkedBody.clear();
    headerPhase = -1;
    headerStart = headerLength = -1;
    consumed = 0;
    pausedAt = NotPaused;
    ended = false;
    lastWasValue = true;
    name.clear();
  }

  std::size_t Execute(const char* bytes, std::size_t count) {
    if (http.data == nullptr) return 0;
    std::size_t done = 0;
    while (done < count && !ended) {
      done += http_parser_execute(&http, &settings, bytes + done, count - done);
      if (HTTP_PARSER_ERRNO(&http) != HPE_PAUSED) break;
      http_parser_pause(&http, 0);
      if (ended) break;
      const std::uint64_t position = consumed + done;
      if (pausedAt == AtBegin) {
        headerStart = position - 1 <= INT32_MAX ? static_cast<std::int32_t>(position - 1) : -1;
        headerLength = -1;
      } else if (pausedAt == AtHeadersComplete && headerStart >= 0) {
        const std::uint64_t length = position + 1 - static_cast<std::uint64_t>(headerStart);
        headerLength = length <= INT32_MAX ? static_cast<std::int32_t>(length) : -1;
      }
      pausedAt = NotPaused;
    }
    consumed += done;
    return done;
  }

  const std::string& BodyText() const { return chunkedBody.empty() ? body : chunkedBody; }
};

struct Record {
  Parser parser;
  std::string headerText, sniff;
  bool headerTaken = false, videoChecked = false, adHost = false;

  void StartRequest() {
    headerTaken = videoChecked = adHost = false;
    sniff.clear();
    headerText.clear();
    parser.Reset(HTTP_REQUEST);
  }
};

void Trim(std::string& body, std::size_t keep) {
  if (body.size() > keep) body.resize(keep);
}

bool IsVideo(const Record& record) {
  if (ReferenceVideoMarker(record.headerText)) return true;
  for (const char* signature : {"ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV",
                                "FLV", "mdat"})
    if (record.sniff.find(signature) != std::string::npos) return true;
  return false;
}

struct Verdict {
  bool video;
  std::int64_t fileSize;
  std::string sniff;
  std::size_t receive;  // which receive of the sequence ran recognition
  bool operator==(const Verdict& other) const {
    return video == other.video && fileSize == other.fileSize && sniff == other.sniff && receive == other.receive;
  }
};

// The old driver; false when the library refused a repeated Content-Length.
bool Receive(Record& record, const std::string& bytes, std::size_t receive, std::vector<Verdict>& verdicts) {
  Parser& parser = record.parser;
  if (parser.http.type != HTTP_RESPONSE) parser.Reset(HTTP_RESPONSE);
  if (parser.ended) return true;
  const std::size_t used = parser.Execute(bytes.data(), bytes.size());
  if (used < bytes.size() && !parser.ended) {
    Trim(parser.body, 0);
    Trim(parser.chunkedBody, 0);
    return HTTP_PARSER_ERRNO(&parser.http) != HPE_UNEXPECTED_CONTENT_LENGTH;
  }
  if (!record.headerTaken && parser.headerStart >= 0) {
    const std::uint64_t chunkEnd = parser.consumed, chunkStart = chunkEnd - used;
    const std::uint64_t blockStart = static_cast<std::uint64_t>(parser.headerStart);
    const bool complete = parser.headerLength >= 0;
    const std::uint64_t blockEnd = complete ? blockStart + static_cast<std::uint64_t>(parser.headerLength) : chunkEnd;
    if (blockStart >= chunkStart) record.headerText.clear();
    const std::uint64_t from = std::max(blockStart, chunkStart), to = std::min(blockEnd, chunkEnd);
    if (to > from) record.headerText.append(bytes, from - chunkStart, to - from);
    if (complete && parser.http.status_code >= 200) record.headerTaken = true;
  }
  Trim(parser.body, Sniff + 1);
  Trim(parser.chunkedBody, Sniff + 1);
  if (!record.headerTaken) return true;
  if (record.videoChecked || record.adHost) {
    Trim(parser.body, 0);
    Trim(parser.chunkedBody, 0);
    return true;
  }
  if (parser.BodyText().size() <= Sniff) return true;
  record.sniff.assign(parser.BodyText(), 0, Sniff);
  Trim(parser.body, 0);
  Trim(parser.chunkedBody, 0);
  verdicts.push_back({IsVideo(record), ReferenceContentLength(record.headerText), record.sniff, receive});
  record.videoChecked = true;
  return true;
}

}  // namespace reference

// ---- The product, watched ----------------------------------------------------------------

std::vector<reference::Verdict>* productVerdicts = nullptr;
std::size_t currentReceive = 0;

class WatchedRecognition final : public ExchangeJudge {
 public:
  void Judge(Exchange& exchange) override {
    const std::int32_t result = RecognizeVideo(exchange);
    // What the report writes as FileSize.
    productVerdicts->push_back({result == 1, exchange.response.contentLength, std::string(exchange.sniff.View()), currentReceive});
  }
};

// One step of a sequence: bytes received, or a new request on the socket, or the
// advertising-host verdict of the request analysis.
struct Step {
  enum Kind { Receive, Request, AdHost } kind;
  std::string bytes;
};

struct Comparison {
  bool excluded = false;  // a repeated Content-Length stopped the reference
  std::vector<reference::Verdict> expected, actual;
};

// What the steps up to `last` received, request steps shown as "|".
std::string Received(const std::vector<Step>& steps, std::size_t last) {
  std::string bytes;
  for (std::size_t i = 0; i <= last && i < steps.size(); ++i) bytes += steps[i].kind == Step::Receive ? steps[i].bytes : "|";
  return bytes;
}

// Runs both models over the steps, checking after every receive the state the next decision
// depends on; answers what each decided.
Comparison Compare(const std::vector<Step>& steps) {
  Comparison comparison;
  reference::Record model;
  ConnectionRecord record;
  WatchedRecognition judge;
  productVerdicts = &comparison.actual;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.kind == Step::Request) {
      model.StartRequest();
      record.ResetForRequest();
      continue;
    }
    if (step.kind == Step::AdHost) {
      model.adHost = record.exchange.adHost = true;
      continue;
    }
    currentReceive = i;
    if (!reference::Receive(model, step.bytes, i, comparison.expected)) {
      comparison.excluded = true;
      break;
    }
    HandleResponseData(&record, step.bytes.data(), static_cast<std::uint32_t>(step.bytes.size()), judge);
    const bool same = record.exchange.videoChecked == model.videoChecked &&
                      record.response.HeadComplete() == model.headerTaken && record.exchange.sniff.View() == model.sniff &&
                      record.response.Body() == model.parser.BodyText();
    if (!same || comparison.actual.size() != comparison.expected.size()) {
      ADD_FAILURE() << "receive " << i << " differs: checked " << record.exchange.videoChecked << "/"
                    << model.videoChecked << ", head " << record.response.HeadComplete() << "/" << model.headerTaken
                    << ", body " << record.response.Body().size() << "/" << model.parser.BodyText().size()
                    << "; bytes received: " << ::testing::PrintToString(Received(steps, i));
      break;
    }
  }
  // At the end, the header answers a later recognition would read.
  if (!comparison.excluded && model.headerTaken) {
    EXPECT_EQ(record.response.Summary().videoContentType, ReferenceVideoMarker(model.headerText));
    EXPECT_EQ(record.response.Summary().contentLength, ReferenceContentLength(model.headerText));
  }
  productVerdicts = nullptr;
  return comparison;
}

std::string Describe(const std::vector<reference::Verdict>& verdicts) {
  std::string text;
  for (const reference::Verdict& v : verdicts)
    text += "[receive " + std::to_string(v.receive) + (v.video ? " video" : " no video") + " FileSize " +
            std::to_string(v.fileSize) + "] ";
  return text.empty() ? "none" : text;
}

// ---- Responses from the flow tests, cut everywhere -------------------------------------------

const std::string Get = "GET /video/clip.mp4 HTTP/1.1\r\nHost: cdn.example.com\r\n\r\n";
std::string Header(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }
std::string Body(std::size_t size, const std::string& signature = "", std::size_t offset = 0) {
  std::string body(size, '.');
  body.replace(offset, signature.size(), signature);
  return body.substr(0, size);
}
std::string Framed(const std::string& body, std::size_t chunk, const std::string& trailer = "") {
  std::string framed;
  char size[16];
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string piece = body.substr(at, chunk);
    std::snprintf(size, sizeof size, "%zx", piece.size());
    framed += size + std::string("\r\n") + piece + "\r\n";
  }
  return framed + "0\r\n" + trailer + "\r\n";
}
const std::string Mp4Start(
    "\0\0\0\x18"
    "ftypmp42",
    12);

struct Known {
  const char* name;
  std::string stream;
  bool video;
  std::int64_t fileSize;  // -2: not recognised when fed whole
  // The cuts decide (compared with the reference only): trailer fields in the receive that
  // completes the sniff put the parser back to reading fields, so that receive is not
  // judged; two responses in one receive leave the first one's header block untaken.
  bool cutsDecide = false;
};

std::vector<Known> KnownResponses() {
  const std::string plain = "Content-Type: application/octet-stream\r\n";
  const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  return {
      {"plain, mp4 start", Header(plain + "Content-Length: 100\r\n") + Body(100, Mp4Start), true, 100},
      {"FLV at 30", Header(plain + "Content-Length: 80\r\n") + Body(80, "FLV", 30), true, 80},
      {"exactly 64 body bytes", Header("Content-Type: video/mp4\r\nContent-Length: 64\r\n") + Body(64), false, -2},
      {"chunked, tiny chunks", Header("Transfer-Encoding: chunked\r\n") + Framed(Body(100, "mdat", 50), 3), true, -1},
      {"chunked, signature at the window end",
       Header("Transfer-Encoding: chunked\r\n") + Framed(Body(70, "ftyp3gp4", 56), 7), true, -1},
      // Trailer fields do not hold the verdict back, however the receives cut them.
      {"chunked, trailer", Header("Transfer-Encoding: Chunked\r\n") + Framed(Body(90, "HDV"), 16, "X-T: 1\r\n"), true,
       -1},
      // The first response ends the exchange: the second answers no request followed.
      {"small body, then a chunked one on the same request",
       Header("Content-Length: 10\r\n") + "0123456789" + Header("Transfer-Encoding: chunked\r\n") +
           Framed(Body(70, "ftyp3gp4", 56), 9),
       false, -2},
      {"stray line ends", "\r\n\r\n" + Header("Content-Type: video/mp4\r\n") + Body(65), true, -1},
      {"marker last", Header("Server: test\r\nContent-Length: 1048576\r\nX-Pad: 1\r\nContent-Type: video/mp4\r\n") +
                          Body(70),
       true, 1048576},
      {"interim responses", interim + "HTTP/1.1 100 Continue\r\n\r\n" +
                                Header("Content-Type: video/mp4\r\nContent-Length: 1048576\r\n") + Body(70),
       true, 1048576},
      {"lower-case marker", Header("content-type: video/mp4\r\n") + Body(200), true, -1},
      {"lower-case length", Header("content-length: 200\r\n") + Body(200, "FLV"), true, 200},
      {"marker inside another header", Header("X-Content-Type: video/webm\r\n") + Body(200), true, -1},
      // Its colon and the line's CR 16 bytes or more into the line, 16 bytes apart at most.
      {"marker in another header's value", Header("X-Pad: content-type:video/\r\n") + Body(200), true, -1},
      {"no signature", Header(plain + "Content-Length: 300\r\n") + Body(300, "ftypisom", 58), false, 300},
      {"length with blanks and zeros", Header("Content-Length: \t070 \r\nContent-Type: video/mp4\r\n") + Body(70), true,
       70},
      {"length line ended by LF alone", Header("Content-Length: 70\nContent-Type: video/mp4\r\n") + Body(70), true, -1},
      {"length not a number", Header("Content-Length: 7x\r\nContent-Type: video/mp4\r\n") + Body(70), false, -2},
      {"length beyond the library", Header("Content-Type: video/mp4\r\nContent-Length: 99999999999999999999\r\n") +
                                        Body(70),
       false, -2},
      {"length beyond int64", Header("Content-Type: video/mp4\r\nContent-Length: 9999999999999999999\r\n") + Body(70),
       true, INT64_MAX},
      {"length of 18 digits", Header("Content-Type: video/mp4\r\nContent-Length: 999999999999999999\r\n") + Body(70),
       true, 999999999999999999},
      {"largest length", Header("Content-Type: video/mp4\r\nContent-Length: 9223372036854775807\r\n") + Body(70),
       true, INT64_MAX},
      {"length after many zeros",
       Header("Content-Type: video/mp4\r\nContent-Length: " + std::string(300, '0') + "70\r\n") + Body(70), true, 70},
      {"identical lengths", Header("Content-Length: 70\r\nContent-Length: 70\r\nContent-Type: video/mp4\r\n") + Body(70),
       true, 70},
      {"conflicting lengths", Header("Content-Length: 70\r\nContent-Length: 71\r\nContent-Type: video/mp4\r\n") +
                                  Body(71),
       false, -2},
      {"identity beside length",
       Header("Transfer-Encoding: identity\r\nContent-Length: 70\r\nContent-Type: video/mp4\r\n") + Body(70), true, 70},
      {"control byte in a value", Header("X-Note: a\x01z\r\nContent-Length: 70\r\n") + Body(70, "FLV"), true, 70},
  };
}

// One receive per piece between the cuts.
std::vector<Step> Cut(const std::string& stream, std::initializer_list<std::size_t> cuts, bool request = true) {
  std::vector<Step> steps;
  if (request) steps.push_back({Step::Request, Get});
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (cut <= from || cut >= stream.size()) continue;
    steps.push_back({Step::Receive, stream.substr(from, cut - from)});
    from = cut;
  }
  steps.push_back({Step::Receive, stream.substr(from)});
  return steps;
}

TEST(ResponseEquivalence, KnownResponsesDecideAlikeWhereverTheReceivesCutThem) {
  for (const Known& known : KnownResponses()) {
    SCOPED_TRACE(known.name);
    const std::string& stream = known.stream;
    // Fed whole, each is known: which verdict, which FileSize.
    std::vector<reference::Verdict> whole;
    {
      ConnectionRecord record;
      productVerdicts = &whole;
      WatchedRecognition judge;
      HandleResponseData(&record, stream.data(), static_cast<std::uint32_t>(stream.size()), judge);
      productVerdicts = nullptr;
    }
    if (known.fileSize == -2) {
      EXPECT_TRUE(whole.empty()) << Describe(whole);
    } else {
      ASSERT_EQ(whole.size(), 1u) << Describe(whole);
      EXPECT_EQ(whole[0].video, known.video);
      EXPECT_EQ(whole[0].fileSize, known.fileSize);
    }
    // Every cut, and every pair of cuts for the short ones: the same verdicts as the
    // reference, and the same as whole but for the receive that ran recognition.
    const bool pairs = stream.size() <= 260;
    for (std::size_t first = 1; first < stream.size(); ++first) {
      for (std::size_t second = pairs ? first : stream.size(); second <= stream.size(); ++second) {
        const Comparison c = Compare(Cut(stream, {first, second}));
        if (c.excluded) continue;
        ASSERT_EQ(Describe(c.actual), Describe(c.expected)) << "cut at " << first << ", " << second;
        for (std::size_t i = 0; i < c.actual.size(); ++i) ASSERT_EQ(c.actual[i].sniff, c.expected[i].sniff);
        if (known.cutsDecide) continue;
        ASSERT_EQ(c.actual.size(), whole.size()) << "cut at " << first << ", " << second;
        for (std::size_t i = 0; i < whole.size(); ++i) {
          ASSERT_EQ(c.actual[i].video, whole[i].video) << "cut at " << first << ", " << second;
          ASSERT_EQ(c.actual[i].fileSize, whole[i].fileSize) << "cut at " << first << ", " << second;
          ASSERT_EQ(c.actual[i].sniff, whole[i].sniff) << "cut at " << first << ", " << second;
        }
      }
    }
  }
}

// ---- Random and hostile sequences -------------------------------------------------------------

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random(seed) {}

  std::vector<Step> Sequence() {
    std::vector<Step> steps;
    if (Chance(5, 6)) steps.push_back({Step::Request, Get});  // else a response without a request
    const int responses = 1 + Below(3);
    std::string stream;
    for (int i = 0; i < responses; ++i) {
      stream += Response();
      if (Chance(1, 8)) {  // a new request between responses, with the bytes so far received
        Split(stream, steps);
        stream.clear();
        steps.push_back({Step::Request, Get});
      }
      if (Chance(1, 20)) steps.push_back({Step::AdHost, ""});
    }
    Split(stream, steps);
    return steps;
  }

 private:
  bool Chance(unsigned in, unsigned of) { return random() % of < in; }
  unsigned Below(unsigned n) { return static_cast<unsigned>(random() % n); }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }
  std::string Bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }
  std::string Digits(std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + Below(10));
    return digits;
  }

  std::string HeaderLine() {
    static const char* const names[] = {"Content-Type",  "Content-Length", "Transfer-Encoding", "content-length",
                                        "X-Content-Type", "Server",        "transfer-encoding", "Content-Lengthy",
                                        "Transfer-Encodings", "Via",       "Content-Type ",     "X",
                                        // token bytes other than letters, digits and '-', before and after the 16th
                                        "X-Forwarded-Host_!", "X_Tok!#$%&'*+.^`|~", "Set-Cookie2(Old)", "X-Name@Host"};
    static const char* const types[] = {"video/mp4", "video/", "text/html", "Video/mp4", "audio/mp4", " video/webm",
                                        "application/octet-stream"};
    static const char* const encodings[] = {"chunked", "Chunked", "gzip, chunked", "identity", "chunkedx", "chunke",
                                            "gzip", "CHUNKED"};
    static const char* const blanks[] = {"", " ", "  ", "\t", " \t ", "\v"};
    static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r\n "};
    std::string name = Pick(names), value;
    const unsigned kind = Below(12);
    if (kind < 4) {
      name = Chance(1, 2) ? "Content-Type" : Pick(names);
      value = Pick(types);
    } else if (kind < 5) {  // names only near Content-Length: the framing below gives the real one
      static const char* const nearNames[] = {"Content-Lengthy", "X-Content-Length", "Content-Lengt"};
      name = Pick(nearNames);
      value = Digits(1 + Below(3));
    } else if (kind < 6) {
      name = Chance(3, 4) ? "Transfer-Encoding" : Pick(names);
      value = Pick(encodings);
    } else {
      value = Bytes(Below(12));
      for (char& c : value)
        if (c == '\r' || c == '\n') c = '\x01';
    }
    std::string line = name + ":" + (Chance(1, 5) ? "" : " ") + value;
    if (Chance(1, 30)) line += '\r';  // a CR alone inside the line
    return line + Pick(ends);
  }

  std::string Body(std::size_t size) {
    static const char* const signatures[] = {"ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4",
                                             "ftypdash", "M4V",      "HDV",    "FLV",      "mdat"};
    std::string body = Chance(1, 4) ? Bytes(size) : std::string(size, '.');
    if (Chance(1, 2) && size > 0) {
      const std::string signature = Pick(signatures);
      body.replace(Below(static_cast<unsigned>(size)), signature.size(), signature);
      body.resize(size);
    }
    return body;
  }

  std::string Chunks(const std::string& body) {
    std::string framed;
    char size[24];
    const std::size_t chunk = Chance(1, 2) ? 1 + Below(3) : 1 + Below(200);
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      const std::string piece = body.substr(at, chunk);
      std::snprintf(size, sizeof size, Chance(1, 10) ? "%zX;ext=1" : "%zx", piece.size());
      framed += size + std::string("\r\n") + piece + "\r\n";
    }
    framed += "0\r\n";
    if (Chance(1, 3)) framed += HeaderLine();
    return framed + "\r\n";
  }

  std::string Response() {
    std::string response;
    const unsigned hostile = Below(16);
    if (hostile == 0) {  // one endless header line, maybe a Content-Length of leading zeros
      const bool length = Chance(1, 2);
      return std::string("HTTP/1.1 200 OK\r\n") + (length ? "Content-Length: " : "X-Long: ") +
             std::string(1000 + Below(90000), length ? '0' : 'a') + (length ? Digits(Below(20)) : "") +
             (Chance(1, 2) ? "\r\n\r\n" + Body(70) : "");
    }
    if (hostile == 1) {  // many header lines
      response = "HTTP/1.1 200 OK\r\n";
      const unsigned lines = 100 + Below(8000);
      for (unsigned i = 0; i < lines; ++i) response += Chance(1, 20) ? HeaderLine() : "X-H: v\r\n";
    }
    if (hostile == 2)  // interim responses first
      for (unsigned i = Below(4); i-- > 0;) response += "HTTP/1.1 10" + std::to_string(Below(4)) + " Interim\r\n\r\n";
    if (hostile == 3) return Bytes(Below(300));  // no HTTP at all
    if (Chance(1, 30)) response += "\r\n";
    static const char* const statuses[] = {"200 OK", "200 OK", "200 OK", "206 Partial Content", "204 No Content",
                                           "304 Not Modified", "404 Not Found", "100 Continue", "2000 Bad"};
    if (hostile != 1) response += std::string("HTTP/1.") + (Chance(1, 8) ? "0 " : "1 ") + Pick(statuses) + "\r\n";
    const unsigned lines = Below(5);
    for (unsigned i = 0; i < lines; ++i) response += HeaderLine();
    const std::size_t size = Chance(1, 2) ? 60 + Below(10) : Below(400);
    const std::string body = Body(size);
    const unsigned framing = Below(4);
    if (framing == 0) {
      response += "Transfer-Encoding: chunked\r\n\r\n" + Chunks(body);
    } else if (framing == 1) {
      static const char* const blanks[] = {"", " ", "  ", "\t"};
      std::string value = std::string(Below(3), '0') + std::to_string(size);
      if (Chance(1, 4)) value = Pick(blanks) + value + (Chance(1, 2) ? " " : "");
      if (Chance(1, 30)) value += "x";
      static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n"};
      std::string line = std::string("Content-Length:") + (Chance(1, 5) ? "" : " ") + value + Pick(ends);
      if (Chance(1, 40)) line += line;  // repeated: the reference refuses it
      response += line + "\r\n" + body;
    } else {
      response += "\r\n" + body;
    }
    if (Chance(1, 10) && !response.empty()) {  // a few bytes changed
      for (unsigned i = 1 + Below(3); i-- > 0;) response[Below(static_cast<unsigned>(response.size()))] = static_cast<char>(random());
    }
    return response;
  }

  // The receives that hand `stream` over: single bytes, small pieces, MTU-sized ones or all at once.
  void Split(const std::string& stream, std::vector<Step>& steps) {
    const unsigned style = Below(5);
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t size = style == 0 ? 1 : style == 1 ? 1 + Below(8) : style == 2 ? 1 + Below(1460) : style == 3 ? 1460 : stream.size();
      if (style == 0 && stream.size() > 4000) size = 1 + Below(64);  // long ones in small pieces, not bytes
      size = std::min(size, stream.size() - at);
      steps.push_back({Step::Receive, stream.substr(at, size)});
      at += size;
    }
  }

  std::mt19937_64 random;
};

std::uint64_t SequenceCount() {
  const char* count = std::getenv("TESMO_EQUIVALENCE_SEQUENCES");
  return count != nullptr ? std::strtoull(count, nullptr, 10) : 20000;
}

TEST(ResponseEquivalence, RandomAndHostileSequencesDecideAsTheReference) {
  const std::uint64_t count = SequenceCount();
  std::uint64_t excluded = 0, verdicts = 0, videos = 0;
  for (std::uint64_t seed = 0; seed < count; ++seed) {
    Generator generator(seed);
    const Comparison c = Compare(generator.Sequence());
    if (c.excluded) {
      ++excluded;
      continue;
    }
    ASSERT_EQ(Describe(c.actual), Describe(c.expected)) << "sequence " << seed;
    for (std::size_t i = 0; i < c.actual.size(); ++i) ASSERT_EQ(c.actual[i].sniff, c.expected[i].sniff) << seed;
    verdicts += c.actual.size();
    for (const reference::Verdict& v : c.actual) videos += v.video;
    if (::testing::Test::HasFailure()) FAIL() << "sequence " << seed;
  }
  std::printf("%llu sequences, %llu verdicts (%llu videos), %llu ended at a repeated Content-Length\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(verdicts),
              static_cast<unsigned long long>(videos), static_cast<unsigned long long>(excluded));
  // The generator reaches both verdicts often; a model that never recognised would not pass.
  EXPECT_GT(videos, count / 20);
  EXPECT_GT(verdicts - videos, count / 20);
}

}  // namespace
