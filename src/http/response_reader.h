#pragma once
// Reads the response to a connection's current request, one receive at a
// time: where its head ends, what recognition and the report read of the head
// (its summary), its first body bytes, and whether it has ended.
//
// A head of the plain form servers send (a status line of HTTP/1.0 or 1.1 with
// a final status, header lines of token names ended by CR LF, at most one
// Content-Length, no Transfer-Encoding) is read by this reader itself, in one
// pass over its lines that gives both the body's framing and the summary. Any
// other head, from the first byte the reader cannot vouch for, goes to
// http-parser, fed every byte of the response from its start, which decides as
// it always has. The outcomes are the same either way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/exchange.h"
#include "http/response_header_text.h"
#include "http/response_parser.h"

class ResponseReader {
 public:
  // Body bytes kept: the sniff and one more, which tells that more follow.
  static constexpr std::size_t kBodyLimit = kSniffSize + 1;

  ResponseReader() = default;
  ResponseReader(const ResponseReader&) = delete;
  ResponseReader& operator=(const ResponseReader&) = delete;

  // Ready for the response to a new request, whose first byte the next Read brings.
  void Restart();
  // After Restart: the room kept for heads that span receives goes back to the heap.
  void GiveBackRoom() { std::string().swap(head); }
  void Read(const char* bytes, std::size_t count);

  // Whether any byte was read since the last Restart.
  bool Started() const { return started; }
  // No later byte is read: the response did not parse, or it has ended (what
  // follows answers another request).
  bool Done() const { return stage == Stage::Failed || stage == Stage::Ended; }
  // The final response's head is in: an interim (1xx) one does not count.
  bool HeadComplete() const { return headComplete; }
  ResponseSummary Summary() const;
  // The first kBodyLimit body bytes since the last DropBody.
  std::string_view Body() const;
  void DropBody();

 private:
  enum class Stage : std::uint8_t { Head, Body, Library, Failed, Ended };
  // How the head read by the reader itself frames the body.
  enum class Framing : std::uint8_t { Length, UntilClose };

  void ReadHead(const char* bytes, std::size_t count);
  // The lines from `at` on that lie whole in these bytes; what follows them is kept.
  void ReadWholeLines(const char* bytes, std::size_t count, std::size_t at);
  // The next line (CR LF included) of the head being read; false: hand it to the library.
  bool TakeLine(std::string_view line);
  bool TakeStatusLine(std::string_view line);
  bool TakeHeaderLine(std::string_view line);
  // A Content-Length value, between the colon and the CR.
  bool TakeContentLength(std::string_view value);
  void ReadBody(const char* bytes, std::size_t count);
  // From here on the library reads the response, from its first byte.
  void HandToLibrary(const char* rest, std::size_t count);
  void ReadWithLibrary(const char* bytes, std::size_t count);
  void GatherHeaderText(const char* bytes, std::size_t count);
  void KeepBody(const char* at, std::size_t count);

  Stage stage = Stage::Head;
  bool headComplete = false;
  bool byLibrary = false;  // the library reads this response
  bool started = false;

  // The head as the reader itself reads it: its bytes in earlier receives
  // (kept for the library, should it take over; they may end in part of a
  // line), how many of its bytes are in lines read, and what they said.
  std::string head;
  std::size_t headRead = 0;
  bool contentLengthSeen = false;
  std::uint64_t contentLength = 0;  // as http-parser counts it
  ResponseSummary summary;
  Framing framing = Framing::UntilClose;
  std::uint64_t bodyLeft = 0;
  std::array<char, kBodyLimit> body{};
  std::size_t bodySize = 0;

  // The library's reading: its parser, and the header text it gathers.
  HttpResponseParser parser;
  ResponseHeaderText headerText;
};
