// The header helpers and the response parser on arbitrary header text, the
// parser and the header-line scan fed in fuzzer-chosen pieces. The lookups
// must answer as the regular expressions they replace. An exception escaping
// any of them ends the run as a crash.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "header_lookup.h"
#include "header_reference.h"
#include "http/advertising_hosts.h"
#include "http/header_text.h"
#include "http/request_analysis.h"
#include "http/response_header_text.h"
#include "http/response_parser.h"
#include "split_plan.h"
#include "support/text.h"

namespace {

const char* const HeaderNames[] = {"Host", "Filter_Zub_Tags_Control", "Content-Length", "Transfer-Encoding"};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Header names count in any case of their letters.
bool ContainsName(const std::string& text, const std::string& part) { return Contains(ToLower(text), ToLower(part)); }

void CheckHeaderValues(const std::string& text) {
  for (const char* name : HeaderNames) {
    std::string value = GetHeaderValue(text, name);
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
    if (value.empty()) continue;
    FUZZ_CHECK(ContainsName(text, "\r\n" + std::string(name) + ":"));
    FUZZ_CHECK(Contains(text, value));
    // The character-array form stops at the first NUL.
    std::string untilNul(text.c_str());
    FUZZ_CHECK(GetHeaderValue(text.c_str(), name) == GetHeaderValue(untilNul, name));
  }
}

// The scan against the regular expressions, for the names the product looks up.
void CheckAgainstRegex(const std::string& text) {
  for (const char* name : {"Host", "Filter_Zub_Tags_Control", "Content-Length"})
    FUZZ_CHECK(GetHeaderValue(text, name) == ReferenceHeaderValue(text, name));
  FUZZ_CHECK(GetContentLength(text) == ReferenceContentLength(text));
}

// Fed in pieces, the scan stops at the same byte with the same value as fed whole.
void CheckScanInPieces(const SplitPlan& plan) {
  HeaderLineScanner whole("Host", 32), inPieces("Host", 32);
  const std::size_t readWhole = whole.Feed(plan.text);
  std::size_t read = 0;
  for (std::string_view piece : plan.Pieces())
    if (!inPieces.Found()) read += inPieces.Feed(piece);
  FUZZ_CHECK(read == readWhole);
  FUZZ_CHECK(inPieces.Found() == whole.Found());
  if (whole.Found()) FUZZ_CHECK(inPieces.Value() == whole.Value());
}

void CheckContentLength(const std::string& text) {
  std::int64_t length = GetContentLength(text);
  FUZZ_CHECK(length >= -1);
  if (length < 0) return;
  FUZZ_CHECK(ContainsName(text, "\r\nContent-Length:"));
  // Its digits are in the text, unless an over-long value saturated.
  FUZZ_CHECK(length == INT64_MAX || Contains(text, std::to_string(length)));
}

void CheckHostSuffixes(const std::string& text) {
  std::vector<std::string> suffixes;
  Split(suffixes, AdHostList, ",");
  if (HeaderEndsWithAny(text, {"Host"}, suffixes)) {
    std::string host = GetHeaderValue(text, "Host");
    bool endsWithOne = false;
    for (const std::string& suffix : suffixes) endsWithOne = endsWithOne || EndsWith(host, suffix);
    FUZZ_CHECK(endsWithOne);
  }
  // An empty entry matches nothing.
  FUZZ_CHECK(!HeaderEndsWithAny(text, {"Host", " "}, {""}));
}

// The header text streamed in pieces answers as the regular-expression search over the whole.
void CheckStreamedHeaderText(const SplitPlan& plan) {
  ResponseHeaderText streamed;
  for (std::string_view piece : plan.Pieces()) streamed.Add(piece);
  const std::string text(plan.text);
  FUZZ_CHECK(streamed.Size() == text.size());
  FUZZ_CHECK(streamed.ContentLength() == GetContentLength(text));
  FUZZ_CHECK(streamed.HasVideoMarker() == ReferenceVideoMarker(text));
}

struct ParseOutcome {
  std::size_t consumed = 0;
  HttpResponseParser::HeaderPhase headerPhase;
  std::int32_t headerStart, headerLength;
  std::string bodyText;
};

// Feeds the pieces in turn, checking after each that the positions the driver
// cuts by lie within the bytes fed so far.
ParseOutcome Parse(const std::vector<std::string_view>& pieces) {
  HttpResponseParser parser;
  parser.Reset(HttpResponseParser::Response);
  ParseOutcome outcome;
  bool stopped = false;
  for (std::string_view piece : pieces) {
    std::size_t done = parser.Execute(piece.data(), piece.size());
    FUZZ_CHECK(done <= piece.size());
    FUZZ_CHECK(!stopped || done == 0);  // after an error, nothing more until a reset
    stopped = stopped || done < piece.size();
    outcome.consumed += done;
    FUZZ_CHECK(parser.Consumed() == outcome.consumed);
    FUZZ_CHECK(parser.HeaderStart() >= -1 && parser.HeaderLength() >= -1);
    if (parser.HeaderStart() >= 0) FUZZ_CHECK(static_cast<std::size_t>(parser.HeaderStart()) < outcome.consumed);
    // A length can be left from an earlier response of the same feed (a 1xx
    // or a 204 ahead of the next one), so it is bound only by the bytes fed.
    if (parser.HeaderLength() >= 0) {
      FUZZ_CHECK(parser.HeaderStart() >= 0);
      FUZZ_CHECK(static_cast<std::size_t>(parser.HeaderLength()) <= outcome.consumed);
    }
    FUZZ_CHECK(parser.BodyText().size() <= std::min(outcome.consumed, HttpResponseParser::kBodyLimit));
  }
  outcome.headerPhase = parser.Phase();
  outcome.headerStart = parser.HeaderStart();
  outcome.headerLength = parser.HeaderLength();
  outcome.bodyText = std::string(parser.BodyText());
  return outcome;
}

void CheckParser(const SplitPlan& plan) {
  ParseOutcome inPieces = Parse(plan.Pieces());
  ParseOutcome whole = Parse({plan.text});
  // The chunking of the received bytes changes nothing the driver reads.
  FUZZ_CHECK(inPieces.consumed == whole.consumed);
  // A field cut at a piece end is announced early; an invalid one is thus seen
  // as a field in pieces but not whole, so the phase agrees only without an error.
  if (whole.consumed == plan.text.size()) FUZZ_CHECK(inPieces.headerPhase == whole.headerPhase);
  FUZZ_CHECK(inPieces.headerStart == whole.headerStart);
  FUZZ_CHECK(inPieces.headerLength == whole.headerLength);
  // Names and values are judged whole: the body text is the same however cut.
  FUZZ_CHECK(inPieces.bodyText == whole.bodyText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SplitPlan plan(data, size);
  std::string text(plan.text);
  CheckHeaderValues(text);
  CheckContentLength(text);
  CheckHostSuffixes(text);
  CheckAgainstRegex(text);
  CheckScanInPieces(plan);
  CheckParser(plan);
  CheckStreamedHeaderText(plan);
  return 0;
}
