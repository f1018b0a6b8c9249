#include "http/response_driver.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "http/connection_record.h"
#include "video/recognition.h"

namespace {

// Gathers the response's header block into headerText, across as many chunks as it spans, so
// that headerText holds the whole block once headerTaken is set.
void GatherHeaderText(ConnectionRecord& record, const char* bytes, std::size_t count) {
  const HttpResponseParser& parser = record.parser;
  if (record.headerTaken || parser.headerStart < 0) return;
  std::size_t from = 0;
  if (record.headerText.empty()) {
    // The block begins in this chunk, after the stray CR and LF bytes the parser skipped
    // (some of which may have come in earlier chunks, so headerStart is not an offset here).
    while (from < count && (bytes[from] == '\r' || bytes[from] == '\n')) ++from;
  }
  std::size_t take = count - from;
  if (parser.headerLength >= 0) {
    const std::size_t length = static_cast<std::size_t>(parser.headerLength);
    take = std::min(take, length > record.headerText.size() ? length - record.headerText.size() : 0);
    record.headerTaken = true;
  }
  record.headerText.append(bytes + from, take);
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

std::int32_t HandleResponseData(ConnectionRecord* record, const char* bytes, std::uint32_t count) {
  if (record == nullptr || bytes == nullptr || count == 0) return -1;
  HttpResponseParser& parser = record->parser;
  if (!parser.IsResponseMode()) parser.Reset(HttpResponseParser::Response);
  if (parser.Execute(bytes, count) < count) return 1;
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
  RecognizeVideo(record);
  record->videoChecked = true;
  return 1;
}
