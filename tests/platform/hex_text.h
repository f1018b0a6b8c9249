#pragma once
// Machine code as readable text in test messages: "55 8b ec ".
#include <cstdint>
#include <string>
#include <vector>

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
    text += ' ';
  }
  return text;
}
