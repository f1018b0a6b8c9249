#include "http/line_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kWindow = 64;

std::size_t Lowest(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// The colons of `colons` (bits from `window`) into the scan.
void NoteColons(LineScan& scan, std::size_t window, std::uint64_t colons) {
  if (colons == 0) return;
  if (scan.firstColon == std::string_view::npos) {
    scan.firstColon = window + Lowest(colons);
    colons &= colons - 1;
  }
  if (colons != 0) scan.moreColons = true;
}

#if defined(__SSE2__)
// Bit k of each mask for bytes[k], k < 16.
void Classify16(const char* bytes, std::uint64_t& breaks, std::uint64_t& colons, unsigned shift) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i lineBreaks =
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  breaks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lineBreaks))) << shift;
  colons |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(':')))))
            << shift;
}

void Classify64(const char* bytes, std::uint64_t& breaks, std::uint64_t& colons) {
  breaks = colons = 0;
  Classify16(bytes, breaks, colons, 0);
  Classify16(bytes + 16, breaks, colons, 16);
  Classify16(bytes + 32, breaks, colons, 32);
  Classify16(bytes + 48, breaks, colons, 48);
}
#else
void Classify64(const char* bytes, std::uint64_t& breaks, std::uint64_t& colons) {
  breaks = colons = 0;
  for (unsigned k = 0; k < kWindow; ++k) {
    if (bytes[k] == '\r' || bytes[k] == '\n') breaks |= std::uint64_t(1) << k;
    if (bytes[k] == ':') colons |= std::uint64_t(1) << k;
  }
}
#endif

}  // namespace

void LineCursor::Load(std::size_t window) {
  window_ = window;
  if (count_ - window >= kWindow) {
    Classify64(bytes_ + window, breaks_, colons_);
    return;
  }
  // The last bytes, short of a window: classified in a copy, the rest NUL (neither mark).
  char tail[kWindow] = {};
  std::memcpy(tail, bytes_ + window, count_ - window);
  Classify64(tail, breaks_, colons_);
}

LineScan LineCursor::Next(std::size_t from) {
  LineScan scan{count_};
  if (from >= count_) return scan;
  std::size_t window = from - from % kWindow;
  if (window != window_) Load(window);
  const std::uint64_t keep = ~std::uint64_t(0) << (from - window);
  std::uint64_t breaks = breaks_ & keep, colons = colons_ & keep;
  for (;;) {
    if (breaks != 0) {
      NoteColons(scan, window, colons & ((breaks & (0 - breaks)) - 1));
      scan.lineBreak = window + Lowest(breaks);
      return scan;
    }
    NoteColons(scan, window, colons);
    window += kWindow;
    if (window >= count_) return scan;
    Load(window);
    breaks = breaks_;
    colons = colons_;
  }
}
