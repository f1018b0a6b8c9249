#include "http/response_header_text.h"

#include <limits>

namespace {

constexpr std::string_view VideoMarker = "Content-Type: video/";
constexpr std::string_view ContentLengthLine = "\r\nContent-Length:";
constexpr std::uint8_t MaxInt64Digits = 19;

// Neither literal has its first character again later, so a mismatch starts
// over at that character or at nothing.
std::uint8_t Matched(std::string_view literal, std::uint8_t matched, char c) {
  if (c == literal[matched]) return static_cast<std::uint8_t>(matched + 1);
  return c == literal[0] ? 1 : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ResponseHeaderText::Add(std::string_view bytes) {
  size += bytes.size();
  for (char c : bytes) {
    if (lengthFound && markerMatched == MarkerComplete) return;
    if (markerMatched != MarkerComplete) markerMatched = Matched(VideoMarker, markerMatched, c);
    if (lengthFound) continue;
    if (inValue) AddToValue(c);
    lineMatched = Matched(ContentLengthLine, lineMatched, c);
    if (lineMatched == ContentLengthLine.size()) {
      lineMatched = 0;
      inValue = true;
      valueSeen = false;
      lineFeedDue = false;
      shape = Shape::Leading;
      digits = 0;
      significantDigits = 0;
    }
  }
}

// The value runs up to the first CR, LF or FF; it counts only when it holds a
// character and CR LF ends it, else the search goes on with the next line.
void ResponseHeaderText::AddToValue(char c) {
  if (lineFeedDue) {
    inValue = false;
    if (c != '\n' || !valueSeen) return;
    lengthFound = true;
    if (shape != Shape::Digits && shape != Shape::Trailing) return;
    const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    contentLength = significantDigits > MaxInt64Digits || digits > largest ? static_cast<std::int64_t>(largest)
                                                                           : static_cast<std::int64_t>(digits);
    return;
  }
  if (c == '\r') {
    lineFeedDue = true;
    return;
  }
  if (c == '\n' || c == '\f') {
    inValue = false;
    return;
  }
  valueSeen = true;
  if (c == ' ' || c == '\t' || c == '\v') {
    if (shape == Shape::Digits) shape = Shape::Trailing;
  } else if (IsDigit(c) && (shape == Shape::Leading || shape == Shape::Digits)) {
    shape = Shape::Digits;
    if (significantDigits == 0 && c == '0') return;
    if (significantDigits <= MaxInt64Digits) ++significantDigits;
    if (significantDigits <= MaxInt64Digits) digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
  } else {
    shape = Shape::NoNumber;
  }
}
