#pragma once
// The header lookups as first written, by regular expression, for tests to
// compare the scan with. '.' of the first patterns is [^\r\n] here: a value
// runs to the first CR or LF and nothing else ends it.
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
  std::string value = RegexCapture(text, "\r\n" + name + ":[ ]*([^\r\n]+)\r\n");
  return Trim(value);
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
