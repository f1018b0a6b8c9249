// One scenario of Hook_send per run, over a send that takes everything at
// once, for instruction counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect=Hook_send send_cost <scenario>
// fetch:  a short fetch's request on a fresh socket;
// text, base64: 64 sends of 16 KiB of upload body after a request (divide by 64);
// post: that request alone, to take off.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "intercept/connection_table.h"
#include "intercept/real_calls.h"
#include "intercept/replacements.h"

namespace {

int WSAAPI InstantSend(SOCKET, const char*, int length, int) { return length; }

const std::string Fetch =
    "GET /video/clip.mp4?session=0123456789abcdef HTTP/1.1\r\n"
    "Host: video.example.com\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36\r\n"
    "Accept: */*\r\nAccept-Encoding: identity\r\nRange: bytes=0-\r\n"
    "Cookie: session=0123456789abcdef0123456789abcdef\r\nConnection: keep-alive\r\n\r\n";

std::string Body(bool base64) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const char* const words[] = {"the ", "video ", "upload ", "form ", "data ", "line\r\n", "of ", "text "};
  std::mt19937 random(5);
  std::string body;
  while (body.size() < 16 * 1024) body += base64 ? std::string(1, alphabet[random() % 64]) : words[random() % 8];
  body.resize(16 * 1024);
  return body;
}

int Send(SOCKET socket, const std::string& bytes) {
  return Hook_send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  Real_send = InstantSend;
  if (scenario == "fetch") {
    for (SOCKET socket = 1; socket <= 64; ++socket) Send(socket, Fetch);
  } else if (scenario == "post") {
    Send(1, "POST /upload HTTP/1.1\r\nHost: video.example.com\r\n\r\n");
  } else if (scenario == "text" || scenario == "base64") {
    const std::string body = Body(scenario == "base64");
    Send(1, "POST /upload HTTP/1.1\r\nHost: video.example.com\r\n\r\n");
    for (int i = 0; i < 64; ++i) Send(1, body);
  } else {
    std::fprintf(stderr, "usage: send_cost fetch|post|text|base64\n");
    return 2;
  }
  std::printf("%s: 64 sends\n", scenario.c_str());
  return 0;
}
