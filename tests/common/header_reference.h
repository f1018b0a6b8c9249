#pragma once
// The header lookups by regular expression, for tests to compare the scans
// with: the patterns as first written, '.' as [^\r\n] (a value runs to the
// first CR or LF and nothing else ends it), with the names matched in any case
// and blanks or tabs after the colon, as HTTP defines header names.
#include <boost/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/text.h"

inline std::string RegexCapture(const std::string& text, const std::string& pattern) {
  if (text.empty() || pattern.empty()) return std::string();
  try {
    const boost::regex expression(pattern);
    boost::smatch match;
    if (boost::regex_search(text, match, expression, boost::match_default | boost::match_not_dot_newline))
      return match[1].str();
  } catch (...) {
    // A pattern that does not compile, or a search Boost gives up on, finds nothing.
  }
  return std::string();
}

// For names without regular-expression syntax, as the product's are.
inline std::string ReferenceHeaderValue(const std::string& text, const std::string& name) {
  std::string value = RegexCapture(text, "\r\n(?i:" + name + "):[ \t]*([^\r\n]+)\r\n");
  return Trim(value);
}

// The response's video marker: the Content-Type name in any case, blanks or
// tabs, "video/", anywhere in the header text.
inline bool ReferenceVideoMarker(const std::string& text) {
  return !RegexCapture(text, "((?i:content-type:)[ \t]*video/)").empty();
}

inline std::int64_t ReferenceContentLength(const std::string& text) {
  std::string value = ReferenceHeaderValue(text, "Content-Length");
  return IsNumber(value) ? ParseInt64(value.c_str()) : -1;
}

// How many random cases a differential test runs: `fallback`, or the number in
// TESMO_DIFFERENTIAL_RUNS for a long run.
inline long DifferentialRuns(long fallback) {
  const char* runs = std::getenv("TESMO_DIFFERENTIAL_RUNS");
  return runs != nullptr && std::atol(runs) > 0 ? std::atol(runs) : fallback;
}
