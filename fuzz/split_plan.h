#pragma once
// Input layout shared by the fuzz targets that feed a text in pieces:
//   text bytes, then k piece lengths (one byte each, 0 read as 1), then k.
// The text is cut into pieces of those lengths in turn; k = 0 feeds it whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct SplitPlan {
  std::string_view text;
  std::vector<std::size_t> pieceLengths;

  SplitPlan(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::size_t count = std::min<std::size_t>(data[size - 1], size - 1);
    const std::uint8_t* lengths = data + size - 1 - count;
    for (std::size_t i = 0; i < count; ++i) pieceLengths.push_back(std::max<std::size_t>(lengths[i], 1));
    text = std::string_view(reinterpret_cast<const char*>(data), size - 1 - count);
  }

  // The pieces of `text`, in order; together exactly the text.
  std::vector<std::string_view> Pieces() const {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
      std::size_t length = pieceLengths.empty() ? text.size() : pieceLengths[i % pieceLengths.size()];
      length = std::min(length, text.size() - at);
      pieces.push_back(text.substr(at, length));
      at += length;
    }
    return pieces;
  }
};
