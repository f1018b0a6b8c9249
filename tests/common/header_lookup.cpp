#include "header_lookup.h"

#include <limits>

#include "http/header_text.h"
#include "support/text.h"

namespace {

const std::size_t kWholeValue = std::numeric_limits<std::size_t>::max();

std::string FirstValue(std::string_view text, std::string_view name) {
  HeaderLineScanner scanner(name, kWholeValue);
  scanner.Feed(text);
  return scanner.Found() ? std::string(scanner.Value()) : std::string();
}

}  // namespace

std::string GetHeaderValue(const std::string& text, const std::string& name) {
  try {
    std::string trimmedName(name);
    Trim(trimmedName);
    if (trimmedName.empty() || text.empty()) return std::string();
    return FirstValue(text, trimmedName);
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
    std::string value = FirstValue(text, "Content-Length");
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
