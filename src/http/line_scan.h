#pragma once
// Finds where HTTP text breaks: the next CR or LF, where a line or a header
// value ends. Looks at each byte once, 16 at a time.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Position of the first CR or LF in bytes[0, count), or `count`. Reads no byte at or past bytes + count.
std::size_t FindLineBreak(const char* bytes, std::size_t count);

// The two ways it can work, both always built so that tests hold them to the same answers.
std::size_t FindLineBreakPortable(const char* bytes, std::size_t count);
#if defined(__i386__) || defined(__x86_64__)
#define TESMO_SSE2_LINE_SCAN 1
std::size_t FindLineBreakSse2(const char* bytes, std::size_t count);
#endif

// The first CR or LF in bytes[at, end), or `end`, calling `onColon(position)`
// for each colon before it, in order. Reads bytes[0, end) only. Blockwise
// where SSE2 is compiled in (on 32-bit x86, the files built with -msse2).
template <class OnColon>
std::size_t FindLineBreakNotingColons(const char* bytes, std::size_t at, std::size_t end, OnColon&& onColon) {
  const auto atEach = [&](std::size_t base, unsigned colons) {
    for (; colons != 0; colons &= colons - 1) onColon(base + static_cast<std::size_t>(__builtin_ctz(colons)));
  };
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 16;
  // The CRs and LFs of the block at `base`, and its colons, from bit `from` on.
  const auto marks = [bytes](std::size_t base, unsigned from, unsigned& colons) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base));
    const auto equal = [&](char byte) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(byte)); };
    const unsigned keep = ~0u << from;
    colons = static_cast<unsigned>(_mm_movemask_epi8(equal(':'))) & keep;
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(equal('\r'), equal('\n')))) & keep;
  };
  const auto first = [&](std::size_t base, unsigned breaks, unsigned colons) {
    const unsigned lowest = static_cast<unsigned>(__builtin_ctz(breaks));
    atEach(base, colons & ((1u << lowest) - 1));
    return base + lowest;
  };
  unsigned colons;
  for (; end - at >= kBlock; at += kBlock) {
    const unsigned breaks = marks(at, 0, colons);
    if (breaks != 0) return first(at, breaks, colons);
    atEach(at, colons);
  }
  if (at == end) return end;
  if (end >= kBlock) {
    // The last block ends at `end`; of the bytes it shares with those before, none is marked.
    const std::size_t base = end - kBlock;
    const unsigned breaks = marks(base, static_cast<unsigned>(at - base), colons);
    if (breaks != 0) return first(base, breaks, colons);
    atEach(base, colons);
    return end;
  }
#else
  (void)atEach;
#endif
  for (; at < end; ++at) {
    if (bytes[at] == '\r' || bytes[at] == '\n') return at;
    if (bytes[at] == ':') onColon(at);
  }
  return end;
}
