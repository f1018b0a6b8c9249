#include "http/line_scan.h"

#ifdef TESMO_SSE2_LINE_SCAN
#include <emmintrin.h>
#endif

namespace {

template <class IsBreak>
std::size_t FindBytewise(const char* bytes, std::size_t count, IsBreak isBreak) {
  for (std::size_t i = 0; i < count; ++i)
    if (isBreak(bytes[i])) return i;
  return count;
}

bool IsCrOrLf(char byte) { return byte == '\r' || byte == '\n'; }

}  // namespace

std::size_t FindLineBreakPortable(const char* bytes, std::size_t count) { return FindBytewise(bytes, count, IsCrOrLf); }

#ifdef TESMO_SSE2_LINE_SCAN
namespace {

constexpr std::size_t kBlock = 16;

unsigned Equal(__m128i block, char byte) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
}
unsigned CrsOrLfs(__m128i block) { return Equal(block, '\r') | Equal(block, '\n'); }

// `breaks` gives bit k set where byte k of a 16-byte block breaks.
template <class Breaks, class IsBreak>
std::size_t FindInBlocks(const char* bytes, std::size_t count, Breaks breaks, IsBreak isBreak) {
  if (count < kBlock) return FindBytewise(bytes, count, isBreak);
  const auto load = [bytes](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const unsigned found = breaks(load(at));
    if (found != 0) return at + static_cast<std::size_t>(__builtin_ctz(found));
  }
  if (at == count) return count;
  // One last block ending at the last byte; what it shares with the blocks before holds no break.
  const std::size_t last = count - kBlock;
  const unsigned found = breaks(load(last));
  return found != 0 ? last + static_cast<std::size_t>(__builtin_ctz(found)) : count;
}

}  // namespace

std::size_t FindLineBreakSse2(const char* bytes, std::size_t count) {
  return FindInBlocks(bytes, count, CrsOrLfs, IsCrOrLf);
}
#endif

std::size_t FindLineBreak(const char* bytes, std::size_t count) {
#ifdef TESMO_SSE2_LINE_SCAN
  return FindLineBreakSse2(bytes, count);
#else
  return FindLineBreakPortable(bytes, count);
#endif
}
