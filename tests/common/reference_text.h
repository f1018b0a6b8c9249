#pragma once
// Text helpers that only tests use: a model of a case-folding compare and of a
// replace-all, as the analysis was first written with them.
#include <cstdint>
#include <string>

// 1 when the first `n` characters match ignoring ASCII case (or both end
// together before that), 0 when not, -1 for a null text or n == 0.
std::int32_t CompareNoCase(const char* a, const char* b, std::uint32_t n);
// Never searches text that a replacement inserted.
std::string& ReplaceAll(std::string& text, const std::string& from, const std::string& to);
