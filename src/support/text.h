#pragma once
// Text and path utilities on narrow byte strings (NUL bytes allowed) and the
// two code-page conversions at the system boundary. None of them throws.
#include <cstdint>
#include <string>
#include <vector>

// The only trim set: blank, line feed, carriage return, tab, vertical tab, form feed.
extern const char WhiteSpaceChars[];

std::wstring& AnsiToWide(std::wstring& wide, const std::string& text);
std::string& WideToAnsi(std::string& text, const std::wstring& wide);

// Trims the right end, then the left; a text made only of white space stays as it is.
std::string& Trim(std::string& text);
std::string ToLower(const std::string& text);
bool IsNumber(const std::string& text);
std::int64_t ParseInt64(const char* text);
bool EndsWith(const std::string& text, const std::string& suffix);
// Non-empty pieces of `text` between separators; on a miss `list` is left alone and 0 returned.
std::int32_t Split(std::vector<std::string>& list, const std::string& text, const std::string& separator);
// The part after the last '/' or '\', unless that separator is the first character.
std::string& FileNameOf(std::string& name, const std::string& path);
