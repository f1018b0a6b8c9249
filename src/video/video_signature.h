#pragma once
// The byte signatures of video containers, searched anywhere in a response's
// first kSniffSize body bytes (the main application relies on this list).
#include <cstddef>
#include <string_view>

#include "http/exchange.h"

inline constexpr std::string_view kVideoSignatures[] = {
    "ftypmp4", "ftypisom", "ftypqt", "ftypMSNV", "ftyp3gp4", "ftypdash", "M4V", "HDV", "FLV", "mdat",
};

// Whether one of them lies in sniff[0, kSniffSize).
bool HasVideoSignature(const char* sniff);

// The two ways it can work, both always built so that tests hold them to the same answers.
bool HasVideoSignaturePortable(const char* sniff);
#if defined(__i386__) || defined(__x86_64__)
#define TESMO_SSE2_VIDEO_SIGNATURE 1
bool HasVideoSignatureSse2(const char* sniff);
#endif
