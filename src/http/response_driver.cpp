#include "http/response_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/connection_record.h"

namespace {

// Hands the part of the current response's header block that lies in this chunk to headerText,
// so that it has seen the whole block once headerTaken is set. Positions count the bytes fed
// since the parser's reset. The block of an interim (1xx) response is not taken: the final
// response's block, which follows on the same parser, replaces it.
void GatherHeaderText(ConnectionRecord& record, const char* bytes, std::size_t count) {
  const HttpResponseParser& parser = record.parser;
  if (record.headerTaken || parser.HeaderStart() < 0) return;
  const std::uint64_t chunkEnd = parser.Consumed();
  const std::uint64_t chunkStart = chunkEnd - count;
  const std::uint64_t blockStart = static_cast<std::uint64_t>(parser.HeaderStart());
  const bool complete = parser.HeaderLength() >= 0;
  const std::uint64_t blockEnd = complete ? blockStart + static_cast<std::uint64_t>(parser.HeaderLength()) : chunkEnd;
  if (blockStart >= chunkStart) record.headerText.Clear();
  const std::uint64_t from = std::max(blockStart, chunkStart);
  const std::uint64_t to = std::min(blockEnd, chunkEnd);
  if (to > from)
    record.headerText.Add(std::string_view(bytes + (from - chunkStart), static_cast<std::size_t>(to - from)));
  if (complete && parser.StatusCode() >= 200) record.headerTaken = true;
}

}  // namespace

std::int32_t HandleResponseData(ConnectionRecord* record, const char* bytes, std::uint32_t count,
                                ExchangeJudge& judge) {
  if (record == nullptr || bytes == nullptr || count == 0) return -1;
  HttpResponseParser& parser = record->parser;
  if (!parser.IsResponseMode()) parser.Reset(HttpResponseParser::Response);
  if (parser.Execute(bytes, count) < count) {
    parser.DropBody();  // a stopped parser gathers nothing more until the next request
    return 1;
  }
  GatherHeaderText(*record, bytes, count);
  if (parser.Phase() != HttpResponseParser::HeaderPhase::Complete) return 1;
  Exchange& exchange = record->exchange;
  if (exchange.videoChecked || exchange.adHost) {
    parser.DropBody();
    return 1;
  }
  // Recognition needs the first kSniffSize body bytes and to know that more follow.
  if (parser.BodyText().size() <= kSniffSize) return 1;
  exchange.sniff.assign(parser.BodyText().substr(0, kSniffSize));
  parser.DropBody();
  exchange.response = record->headerText.Summary();
  judge.Judge(exchange);
  // The one verdict per response: the driver hands this response on no more.
  exchange.videoChecked = true;
  return 1;
}
