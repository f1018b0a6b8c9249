#pragma once
// Finds where the next CR is in a request's bytes: the request's header
// lines are walked from one CR to the next, each byte looked at once.
#include <cstddef>

// Position of the first CR in bytes[0, count), or `count`. Reads no byte at or past bytes + count.
std::size_t FindCarriageReturn(const char* bytes, std::size_t count);

// The two ways it can work, both always built so that tests hold them to the same answers.
std::size_t FindCarriageReturnPortable(const char* bytes, std::size_t count);
#if defined(__i386__) || defined(__x86_64__)
#define TESMO_SSE2_CARRIAGE_RETURN_SEARCH 1
std::size_t FindCarriageReturnSse2(const char* bytes, std::size_t count);
#endif
