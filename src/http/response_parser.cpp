#include "http/response_parser.h"

#include <new>

#include "support/text.h"

namespace {

const char TransferEncodingName[] = "Transfer-Encoding";
const std::uint32_t TransferEncodingNameLength = sizeof(TransferEncodingName) - 1;

}  // namespace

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
    HttpResponseParser& self = Self(http);
    self.transferEncodingNamed = length >= TransferEncodingNameLength &&
                                 CompareNoCase(TransferEncodingName, at, TransferEncodingNameLength) == 1;
    if (self.headerPhase != 0) self.headerPhase = 0;
    return 0;
  }

  static int HeaderValue(http_parser* http, const char* at, std::size_t length) {
    HttpResponseParser& self = Self(http);
    if (!self.transferEncodingNamed) return 0;
    delete[] self.transferEncoding;
    self.transferEncoding = new (std::nothrow) char[length + 1];
    if (self.transferEncoding != nullptr) {
      std::char_traits<char>::copy(self.transferEncoding, at, length);
      self.transferEncoding[length] = '\0';
    }
    return 0;
  }

  static int HeadersComplete(http_parser* http) {
    HttpResponseParser& self = Self(http);
    self.headerPhase = 1;
    self.pausedAt = PausedAtHeadersComplete;
    http_parser_pause(http, 1);
    return 0;
  }

  static int Body(http_parser* http, const char* at, std::size_t length) {
    HttpResponseParser& self = Self(http);
    try {
      (self.IsChunkedEncoding() ? self.chunkedBody : self.body).append(at, length);
    } catch (...) {
      return 1;  // out of memory: the library stops here, as after a parse error
    }
    return 0;
  }
};

HttpResponseParser::HttpResponseParser() { InstallCallbacks(); }

HttpResponseParser::~HttpResponseParser() { delete[] transferEncoding; }

void HttpResponseParser::InstallCallbacks() {
  if (settings.on_message_begin == nullptr) settings.on_message_begin = &Callbacks::MessageBegin;
  if (settings.on_header_field == nullptr) settings.on_header_field = &Callbacks::HeaderField;
  if (settings.on_header_value == nullptr) settings.on_header_value = &Callbacks::HeaderValue;
  if (settings.on_headers_complete == nullptr) settings.on_headers_complete = &Callbacks::HeadersComplete;
  if (settings.on_body == nullptr) settings.on_body = &Callbacks::Body;
}

void HttpResponseParser::Reset(Mode mode) {
  http.data = this;
  http_parser_init(&http, static_cast<http_parser_type>(mode));
  // Accept Content-Length beside a chunked Transfer-Encoding, as servers do send it.
  http.allow_chunked_length = 1;
  body.clear();
  chunkedBody.clear();
  InstallCallbacks();
  headerPhase = -1;
  headerStart = -1;
  headerLength = -1;
  transferEncodingNamed = false;
  consumed = 0;
  pausedAt = NotPaused;
}

bool HttpResponseParser::IsResponseMode() const { return http.type == HTTP_RESPONSE; }

std::size_t HttpResponseParser::Execute(const char* bytes, std::size_t count) {
  if (http.data == nullptr || bytes == nullptr) return 0;  // never reset: no parser state to run
  std::size_t done = 0;
  while (done < count) {
    done += http_parser_execute(&http, &settings, bytes + done, count - done);
    if (HTTP_PARSER_ERRNO(&http) != HPE_PAUSED) break;
    http_parser_pause(&http, 0);
    MarkPausedPosition(consumed + done);
  }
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

bool HttpResponseParser::IsChunkedEncoding() const {
  return transferEncoding != nullptr && CompareNoCase("chunked", transferEncoding, 7) == 1;
}

const std::string& HttpResponseParser::BodyText() const { return chunkedBody.empty() ? body : chunkedBody; }
