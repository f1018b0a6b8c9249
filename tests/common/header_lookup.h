#pragma once
// The header lookups over a whole header text, as the analysis first read the
// texts it kept: the value of a header line, the Content-Length, and whether a
// header's value ends with one of a list. Tests compare the streamed readings
// with them, and them with the regular expressions of header_reference.h.
#include <cstdint>
#include <string>
#include <vector>

std::string GetHeaderValue(const std::string& text, const std::string& name);
std::string GetHeaderValue(const char* text, const std::string& name);
// The Content-Length value, or -1 when missing or not all digits.
std::int64_t GetContentLength(const std::string& text);
bool HeaderEndsWithAny(const std::string& text, const std::vector<std::string>& names,
                       const std::vector<std::string>& suffixes);
