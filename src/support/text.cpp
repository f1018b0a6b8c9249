#include "support/text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/codepage.h"

const char WhiteSpaceChars[] = " \n\r\t\v\f";

std::wstring& AnsiToWide(std::wstring& wide, const std::string& text) {
  try {
    int n = platform::WideLengthOf(text.c_str());
    if (n <= 0) {
      wide.clear();
      return wide;
    }
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[n + 1]());
    if (!buffer) return wide;
    platform::NarrowToWide(text.c_str(), buffer.get(), n);
    wide.assign(buffer.get());
  } catch (...) {
  }
  return wide;
}

std::string& WideToAnsi(std::string& text, const std::wstring& wide) {
  try {
    int count = static_cast<int>(wide.size());
    int n = count == 0 ? 0 : platform::NarrowLengthOf(wide.data(), count);
    if (n <= 0) {
      text.clear();
      return text;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[n + 1]());
    if (!buffer) return text;
    platform::WideToNarrow(wide.data(), count, buffer.get(), n);
    text.assign(buffer.get());
  } catch (...) {
  }
  return text;
}

std::string& Trim(std::string& text) {
  auto last = text.find_last_not_of(WhiteSpaceChars);
  if (last != std::string::npos) text.erase(last + 1);
  auto first = text.find_first_not_of(WhiteSpaceChars);
  if (first != std::string::npos) text.erase(0, first);
  return text;
}

std::string ToLower(const std::string& text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t ParseInt64(const char* text) {
  if (text == nullptr || !IsNumber(text)) return 0;
  return std::strtoll(text, nullptr, 10);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::int32_t Split(std::vector<std::string>& list, const std::string& text, const std::string& separator) {
  if (text.empty() || separator.empty() || text.find(separator) == std::string::npos) return 0;
  std::vector<std::string> pieces;
  std::size_t position = 0;
  for (;;) {
    std::size_t next = text.find(separator, position);
    std::size_t end = next == std::string::npos ? text.size() : next;
    if (end > position) pieces.push_back(text.substr(position, end - position));
    if (next == std::string::npos) break;
    position = next + separator.size();
  }
  list.swap(pieces);
  return static_cast<std::int32_t>(list.size());
}

std::string& FileNameOf(std::string& name, const std::string& path) {
  name.clear();
  std::size_t separator = path.find_last_of("/\\");
  if (separator != std::string::npos && separator > 0) name = path.substr(separator + 1);
  return name;
}
