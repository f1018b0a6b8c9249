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

// The first two bytes of every signature, their letters folded: "ft" (ftyp),
// "m4" (M4V), "hd" (HDV), "fl" (FLV), "md" (mdat). Candidates() compares these.
constexpr bool StartsWithAFoldedPair(std::string_view signature) {
  const char first = static_cast<char>(signature[0] | 0x20), second = static_cast<char>(signature[1] | 0x20);
  return (first == 'f' && (second == 't' || second == 'l')) || (first == 'm' && (second == '4' || second == 'd')) ||
         (first == 'h' && second == 'd');
}
constexpr bool EveryStartCompared() {
  for (std::string_view signature : kVideoSignatures)
    if (!StartsWithAFoldedPair(signature)) return false;
  return true;
}
static_assert(EveryStartCompared(), "Candidates() misses a signature");

// Bit k set where block + k may start a signature: its first two bytes, with
// bit 5 set in both, are one of the folded pairs. Folding lets a few more
// through than the signatures' own bytes; SignatureAt decides.
unsigned Candidates(const char* at) {
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), fold);
  const __m128i second = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), fold);
  const auto is = [](__m128i bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
  const __m128i d = is(second, 'd');
  const __m128i f = _mm_and_si128(is(first, 'f'), _mm_or_si128(is(second, 't'), is(second, 'l')));
  const __m128i m = _mm_and_si128(is(first, 'm'), _mm_or_si128(is(second, '4'), d));
  const __m128i h = _mm_and_si128(is(first, 'h'), d);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f, m), h)));
}

}  // namespace

bool HasVideoSignatureSse2(const char* sniff) {
  std::uint64_t candidates = 0;
  for (std::size_t start : kBlockStarts) candidates |= std::uint64_t{Candidates(sniff + start)} << start;
  for (; candidates != 0; candidates &= candidates - 1)
    if (SignatureAt(sniff, static_cast<std::size_t>(__builtin_ctzll(candidates)))) return true;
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
