#include "http/response_header_text.h"

#include <cstring>
#include <limits>

namespace {

// Lower case: compared with the bytes' letters folded.
constexpr std::string_view kContentTypeName = "content-type:";
constexpr std::string_view kVideoType = "video/";  // compared as it is
constexpr std::string_view kContentLengthLine = "\r\ncontent-length:";
constexpr std::uint8_t kMaxInt64Digits = 19;

char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Looks for the lower-case `literal` in `bytes`, letters of either case alike,
// `matched` of its characters having ended the earlier bytes; answers the
// position just past it, or npos with `matched` set to the part of it that ends
// `bytes`. The literal's first character occurs in it only there, so a broken
// partial match holds no new start but at the byte that broke it.
std::size_t FindAcross(std::string_view literal, std::uint8_t& matched, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (matched == 0) {
      // Nothing open: the next start is the next byte equal to the literal's first.
      const char first = literal[0];
      const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
      const void* lower = std::memchr(bytes.data() + at, first, bytes.size() - at);
      const void* other = upper == first ? nullptr : std::memchr(bytes.data() + at, upper, bytes.size() - at);
      const char* next = static_cast<const char*>(lower);
      if (other && (!next || static_cast<const char*>(other) < next)) next = static_cast<const char*>(other);
      if (next == nullptr) return std::string_view::npos;
      at = static_cast<std::size_t>(next - bytes.data()) + 1;
      matched = 1;
    } else if (FoldLower(bytes[at]) == literal[matched]) {
      ++at;
      ++matched;
    } else {
      matched = 0;  // the byte that broke the match may start the next one
    }
    if (matched == literal.size()) {
      matched = 0;
      return at;
    }
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ResponseHeaderText::Add(std::string_view bytes) {
  size += bytes.size();
  if (!markerFound) FindMarker(bytes);
  if (!lengthFound) FindContentLength(bytes);
}

void ResponseHeaderText::FindMarker(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !markerFound) {
    switch (markerPart) {
      case MarkerPart::Name: {
        const std::size_t past = FindAcross(kContentTypeName, markerMatched, bytes.substr(at));
        if (past == std::string_view::npos) return;
        at += past;
        markerPart = MarkerPart::Blanks;
        break;
      }
      case MarkerPart::Blanks:
        if (bytes[at] == ' ' || bytes[at] == '\t') {
          ++at;
        } else {
          markerPart = MarkerPart::Type;
          markerMatched = 0;
        }
        break;
      case MarkerPart::Type:
        if (bytes[at] != kVideoType[markerMatched]) {
          // The byte goes to the search for the next name.
          markerPart = MarkerPart::Name;
          markerMatched = 0;
          break;
        }
        ++at;
        if (++markerMatched == kVideoType.size()) markerFound = true;
        break;
    }
  }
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
