// Peak and held heap bytes of a record's request-side texts (requestText and
// pendingText) under hostile send patterns, 8 KiB pieces unless said otherwise.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "http/connection_record.h"
#include "http/request_analysis.h"

namespace {

std::size_t HeapBytes(const std::string& text) {
  const std::string empty;
  return text.capacity() > empty.capacity() ? text.capacity() + 1 : 0;
}

std::size_t RequestSideBytes(const ConnectionRecord& record) {
  return HeapBytes(record.requestText) + HeapBytes(record.pendingText);
}

struct Figures {
  std::size_t peak = 0, held = 0;
};

// Sends the pieces in turn; `between` may move the record on after each send.
Figures Run(const std::vector<std::string>& sends, const std::function<void(ConnectionRecord&)>& between) {
  ConnectionRecord record(1);
  Figures figures;
  for (const std::string& bytes : sends) {
    HandleRequestData(&record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (between) between(record);
    figures.peak = std::max(figures.peak, RequestSideBytes(record));
  }
  figures.held = RequestSideBytes(record);
  return figures;
}

std::vector<std::string> Pieces(const std::string& text, std::size_t piece = 8192) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.push_back(text.substr(at, piece));
  return pieces;
}

void SentOnceComplete(ConnectionRecord& record) {
  if (record.state == RequestComplete) record.state = RequestSent;
}

}  // namespace

int main() {
  const std::string get = "GET /clip.mp4 HTTP/1.1\r\nHost: media.example\r\n";
  struct {
    const char* name;
    std::vector<std::string> sends;
    std::function<void(ConnectionRecord&)> between;
  } classes[] = {
      {"endless header line (1 MiB)", Pieces(get + "Cookie: " + std::string(1 << 20, 'c')), SentOnceComplete},
      {"90 KiB cookie, then blank line", Pieces(get + "Cookie: " + std::string(90 << 10, 'c') + "\r\n\r\n"),
       SentOnceComplete},
      {"many header lines (1 MiB)", Pieces([&] {
         std::string text = get;
         while (text.size() < (1 << 20)) text += "X-Filler: 0123456789\r\n";
         return text;
       }()),
       SentOnceComplete},
      {"request, then 1 MiB body", Pieces(get + "\r\n" + std::string(1 << 20, 'b')), SentOnceComplete},
      {"pipelined requests, no response (1 MiB)", Pieces([&] {
         std::string text;
         while (text.size() < (1 << 20)) text += get + "\r\n";
         return text;
       }()),
       SentOnceComplete},
      {"upload with a GET in every send", [&] {
         std::vector<std::string> sends{get + "\r\n"};
         for (int i = 0; i < 128; ++i) sends.push_back("GET " + std::string(8188, 'u'));
         return sends;
       }(),
       SentOnceComplete},
  };
  std::printf("%-42s %12s %12s\n", "class", "peak bytes", "held bytes");
  for (const auto& traffic : classes) {
    const Figures figures = Run(traffic.sends, traffic.between);
    std::printf("%-42s %12zu %12zu\n", traffic.name, figures.peak, figures.held);
  }
  return 0;
}
