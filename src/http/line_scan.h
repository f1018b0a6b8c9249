#pragma once
// Finds where HTTP text breaks: the next CR or LF, where a header value ends.
// Looks at each byte once, 16 at a time.
#include <cstddef>

// Position of the first CR or LF in bytes[0, count), or `count`. Reads no byte at or past bytes + count.
std::size_t FindLineBreak(const char* bytes, std::size_t count);

// The two ways it can work, both always built so that tests hold them to the same answers.
std::size_t FindLineBreakPortable(const char* bytes, std::size_t count);
#if defined(__i386__) || defined(__x86_64__)
#define TESMO_SSE2_LINE_SCAN 1
std::size_t FindLineBreakSse2(const char* bytes, std::size_t count);
#endif
