#pragma once
// Conversions between the system's narrow code page and wide text.
//
// Windows: the ANSI code page (CP_ACP) through MultiByteToWideChar and
// WideCharToMultiByte. POSIX has no such setting, so its substitute is
// ISO-8859-1: every byte maps to the code unit of the same value, and a unit
// above 0xFF becomes '?', the default character. Both stop at the first NUL.
#include <string>

namespace platform {

// Wide units needed for the NUL-terminated `text`, terminator included; 0 on failure.
int WideLengthOf(const char* text);
// Converts the NUL-terminated `text` into `out` (room for `capacity` units).
// Returns the units written, terminator included, or 0 on failure.
int NarrowToWide(const char* text, wchar_t* out, int capacity);

// Bytes needed for `count` wide units; 0 on failure.
int NarrowLengthOf(const wchar_t* wide, int count);
// Converts `count` wide units into `out` (room for `capacity` bytes); returns the bytes written.
int WideToNarrow(const wchar_t* wide, int count, char* out, int capacity);

}  // namespace platform
