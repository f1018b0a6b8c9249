#include "video/video_signature.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

struct Search {
  const char* name;
  bool (*has)(const char*);
};

const Search searches[] = {
    {"HasVideoSignature", HasVideoSignature},
    {"Portable", HasVideoSignaturePortable},
#ifdef TESMO_SSE2_VIDEO_SIGNATURE
    {"Sse2", HasVideoSignatureSse2},
#endif
};

bool Reference(const std::string& sniff) {
  for (std::string_view signature : kVideoSignatures)
    if (std::string_view(sniff).substr(0, kSniffSize).find(signature) != std::string_view::npos) return true;
  return false;
}

void ExpectAllAgree(const std::string& sniff, const std::string& what) {
  ASSERT_EQ(sniff.size(), kSniffSize);
  for (const Search& search : searches) ASSERT_EQ(search.has(sniff.data()), Reference(sniff)) << search.name << ": " << what;
}

// Each signature, whole or cut short by the sniff's end, at every offset,
// over backgrounds of its own near misses.
TEST(VideoSignature, EverySignatureAtEveryOffset) {
  const std::string backgrounds[] = {std::string(kSniffSize, 'x'), std::string(kSniffSize, 'f'),
                                     std::string(kSniffSize, 't'), std::string(kSniffSize, '\0')};
  for (const std::string& background : backgrounds) {
    ExpectAllAgree(background, "background");
    for (std::string_view signature : kVideoSignatures) {
      for (std::size_t at = 0; at < kSniffSize; ++at) {
        std::string sniff = background;
        sniff.replace(at, std::min(signature.size(), kSniffSize - at), signature.substr(0, kSniffSize - at));
        ExpectAllAgree(sniff, std::string(signature) + " at " + std::to_string(at));
        // All but its last byte: a near miss.
        sniff = background;
        const std::string_view cut = signature.substr(0, signature.size() - 1);
        sniff.replace(at, std::min(cut.size(), kSniffSize - at), cut.substr(0, kSniffSize - at));
        ExpectAllAgree(sniff, std::string(cut) + " at " + std::to_string(at));
      }
    }
  }
}

// Random sniffs drawn from the signatures' own letters.
TEST(VideoSignature, AgreesOnRandomSniffs) {
  std::mt19937 random(20261225);
  const std::string letters = "ftypmp4isoqMSNV3gdahHDFLM";
  for (int round = 0; round < 200000; ++round) {
    std::string sniff(kSniffSize, ' ');
    for (char& byte : sniff) byte = letters[random() % letters.size()];
    ExpectAllAgree(sniff, "round " + std::to_string(round));
  }
}

}  // namespace
