#include "platform/codepage.h"

#include <windows.h>

namespace platform {

int WideLengthOf(const char* text) { return MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0); }

int NarrowToWide(const char* text, wchar_t* out, int capacity) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity);
}

int NarrowLengthOf(const wchar_t* wide, int count) {
  return WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
}

int WideToNarrow(const wchar_t* wide, int count, char* out, int capacity) {
  return WideCharToMultiByte(CP_ACP, 0, wide, count, out, capacity, nullptr, nullptr);
}

}  // namespace platform
