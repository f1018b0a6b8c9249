#include "reference_text.h"

namespace {
char FoldUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::int32_t CompareNoCase(const char* a, const char* b, std::uint32_t n) {
  if (a == nullptr || b == nullptr || n == 0) return -1;
  std::uint32_t i = 0;
  while (i < n && a[i] != '\0' && b[i] != '\0' && FoldUpper(a[i]) == FoldUpper(b[i])) ++i;
  if (i == n) return 1;
  return FoldUpper(a[i]) == FoldUpper(b[i]) ? 1 : 0;
}

std::string& ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t position = text.find(from); position != std::string::npos;
       position = text.find(from, position + to.size()))
    text.replace(position, from.size(), to);
  return text;
}

