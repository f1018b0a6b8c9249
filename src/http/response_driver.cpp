#include "http/response_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/connection_record.h"

namespace {

// Gathers the part of the current response's header block that lies in this chunk, so that
// headerText holds the whole block once headerTaken is set. Positions count the bytes fed
// since the parser's reset. The block of an interim (1xx) response is not taken: the final
// response's block, which follows on the same parser, replaces it.
void GatherHeaderText(ConnectionRecord& record, const char* bytes, std::size_t count) {
  const HttpResponseParser& parser = record.parser;
  if (record.headerTaken || parser.headerStart < 0) return;
  const std::uint64_t chunkEnd = parser.consumed;
  const std::uint64_t chunkStart = chunkEnd - count;
  const std::uint64_t blockStart = static_cast<std::uint64_t>(parser.headerStart);
  const bool complete = parser.headerLength >= 0;
  const std::uint64_t blockEnd = complete ? blockStart + static_cast<std::uint64_t>(parser.headerLength) : chunkEnd;
  if (blockStart >= chunkStart) record.headerText.clear();
  const std::uint64_t from = std::max(blockStart, chunkStart);
  const std::uint64_t to = std::min(blockEnd, chunkEnd);
  if (to > from) record.headerText.append(bytes + (from - chunkStart), static_cast<std::size_t>(to - from));
  if (complete && parser.http.status_code >= 200) record.headerTaken = true;
}

// Recognition needs the first SniffSize body bytes and to know that more follow; later body
// bytes are of no use, so they are not kept.
void TrimBody(std::string& body, std::size_t keep) {
  if (body.size() <= keep) return;
  if (keep == 0)
    std::string().swap(body);
  else
    body.resize(keep);
}

void KeepBodyPrefix(HttpResponseParser& parser, std::size_t keep) {
  TrimBody(parser.body, keep);
  TrimBody(parser.chunkedBody, keep);
}

}  // namespace

std::int32_t HandleResponseData(ConnectionRecord* record, const char* bytes, std::uint32_t count,
                                ResponseRecognizer recognize) {
  if (record == nullptr || bytes == nullptr || count == 0) return -1;
  HttpResponseParser& parser = record->parser;
  if (!parser.IsResponseMode()) parser.Reset(HttpResponseParser::Response);
  if (parser.Execute(bytes, count) < count) {
    KeepBodyPrefix(parser, 0);  // a stopped parser gathers nothing more until the next request
    return 1;
  }
  GatherHeaderText(*record, bytes, count);
  KeepBodyPrefix(parser, SniffSize + 1);
  if (parser.headerPhase < 1) return 1;
  if (record->videoChecked || record->adHost) {
    KeepBodyPrefix(parser, 0);
    return 1;
  }
  if (parser.BodyText().size() <= SniffSize) return 1;
  record->sniff.assign(parser.BodyText(), 0, SniffSize);
  KeepBodyPrefix(parser, 0);
  if (recognize) recognize(record);
  return 1;
}
