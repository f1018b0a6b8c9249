#include "platform/codepage.h"

#include <cstring>

namespace platform {

int WideLengthOf(const char* text) { return static_cast<int>(std::strlen(text)) + 1; }

int NarrowToWide(const char* text, wchar_t* out, int capacity) {
  int n = WideLengthOf(text);
  if (n > capacity) return 0;
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return n;
}

int NarrowLengthOf(const wchar_t*, int count) { return count; }

int WideToNarrow(const wchar_t* wide, int count, char* out, int capacity) {
  if (count > capacity) return 0;
  for (int i = 0; i < count; ++i) {
    auto unit = static_cast<unsigned long>(wide[i]);
    out[i] = unit <= 0xFF ? static_cast<char>(unit) : '?';
  }
  return count;
}

}  // namespace platform
