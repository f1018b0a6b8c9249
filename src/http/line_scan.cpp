#include "http/line_scan.h"

std::size_t FindLineBreakPortable(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] == '\r' || bytes[i] == '\n') return i;
  return count;
}

#ifdef TESMO_SSE2_LINE_SCAN
std::size_t FindLineBreakSse2(const char* bytes, std::size_t count) {
  return FindLineBreakNotingColons(bytes, 0, count, [](std::size_t) {});
}
#endif

std::size_t FindLineBreak(const char* bytes, std::size_t count) {
#ifdef TESMO_SSE2_LINE_SCAN
  return FindLineBreakSse2(bytes, count);
#else
  return FindLineBreakPortable(bytes, count);
#endif
}
