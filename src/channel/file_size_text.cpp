#include "channel/file_size_text.h"

#include <limits>

namespace tesmo {

namespace {
constexpr std::size_t kMaxDigits = std::numeric_limits<std::int64_t>::digits10 + 1;  // 19
}  // namespace

std::string FileSizeText(std::int64_t size) { return std::to_string(size < 0 ? -1 : size); }

bool ReadFileSizeText(const std::string& text, std::int64_t& size) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() <= first || text.size() - first > kMaxDigits) return false;
  std::uint64_t value = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  size = negative ? -1 : static_cast<std::int64_t>(value);
  return true;
}

}  // namespace tesmo
