#include "digest.h"

#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include <cstdio>

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  }
  algorithm_ = algorithm;
  hash_ = hash;
}

Sha256::~Sha256() {
  if (hash_) BCryptDestroyHash(hash_);
  if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
}

void Sha256::Add(const char* bytes, std::size_t count) {
  if (hash_ && count > 0) {
    BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), static_cast<ULONG>(count), 0);
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  if (!hash_ || BCryptFinishHash(hash_, digest, sizeof digest, 0) != 0) return "unavailable";
  std::string hex;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}
