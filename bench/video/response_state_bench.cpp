// What the response side of one record costs: the peak and the held heap bytes
// while hostile traffic streams through HandleResponseData (counted by this
// program's own operator new and delete), and one call of each kind for
// callgrind (--toggle-collect=FeedHtmlPage or FeedVideoResponse).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "http/connection_record.h"
#include "http/request_analysis.h"
#include "http/response_driver.h"
#include "video/recognition.h"

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* Take(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  liveBytes += malloc_usable_size(block);
  peakBytes = std::max(peakBytes, liveBytes);
  return block;
}

void Give(void* block) noexcept {
  if (block == nullptr) return;
  liveBytes -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, std::size_t) noexcept { Give(block); }
void operator delete[](void* block, std::size_t) noexcept { Give(block); }

namespace {

const std::string Get = "GET /clip.mp4 HTTP/1.1\r\nHost: cdn.example.com\r\n\r\n";

struct Traffic {
  const char* name;
  bool request;                  // a request goes out first
  std::vector<std::string> receives;
};

std::vector<std::string> Pieces(const std::string& stream, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < stream.size(); at += size) pieces.push_back(stream.substr(at, size));
  return pieces;
}

std::string Chunked(std::size_t bodyBytes, std::size_t chunk) {
  std::string framed;
  for (std::size_t at = 0; at < bodyBytes; at += chunk) framed += "1\r\n" + std::string(chunk, 'x') + "\r\n";
  return framed;
}

std::vector<Traffic> HostileTraffic() {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  std::string manyLines = status;
  for (int i = 0; manyLines.size() < 79 * 1024; ++i) manyLines += "X-H" + std::to_string(i) + ": value\r\n";
  std::string interim;
  for (int i = 0; interim.size() < 60 * 1024; ++i) interim += "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n";
  const std::string html = status + "Content-Type: text/html\r\nContent-Length: 1048576\r\n\r\n";
  return {
      {"endless header line", true, Pieces(status + "X-Long: " + std::string(100 * 1024, 'a'), 1460)},
      {"many header lines", true, Pieces(manyLines + "\r\n" + std::string(100, 'b'), 1460)},
      {"no request, long header", false, Pieces(manyLines + "Content-Type: video/mp4\r\n\r\n" + std::string(100, 'b'), 1460)},
      {"interim responses", true, Pieces(interim + html + std::string(100, 'c'), 1460)},
      {"tiny chunks, trailers", true,
       Pieces(status + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(60, 1) + "0\r\nX-T: 1\r\n\r\n", 1460)},
      {"one big receive", true, {html + std::string(256 * 1024, 'd')}},
      {"every byte alone", true, Pieces(status + "Content-Type: text/html\r\nContent-Length: 2000\r\n\r\n" +
                                            std::string(2000, 'e'), 1)},
  };
}

void MeasureMemory() {
  std::printf("%-26s %12s %12s  (record itself: %zu bytes)\n", "traffic", "peak bytes", "held bytes",
              sizeof(ConnectionRecord));
  for (const Traffic& traffic : HostileTraffic()) {
    ConnectionRecord* record = new ConnectionRecord(7);
    if (traffic.request) HandleRequestData(record, Get.data(), static_cast<std::uint32_t>(Get.size()));
    const std::size_t base = liveBytes;
    peakBytes = liveBytes;
    for (const std::string& bytes : traffic.receives)
      HandleResponseData(record, bytes.data(), static_cast<std::uint32_t>(bytes.size()), RecognizeVideo);
    std::printf("%-26s %12zu %12zu\n", traffic.name, peakBytes - base, liveBytes - base);
    delete record;
  }
}

}  // namespace

// Kept out of line so that callgrind can collect exactly these calls.
extern "C" __attribute__((noinline)) void FeedHtmlPage(ConnectionRecord* record, const std::string& bytes) {
  HandleResponseData(record, bytes.data(), static_cast<std::uint32_t>(bytes.size()), RecognizeVideo);
}
extern "C" __attribute__((noinline)) void FeedVideoResponse(ConnectionRecord* record, const std::string& bytes) {
  HandleResponseData(record, bytes.data(), static_cast<std::uint32_t>(bytes.size()), RecognizeVideo);
}

int main() {
  MeasureMemory();
  const std::string pageHeader = "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\nContent-Length: 1119\r\n\r\n";
  const std::string page = pageHeader + std::string(1200 - pageHeader.size(), 'h');
  const std::string video = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1048576\r\n\r\n" +
                            std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(1448, 'v');
  for (int i = 0; i < 10; ++i) {
    ConnectionRecord html(8), clip(9);
    HandleRequestData(&html, Get.data(), static_cast<std::uint32_t>(Get.size()));
    HandleRequestData(&clip, Get.data(), static_cast<std::uint32_t>(Get.size()));
    FeedHtmlPage(&html, page);
    FeedVideoResponse(&clip, video);
    if (!clip.videoChecked || !html.videoChecked) std::printf("not judged: page %d, video %d\n", html.videoChecked, clip.videoChecked);
  }
  std::printf("fed a %zu-byte text/html page and a %zu-byte video response ten times each\n", page.size(),
              video.size());
  return 0;
}
