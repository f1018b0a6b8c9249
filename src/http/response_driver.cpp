#include "http/response_driver.h"

#include "http/connection_record.h"

std::int32_t HandleResponseData(ConnectionRecord* record, const char* bytes, std::uint32_t count,
                                ExchangeJudge& judge) {
  if (record == nullptr || bytes == nullptr || count == 0) return -1;
  ResponseReader& response = record->response;
  response.Read(bytes, count);
  if (!response.HeadComplete()) return 1;
  Exchange& exchange = record->exchange;
  if (exchange.videoChecked || exchange.adHost) {
    response.DropBody();
    return 1;
  }
  // Recognition needs the first kSniffSize body bytes and to know that more follow.
  if (response.Body().size() <= kSniffSize) return 1;
  exchange.sniff.Clear();
  exchange.sniff.Append(response.Body());
  response.DropBody();
  exchange.response = response.Summary();
  judge.Judge(exchange);
  // The one verdict per response: the driver hands this response on no more.
  exchange.videoChecked = true;
  return 1;
}
