// One HTTP/2 connection's plaintext, both directions, from the client's
// preface on (the connection is made only once the preface was seen, so it is
// put in front here). The steps are played twice: each step whole, then each
// cut into pieces of the input's length. Both plays must judge the same
// exchanges and end the same way, and every exchange judged must be whole:
// 64 sniff bytes, a request text of at most 4,095 bytes starting "GET ",
// judged once. The connection's streams and decoders stay within their bounds
// after every call.
//
// Input: a piece length (u8, 0 read as 1), then steps until the input ends,
// each a side byte (even: the client's, odd: the server's), a u16 length and
// those bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "check.h"
#include "http2/client_preface.h"
#include "http2/connection.h"

namespace {

struct Judged {
  std::string requestText, sniff;
  bool video;
  std::int64_t length;
  bool operator==(const Judged& other) const {
    return requestText == other.requestText && sniff == other.sniff && video == other.video &&
           length == other.length;
  }
};

class CheckingJudge final : public ExchangeJudge {
 public:
  void Judge(Exchange& exchange) override {
    FUZZ_CHECK(!exchange.videoChecked);
    FUZZ_CHECK(exchange.scheme == Scheme::Https);
    FUZZ_CHECK(exchange.sniff.View().size() == kSniffSize);
    FUZZ_CHECK(exchange.requestText.size() <= kMaxRequestTextLength);
    FUZZ_CHECK(exchange.requestText.compare(0, 4, "GET ") == 0);
    exchange.videoChecked = true;
    judged.push_back({exchange.requestText, std::string(exchange.sniff.View()), exchange.response.videoContentType,
                      exchange.response.contentLength});
  }
  std::vector<Judged> judged;
};

struct Step {
  bool fromServer;
  std::string bytes;
};

struct Outcome {
  std::vector<Judged> judged;
  bool abandoned;
};

Outcome Play(const std::vector<Step>& steps, std::size_t pieceLength) {
  Http2Connection connection;
  CheckingJudge judge;
  connection.Sent(kClientPreface);
  for (const Step& step : steps) {
    for (std::size_t at = 0; at < step.bytes.size(); at += pieceLength) {
      const std::string_view piece = std::string_view(step.bytes).substr(at, pieceLength);
      const bool wasAbandoned = connection.Abandoned();
      const std::size_t judgedBefore = judge.judged.size();
      if (step.fromServer)
        connection.Received(piece, judge);
      else
        connection.Sent(piece);
      FUZZ_CHECK(!wasAbandoned || connection.Abandoned());
      FUZZ_CHECK(!wasAbandoned || judge.judged.size() == judgedBefore);
      FUZZ_CHECK(connection.FollowedStreams() <= kMaxFollowedStreams);
      FUZZ_CHECK(connection.DecoderBytes() <= 2 * HeaderBlockDecoder::kMemoryBudget);
      FUZZ_CHECK(!connection.Abandoned() || connection.FollowedStreams() == 0);
    }
  }
  return {judge.judged, connection.Abandoned()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  const std::size_t pieceLength = std::max<std::size_t>(input.U8(), 1);
  std::vector<Step> steps;
  while (!input.AtEnd()) {
    const bool fromServer = input.U8() & 1;
    steps.push_back({fromServer, input.Bytes(input.U16())});
  }
  std::size_t total = 0;
  for (const Step& step : steps) total += step.bytes.size();
  const Outcome whole = Play(steps, total + 1);
  const Outcome cut = Play(steps, pieceLength);
  FUZZ_CHECK(whole.abandoned == cut.abandoned);
  FUZZ_CHECK(whole.judged == cut.judged);
  return 0;
}
