#pragma once
// Incremental parser for the responses received on one socket, on top of
// http-parser. Records where the header block begins and how long it is, the
// latest Transfer-Encoding value, and the body bytes with chunk framing removed.
#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>

class HttpResponseParser {
 public:
  enum Mode { Request = HTTP_REQUEST, Response = HTTP_RESPONSE };

  HttpResponseParser();
  ~HttpResponseParser();
  HttpResponseParser(const HttpResponseParser&) = delete;
  HttpResponseParser& operator=(const HttpResponseParser&) = delete;

  void Reset(Mode mode);
  bool IsResponseMode() const;
  // Bytes the library consumed; fewer than `count` after a parse error.
  std::size_t Execute(const char* bytes, std::size_t count);
  const std::string& BodyText() const;

  // -1: no header field since the last reset; 0: reading header fields; 1: header block complete.
  std::int32_t headerPhase = -1;
  bool transferEncodingNamed = false;
  // Offsets count the bytes fed since the last Reset.
  // Bytes before the status line's first byte; -1 until a message begins.
  std::int32_t headerStart = -1;
  // Bytes from the status line's first byte through the blank line's LF; -1 until known.
  std::int32_t headerLength = -1;
  http_parser_settings settings{};
  http_parser http{};
  char* transferEncoding = nullptr;  // owned, NUL-terminated, or null
  std::string body;
  std::string chunkedBody;
  // Bytes the library has consumed since the last Reset.
  std::uint64_t consumed = 0;

 private:
  struct Callbacks;
  enum PausePoint { NotPaused, PausedAtMessageBegin, PausedAtHeadersComplete };

  void InstallCallbacks();
  void MarkPausedPosition(std::uint64_t position);
  bool IsChunkedEncoding() const;

  PausePoint pausedAt = NotPaused;
};
