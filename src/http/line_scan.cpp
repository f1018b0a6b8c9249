#include "http/line_scan.h"

#ifdef TESMO_SSE2_CARRIAGE_RETURN_SEARCH
#include <emmintrin.h>
#endif

std::size_t FindCarriageReturnPortable(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] == '\r') return i;
  return count;
}

#ifdef TESMO_SSE2_CARRIAGE_RETURN_SEARCH
namespace {

constexpr std::size_t kBlock = 16;

// Bit k set where bytes[k] is a CR (k < 16).
unsigned CarriageReturns(const char* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
}

std::size_t Lowest(unsigned bits) { return static_cast<std::size_t>(__builtin_ctz(bits)); }

}  // namespace

std::size_t FindCarriageReturnSse2(const char* bytes, std::size_t count) {
  if (count < kBlock) return FindCarriageReturnPortable(bytes, count);
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const unsigned found = CarriageReturns(bytes + at);
    if (found != 0) return at + Lowest(found);
  }
  if (at == count) return count;
  // One last block ending at the last byte; what it shares with the blocks before holds no CR.
  const std::size_t last = count - kBlock;
  const unsigned found = CarriageReturns(bytes + last);
  return found != 0 ? last + Lowest(found) : count;
}
#endif

std::size_t FindCarriageReturn(const char* bytes, std::size_t count) {
#ifdef TESMO_SSE2_CARRIAGE_RETURN_SEARCH
  return FindCarriageReturnSse2(bytes, count);
#else
  return FindCarriageReturnPortable(bytes, count);
#endif
}
