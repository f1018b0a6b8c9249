#pragma once
// Incremental parser for the responses received on one socket, on top of
// http-parser. Records where the header block begins and how long it is,
// whether the latest Transfer-Encoding value asks for chunks, and the first
// body bytes with chunk framing removed.
#include <http_parser.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/exchange.h"

class HttpResponseParser {
 public:
  enum Mode { Request = HTTP_REQUEST, Response = HTTP_RESPONSE };
  // How far the header block of the current message has come. Trailer fields
  // of a chunked body go back to ReadingFields.
  enum class HeaderPhase { NoField, ReadingFields, Complete };
  // Body bytes kept: the sniff and one more, which tells that more follow.
  static constexpr std::size_t kBodyLimit = kSniffSize + 1;

  HttpResponseParser();
  HttpResponseParser(const HttpResponseParser&) = delete;
  HttpResponseParser& operator=(const HttpResponseParser&) = delete;

  // Leaves the Transfer-Encoding decision of the last response alone.
  void Reset(Mode mode);
  bool IsResponseMode() const;
  // Bytes the library consumed; fewer than `count` after a parse error.
  std::size_t Execute(const char* bytes, std::size_t count);

  HeaderPhase Phase() const { return headerPhase; }
  // Offsets count the bytes fed since the last Reset.
  // Bytes before the status line's first byte; -1 until a message begins.
  std::int32_t HeaderStart() const { return headerStart; }
  // Bytes from the status line's first byte through the blank line's LF; -1 until known.
  std::int32_t HeaderLength() const { return headerLength; }
  // Bytes the library has consumed since the last Reset.
  std::uint64_t Consumed() const { return consumed; }
  unsigned StatusCode() const { return http.status_code; }
  // The latest Transfer-Encoding value, whole, begins with "chunked" (any case).
  bool ChunkedEncoding() const { return chunkedEncoding; }
  // A final (not interim) response has ended: Execute stopped after its last byte.
  bool Ended() const { return ended; }

  // The first kBodyLimit body bytes since the last reset or DropBody; later ones are not kept.
  std::string_view BodyText() const;
  void DropBody();

 private:
  struct Callbacks;
  enum PausePoint { NotPaused, PausedAtMessageBegin, PausedAtHeadersComplete, PausedAtFinalMessageEnd };
  // A header name or value may come in several pieces (one per receive); a
  // decision waits for the whole of it, of which only a prefix matters.
  template <std::size_t Size>
  struct Prefix {
    std::array<char, Size> bytes{};
    std::size_t length = 0;  // of the whole text, which may be longer than Size
    void Clear() { length = 0; }
    void Add(const char* at, std::size_t count);
    bool BeginsWithNoCase(std::string_view text) const;
    bool EqualsNoCase(std::string_view text) const;
  };
  struct BodyPrefix {
    std::array<char, kBodyLimit> bytes{};
    std::size_t size = 0;
    void Add(const char* at, std::size_t count);
  };

  void MarkPausedPosition(std::uint64_t position);
  // Header callbacks: a name begins after a value, a value after a name.
  void AddName(const char* at, std::size_t length);
  // False when a repeated Content-Length turns out to differ from the first.
  bool AddValue(const char* at, std::size_t length);

  http_parser_settings settings{};
  http_parser http{};
  PausePoint pausedAt = NotPaused;
  bool ended = false;
  HeaderPhase headerPhase = HeaderPhase::NoField;
  std::int32_t headerStart = -1;
  std::int32_t headerLength = -1;
  std::uint64_t consumed = 0;
  // End of the bytes the library is running over: a name or value that stops
  // short of it has ended there (at its colon or line end).
  const char* executeEnd = nullptr;

  bool inValue = false;  // the latest header callback was a value's
  Prefix<17> name;       // "Transfer-Encoding"
  Prefix<7> value;       // "chunked"
  bool transferEncodingNamed = false;
  bool chunkedEncoding = false;
  // The Content-Length a repeated one must match; checked once its value is whole.
  bool repeatedContentLength = false;
  std::uint64_t firstContentLength = 0;

  // Body bytes go to one or the other by the chunked decision at the time;
  // the chunked one is the body text whenever it holds any.
  BodyPrefix body;
  BodyPrefix chunkedBody;
};
