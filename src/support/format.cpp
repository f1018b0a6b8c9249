#include "support/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Same contract as _vsnprintf_s(buffer, size - 1, _TRUNCATE, ...), on every platform.
std::int32_t vsnpf(char* buffer, std::uint32_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0 || format == nullptr || format[0] == '\0') return -1;
  std::memset(buffer, 0, size);
  if (size < 2) return -1;
  std::va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, size - 1, format, args);
  va_end(args);
  if (written < 0 || static_cast<std::uint32_t>(written) >= size - 1) {
    buffer[size - 1] = '\0';
    return -1;
  }
  return written;
}
