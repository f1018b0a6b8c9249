#include "platform/posix/object_name.h"

namespace platform {

namespace {

void AppendUtf8(std::string& out, char32_t unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else if (unit < 0x10000) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((unit >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

bool IsPlain(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' ||
         byte == '_' || byte == '-';
}

}  // namespace

std::string ObjectNameOf(const std::wstring& name) {
  std::string utf8;
  for (wchar_t unit : name) AppendUtf8(utf8, static_cast<char32_t>(unit));
  static const char hex[] = "0123456789ABCDEF";
  std::string result = "/tesmo.";
  for (unsigned char byte : utf8) {
    if (IsPlain(byte)) {
      result += static_cast<char>(byte);
    } else {
      result += '%';
      result += hex[byte >> 4];
      result += hex[byte & 0x0F];
    }
  }
  return result;
}

}  // namespace platform
