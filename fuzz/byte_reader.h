#pragma once
// Reads a fuzz input front to back; past its end every value reads as 0.
#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  bool AtEnd() const { return at >= size; }
  std::uint8_t U8() { return at < size ? data[at++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
  std::uint32_t U32() { return U16() | static_cast<std::uint32_t>(U16()) << 16; }
  // Up to `count` further bytes of the input.
  std::string Bytes(std::size_t count) {
    std::size_t taken = count < size - at ? count : size - at;
    std::string bytes(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
    return bytes;
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};
