#pragma once
#include <cstdint>

// printf-style formatting into the caller's buffer of `size` bytes: zero-fills
// it, writes at most size - 2 characters and a NUL, and returns the count
// written, or -1 when the text was cut or the arguments are unusable (the
// buffer is then untouched).
std::int32_t vsnpf(char* buffer, std::uint32_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
