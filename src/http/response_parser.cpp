#include "http/response_parser.h"

#include <algorithm>

namespace {

constexpr std::string_view kTransferEncodingName = "Transfer-Encoding";
constexpr std::string_view kContentLengthName = "Content-Length";
constexpr std::string_view kChunkedValue = "chunked";

char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (FoldLower(a[i]) != FoldLower(b[i])) return false;
  return true;
}

}  // namespace

template <std::size_t Size>
void HttpResponseParser::Prefix<Size>::Add(const char* at, std::size_t count) {
  if (length < Size) std::copy_n(at, std::min(count, Size - length), bytes.begin() + length);
  length += count;
}

template <std::size_t Size>
bool HttpResponseParser::Prefix<Size>::BeginsWithNoCase(std::string_view text) const {
  return text.size() <= Size && length >= text.size() && SameNoCase(bytes.data(), text);
}

template <std::size_t Size>
bool HttpResponseParser::Prefix<Size>::EqualsNoCase(std::string_view text) const {
  return length == text.size() && BeginsWithNoCase(text);
}

void HttpResponseParser::BodyPrefix::Add(const char* at, std::size_t count) {
  const std::size_t taken = std::min(count, bytes.size() - size);
  std::copy_n(at, taken, bytes.begin() + size);
  size += taken;
}

// http-parser 2.9.4 does not bring its byte counter up to date before calling
// back, so the callbacks that mark a position pause the library; the count it
// returns then places that position exactly, whatever the chunking.
struct HttpResponseParser::Callbacks {
  static HttpResponseParser& Self(http_parser* http) { return *static_cast<HttpResponseParser*>(http->data); }

  static int MessageBegin(http_parser* http) {
    Self(http).pausedAt = PausedAtMessageBegin;
    http_parser_pause(http, 1);
    return 0;
  }

  static int HeaderField(http_parser* http, const char* at, std::size_t length) {
    Self(http).AddName(at, length);
    return 0;
  }

  static int HeaderValue(http_parser* http, const char* at, std::size_t length) {
    return Self(http).AddValue(at, length) ? 0 : 1;
  }

  static int HeadersComplete(http_parser* http) {
    HttpResponseParser& self = Self(http);
    self.headerPhase = HeaderPhase::Complete;
    self.pausedAt = PausedAtHeadersComplete;
    http_parser_pause(http, 1);
    return 0;
  }

  static int MessageComplete(http_parser* http) {
    if (http->status_code < 200) return 0;  // an interim response: the final one follows
    Self(http).pausedAt = PausedAtFinalMessageEnd;
    http_parser_pause(http, 1);
    return 0;
  }

  static int Body(http_parser* http, const char* at, std::size_t length) {
    HttpResponseParser& self = Self(http);
    (self.chunkedEncoding ? self.chunkedBody : self.body).Add(at, length);
    return 0;
  }
};

HttpResponseParser::HttpResponseParser() {
  settings.on_message_begin = &Callbacks::MessageBegin;
  settings.on_header_field = &Callbacks::HeaderField;
  settings.on_header_value = &Callbacks::HeaderValue;
  settings.on_headers_complete = &Callbacks::HeadersComplete;
  settings.on_body = &Callbacks::Body;
  settings.on_message_complete = &Callbacks::MessageComplete;
}

void HttpResponseParser::Reset(Mode mode) {
  http_parser_init(&http, static_cast<http_parser_type>(mode));
  http.data = this;
  // Accept Content-Length beside a chunked Transfer-Encoding, as servers do send it.
  http.allow_chunked_length = 1;
  // Accept control bytes in header values and Content-Length beside another
  // Transfer-Encoding, as versions before 2.9.3 did and servers still send.
  http.lenient_http_headers = 1;
  DropBody();
  headerPhase = HeaderPhase::NoField;
  headerStart = -1;
  headerLength = -1;
  consumed = 0;
  pausedAt = NotPaused;
  ended = false;
  inValue = true;
  name.Clear();
  value.Clear();
  transferEncodingNamed = false;
  repeatedContentLength = false;
}

bool HttpResponseParser::IsResponseMode() const { return http.type == HTTP_RESPONSE; }

std::size_t HttpResponseParser::Execute(const char* bytes, std::size_t count) {
  if (http.data == nullptr || bytes == nullptr) return 0;  // never reset: no parser state to run
  std::size_t done = 0;
  executeEnd = bytes + count;
  while (done < count && !ended) {
    done += http_parser_execute(&http, &settings, bytes + done, count - done);
    if (HTTP_PARSER_ERRNO(&http) != HPE_PAUSED) break;
    http_parser_pause(&http, 0);
    if (pausedAt == PausedAtFinalMessageEnd) {
      // What follows answers another request: it is not this response's to read.
      ended = true;
      pausedAt = NotPaused;
      break;
    }
    MarkPausedPosition(consumed + done);
  }
  executeEnd = nullptr;
  consumed += done;
  return done;
}

void HttpResponseParser::MarkPausedPosition(std::uint64_t position) {
  // The library pauses after taking the status line's first byte, and just
  // before taking the blank line's line feed.
  const std::uint64_t limit = INT32_MAX;
  if (pausedAt == PausedAtMessageBegin) {
    // A new response on the same parser (the final one after an interim 1xx):
    // the length of the block before it no longer applies.
    headerStart = position - 1 <= limit ? static_cast<std::int32_t>(position - 1) : -1;
    headerLength = -1;
  } else if (pausedAt == PausedAtHeadersComplete && headerStart >= 0) {
    std::uint64_t length = position + 1 - static_cast<std::uint64_t>(headerStart);
    headerLength = length <= limit ? static_cast<std::int32_t>(length) : -1;
  }
  pausedAt = NotPaused;
}

void HttpResponseParser::AddName(const char* at, std::size_t length) {
  if (inValue) {
    inValue = false;
    name.Clear();
  }
  headerPhase = HeaderPhase::ReadingFields;
  name.Add(at, length);
  transferEncodingNamed = name.BeginsWithNoCase(kTransferEncodingName);
  // A name ends at its colon; one cut by the end of the bytes goes on in the next call.
  const bool whole = at + length < executeEnd;
  // The library stops at a second Content-Length; the same number again is
  // accepted (RFC 7230, 3.3.2), so the library is let past it and the number
  // compared once the value is whole. Trailer fields are left to the library.
  if (whole && !(http.flags & F_TRAILING) && (http.flags & F_CONTENTLENGTH) &&
      name.EqualsNoCase(kContentLengthName)) {
    firstContentLength = http.content_length;
    http.flags = http.flags & ~F_CONTENTLENGTH;
    repeatedContentLength = true;
  }
}

bool HttpResponseParser::AddValue(const char* at, std::size_t length) {
  if (!inValue) {
    inValue = true;
    value.Clear();
  }
  // A value ends at its line end (a folded line adds no digits); one cut by
  // the end of the bytes goes on in the next call.
  if (repeatedContentLength && at + length < executeEnd) {
    repeatedContentLength = false;
    http.flags |= F_CONTENTLENGTH;
    if (http.content_length != firstContentLength) return false;
  }
  if (!transferEncodingNamed) return true;
  value.Add(at, length);
  chunkedEncoding = value.BeginsWithNoCase(kChunkedValue);
  return true;
}

std::string_view HttpResponseParser::BodyText() const {
  const BodyPrefix& text = chunkedBody.size == 0 ? body : chunkedBody;
  return std::string_view(text.bytes.data(), text.size);
}

void HttpResponseParser::DropBody() {
  body.size = 0;
  chunkedBody.size = 0;
}
