#pragma once
// SHA-256 of a byte stream, through Windows' own bcrypt provider.
#include <cstddef>
#include <string>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const char* bytes, std::size_t count);
  // Lower-case hexadecimal digest; the object is spent afterwards.
  std::string HexDigest();

 private:
  void* algorithm_ = nullptr;
  void* hash_ = nullptr;
};
