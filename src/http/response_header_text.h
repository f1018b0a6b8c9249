#pragma once
// What recognition and the report read of a response's header block, gathered
// as its bytes stream past, in constant memory however long the block:
// - whether "content-type:" (its letters in any case), any blanks and tabs,
//   then "video/" occur anywhere in it (even inside another header such as
//   X-Content-Type);
// - the value of its first line that reads "\r\ncontent-length:[ \t]*(.+)\r\n"
//   (the name in any case, '.' being no CR or LF): -1 when there is none or it
//   is not all digits once trimmed, its number otherwise (the largest int64
//   when too long).
#include <cstdint>
#include <string_view>

#include "http/exchange.h"

class ResponseHeaderText {
 public:
  void Clear() { *this = ResponseHeaderText(); }
  void Add(std::string_view bytes);

  // Bytes added since the last Clear.
  std::uint64_t Size() const { return size; }
  bool HasVideoMarker() const { return markerFound; }
  std::int64_t ContentLength() const { return contentLength; }
  ResponseSummary Summary() const { return {markerFound, contentLength}; }

 private:
  // Where a Content-Length value stands: blanks, digits, blanks, or anything else.
  enum class Shape : std::uint8_t { Leading, Digits, Trailing, NoNumber };
  enum class ValueStep { Going, Found, NoMatch };
  // Where the video marker stands: within "content-type:", its blanks, or "video/".
  enum class MarkerPart : std::uint8_t { Name, Blanks, Type };

  void FindMarker(std::string_view bytes);
  void FindContentLength(std::string_view bytes);
  void StartValue();
  ValueStep TakeValueCharacter(char c);

  std::uint64_t size = 0;
  std::int64_t contentLength = -1;
  std::uint64_t digits = 0;           // the value's digits so far, leading zeros left out
  std::uint8_t significantDigits = 0;  // counted up to 20: beyond 19 the value is too large anyway
  MarkerPart markerPart = MarkerPart::Name;
  std::uint8_t markerMatched = 0;  // characters of the marker's current part that end the bytes so far
  std::uint8_t lineMatched = 0;    // of "\r\ncontent-length:"
  bool markerFound = false;
  bool lengthFound = false;
  // Within a value after "content-length:": its shape, whether it holds a
  // character, and whether a CR ended it, so that only LF may follow.
  bool inValue = false;
  bool valueSeen = false;
  bool lineFeedDue = false;
  Shape shape = Shape::Leading;
};
