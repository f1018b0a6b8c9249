#include "http/response_header_text.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::string_view kVideoMarker = "Content-Type: video/";
constexpr std::string_view kContentLengthLine = "\r\nContent-Length:";
constexpr std::uint8_t kMaxInt64Digits = 19;

// Looks for `literal` in `bytes`, `matched` of its characters having ended the earlier bytes;
// answers the position just past it, or npos with `matched` set to the part of it that ends
// `bytes`. The literal's first character occurs in it only there, so a broken partial match
// holds no new start, and a partial match at the end starts at the last first character.
std::size_t FindAcross(std::string_view literal, std::uint8_t& matched, std::string_view bytes) {
  if (matched > 0) {
    const std::string_view rest = literal.substr(matched);
    const std::size_t count = std::min(rest.size(), bytes.size());
    const bool goesOn = bytes.substr(0, count) == rest.substr(0, count);
    matched = goesOn ? static_cast<std::uint8_t>(matched + count) : 0;
    if (goesOn && matched == literal.size()) {
      matched = 0;
      return count;
    }
    if (goesOn) return std::string_view::npos;
  }
  const std::size_t at = bytes.find(literal);
  if (at != std::string_view::npos) return at + literal.size();
  const std::size_t tail = bytes.size() - std::min(bytes.size(), literal.size() - 1);
  const std::size_t start = bytes.substr(tail).rfind(literal[0]);
  if (start != std::string_view::npos && literal.substr(0, bytes.size() - tail - start) == bytes.substr(tail + start))
    matched = static_cast<std::uint8_t>(bytes.size() - tail - start);
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ResponseHeaderText::Add(std::string_view bytes) {
  size += bytes.size();
  if (!markerFound && FindAcross(kVideoMarker, markerMatched, bytes) != std::string_view::npos) markerFound = true;
  if (!lengthFound) FindContentLength(bytes);
}

void ResponseHeaderText::FindContentLength(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!inValue) {
      const std::size_t past = FindAcross(kContentLengthLine, lineMatched, bytes.substr(at));
      if (past == std::string_view::npos) return;
      at += past;
      StartValue();
      continue;
    }
    const bool crBefore = lineFeedDue;
    switch (TakeValueCharacter(bytes[at])) {
      case ValueStep::Going:
        ++at;
        break;
      case ValueStep::Found:
        lengthFound = true;
        return;
      case ValueStep::NoMatch:
        // The character goes to the search for the next line; so does a CR just before an LF.
        inValue = false;
        lineMatched = crBefore && bytes[at] == '\n' ? 1 : 0;
        break;
    }
  }
}

void ResponseHeaderText::StartValue() {
  inValue = true;
  valueSeen = false;
  lineFeedDue = false;
  shape = Shape::Leading;
  digits = 0;
  significantDigits = 0;
}

// The value runs up to the first CR, LF or FF; it counts only when it holds a
// character and CR LF ends it, else the search goes on with the next line.
ResponseHeaderText::ValueStep ResponseHeaderText::TakeValueCharacter(char c) {
  if (lineFeedDue) {
    if (c != '\n' || !valueSeen) return ValueStep::NoMatch;
    if (shape == Shape::Digits || shape == Shape::Trailing) {
      const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
      contentLength = significantDigits > kMaxInt64Digits || digits > largest ? static_cast<std::int64_t>(largest)
                                                                             : static_cast<std::int64_t>(digits);
    }
    return ValueStep::Found;
  }
  if (c == '\r') {
    lineFeedDue = true;
    return ValueStep::Going;
  }
  if (c == '\n') return ValueStep::NoMatch;
  valueSeen = true;
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
    if (shape == Shape::Digits) shape = Shape::Trailing;
  } else if (IsDigit(c) && (shape == Shape::Leading || shape == Shape::Digits)) {
    shape = Shape::Digits;
    if (significantDigits == 0 && c == '0') return ValueStep::Going;
    if (significantDigits <= kMaxInt64Digits) ++significantDigits;
    if (significantDigits <= kMaxInt64Digits) digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
  } else {
    shape = Shape::NoNumber;
  }
  return ValueStep::Going;
}
