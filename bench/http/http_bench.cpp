// Throughput of request analysis on traffic that is no HTTP, of the response
// parser on a chunked body, and the cost of one header lookup.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "http/connection_record.h"
#include "http/header_text.h"
#include "http/request_analysis.h"

namespace {

std::size_t HeapBytes(const std::string& text) {
  const std::string empty;
  return text.capacity() > empty.capacity() ? text.capacity() + 1 : 0;
}

// The record and everything it holds on the heap (its response side holds nothing there).
std::size_t RecordBytes(const ConnectionRecord& record) {
  return sizeof(record) + HeapBytes(record.exchange.requestText) + HeapBytes(record.pendingText);
}

const std::string& RandomTraffic() {
  static const std::string traffic = [] {
    std::string bytes(256u << 20, '\0');
    std::mt19937_64 random(20261222);
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::uint64_t word = random();
      std::memcpy(&bytes[at], &word, 8);
    }
    return bytes;
  }();
  return traffic;
}

void BM_HandleRequestDataOnRandomBytes(benchmark::State& state) {
  const std::string& traffic = RandomTraffic();
  const std::uint32_t send = 16 * 1024;
  std::size_t recordBytes = 0;
  for (auto _ : state) {
    ConnectionRecord record;
    for (std::size_t at = 0; at < traffic.size(); at += send) HandleRequestData(&record, traffic.data() + at, send);
    recordBytes = RecordBytes(record);
    benchmark::DoNotOptimize(record.state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * traffic.size()));
  state.counters["record_bytes"] = static_cast<double>(recordBytes);
}
BENCHMARK(BM_HandleRequestDataOnRandomBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::string ChunkedResponse() {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(8 * 1024, 'v');
  for (std::size_t body = 0; body < (1u << 20); body += chunk.size()) response += "2000\r\n" + chunk + "\r\n";
  return response + "0\r\n\r\n";
}

void BM_ResponseParserChunked(benchmark::State& state) {
  const std::string response = ChunkedResponse();
  const std::size_t piece = 1460;
  HttpResponseParser parser;
  std::size_t consumed = 0;
  for (auto _ : state) {
    parser.Reset(HttpResponseParser::Response);
    consumed = 0;
    for (std::size_t at = 0; at < response.size(); at += piece)
      consumed += parser.Execute(response.data() + at, std::min(piece, response.size() - at));
    benchmark::DoNotOptimize(parser.BodyText().size());
  }
  if (consumed != response.size() || parser.BodyText() != std::string(HttpResponseParser::kBodyLimit, 'v'))
    state.SkipWithError("body not de-chunked");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * response.size()));
}
BENCHMARK(BM_ResponseParserChunked)->Unit(benchmark::kMicrosecond);


}  // namespace
