#include "http/header_text.h"

#include <boost/regex.hpp>

#include "support/format.h"
#include "support/text.h"

namespace {

const char HeaderLinePattern[] = "\r\n%s:[ ]*(.+)\r\n";
const char ContentLengthPattern[] = "\r\nContent-Length:[ ]*(.+)\r\n";
const std::uint32_t PatternBufferSize = 512;

}  // namespace

std::string RegexCapture(const std::string& text, const std::string& pattern) {
  if (text.empty() || pattern.empty()) return std::string();
  try {
    const boost::regex expression(pattern);
    boost::smatch match;
    // '.' stops at line ends, so a value never runs into the next line.
    if (boost::regex_search(text, match, expression, boost::match_default | boost::match_not_dot_newline))
      return match[1].str();
  } catch (...) {
    // A pattern that does not compile, or a search Boost gives up on, finds nothing.
  }
  return std::string();
}

std::string GetHeaderValue(const std::string& text, const std::string& name) {
  try {
    std::string trimmedName(name);
    Trim(trimmedName);
    if (trimmedName.empty() || text.empty()) return std::string();
    char pattern[PatternBufferSize];
    vsnpf(pattern, PatternBufferSize, HeaderLinePattern, trimmedName.c_str());  // a longer pattern is cut
    std::string value = RegexCapture(text, pattern);
    return Trim(value);
  } catch (...) {
    return std::string();
  }
}

std::string GetHeaderValue(const char* text, const std::string& name) {
  if (text == nullptr) return std::string();
  try {
    return GetHeaderValue(std::string(text), name);
  } catch (...) {
    return std::string();
  }
}

std::int64_t GetContentLength(const std::string& text) {
  if (text.empty()) return -1;
  try {
    std::string value = RegexCapture(text, ContentLengthPattern);
    Trim(value);
    if (!IsNumber(value)) return -1;
    return ParseInt64(value.c_str());
  } catch (...) {
    return -1;
  }
}

bool HeaderEndsWithAny(const std::string& text, const std::vector<std::string>& names,
                       const std::vector<std::string>& suffixes) {
  try {
    for (std::string name : names) {
      if (Trim(name).empty()) continue;
      std::string value = GetHeaderValue(text, name);
      if (Trim(value).empty()) continue;
      for (std::string suffix : suffixes) {
        if (Trim(suffix).empty()) continue;
        if (EndsWith(value, suffix)) return true;
      }
    }
  } catch (...) {
  }
  return false;
}
