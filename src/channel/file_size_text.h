#pragma once
// A record's FileSize text, one rule for both sides: the DLL writes a known
// length in decimal, of at most 19 digits as it clamps a longer one at the
// largest 64-bit value, and -1 for an unknown one; the reader takes exactly
// what the DLL can write.
#include <cstdint>
#include <string>

namespace tesmo {

// The decimal text of `size`; -1 for every negative size.
std::string FileSizeText(std::int64_t size);
// A text of at most 19 digits, with a minus sign in front for an unknown
// size (any negative one reads as -1), and no greater than the largest 64-bit value.
bool ReadFileSizeText(const std::string& text, std::int64_t& size);

}  // namespace tesmo
