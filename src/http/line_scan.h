#pragma once
// Reads HTTP text a line at a time in one pass: where each line breaks (its
// first CR or LF) and where its colons are, so that a header line's name and
// the video marker are found without looking at its bytes again. The bytes
// are classified 64 at a time, so a short line costs little more than its
// share of a block.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct LineScan {
  std::size_t lineBreak;                            // the first CR or LF, or the count when there is none
  std::size_t firstColon = std::string_view::npos;  // the first colon before it, or npos
  bool moreColons = false;                          // another colon lies between the two
};

// Walks bytes[0, count) forward. Reads no byte at or past bytes + count.
class LineCursor {
 public:
  LineCursor(const char* bytes, std::size_t count) : bytes_(bytes), count_(count) {}
  // The line that starts at `from` (at or past the last one asked for):
  // positions count from the bytes' start.
  LineScan Next(std::size_t from);

 private:
  void Load(std::size_t window);

  const char* bytes_;
  std::size_t count_;
  std::size_t window_ = SIZE_MAX;  // where the classified 64 bytes start
  std::uint64_t breaks_ = 0;       // bit k: bytes_[window_ + k] is CR or LF
  std::uint64_t colons_ = 0;       // bit k: it is a colon
};
