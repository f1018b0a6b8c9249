#include "video/video_signature.h"

#include <array>
#include <cstdint>
#include <cstring>

#ifdef TESMO_SSE2_VIDEO_SIGNATURE
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kShortest = 3;  // no signature is shorter

// Whether a signature lies at sniff[at, ...) within the sniff.
bool SignatureAt(const char* sniff, std::size_t at) {
  const std::string_view rest(sniff + at, kSniffSize - at);
  for (std::string_view signature : kVideoSignatures)
    if (rest.substr(0, signature.size()) == signature) return true;
  return false;
}

// The bytes a signature starts with: only at those are the signatures compared.
constexpr std::array<bool, 256> SignatureStarts() {
  std::array<bool, 256> starts{};
  for (std::string_view signature : kVideoSignatures) starts[static_cast<unsigned char>(signature[0])] = true;
  return starts;
}
constexpr std::array<bool, 256> kStartsASignature = SignatureStarts();

}  // namespace

bool HasVideoSignaturePortable(const char* sniff) {
  for (std::size_t at = 0; at + kShortest <= kSniffSize; ++at)
    if (kStartsASignature[static_cast<unsigned char>(sniff[at])] && SignatureAt(sniff, at)) return true;
  return false;
}

#ifdef TESMO_SSE2_VIDEO_SIGNATURE
namespace {

constexpr std::size_t kBlock = 16;
// Where a signature may start: every position up to kSniffSize - kShortest,
// in four blocks (the last overlapping the third) whose second bytes lie in the sniff too.
constexpr std::size_t kBlockStarts[] = {0, 16, 32, kSniffSize - kShortest + 1 - kBlock};
static_assert(kSniffSize == 64, "four blocks cover the sniff");

// Bit k set where the first two bytes of a signature start at block + k.
unsigned Candidates(const char* at) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const auto pair = [&](const char* two) {
    return _mm_and_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(two[0])), _mm_cmpeq_epi8(second, _mm_set1_epi8(two[1])));
  };
  const __m128i any = _mm_or_si128(_mm_or_si128(pair("ft"), pair("M4")),
                                   _mm_or_si128(_mm_or_si128(pair("HD"), pair("FL")), pair("md")));
  return static_cast<unsigned>(_mm_movemask_epi8(any));
}

}  // namespace

bool HasVideoSignatureSse2(const char* sniff) {
  for (std::size_t start : kBlockStarts)
    for (unsigned candidates = Candidates(sniff + start); candidates != 0; candidates &= candidates - 1)
      if (SignatureAt(sniff, start + static_cast<std::size_t>(__builtin_ctz(candidates)))) return true;
  return false;
}
#endif

bool HasVideoSignature(const char* sniff) {
#ifdef TESMO_SSE2_VIDEO_SIGNATURE
  return HasVideoSignatureSse2(sniff);
#else
  return HasVideoSignaturePortable(sniff);
#endif
}
