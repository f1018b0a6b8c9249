#pragma once
// The code an inline hook needs, as plain bytes: the target's first
// instructions moved to a trampoline, and the jump written over them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::x86 {

// A `jmp rel32`: the bytes written over the start of a hooked function. In a
// 32-bit address space it reaches every address.
constexpr std::size_t kJumpLength = 5;
constexpr std::size_t kMaxTrampolineLength = 64;

enum class Refusal : std::uint8_t {
  None,
  UnknownInstruction,  // bytes the decoder does not know
  Unmovable,           // a relative form that cannot be rewritten, or a call that reads its own address
  TooShort,            // the function ends before the jump's bytes do
  BranchIntoPatch,     // a moved branch leads back into the bytes the jump overwrites
};

struct Trampoline {
  Refusal refusal = Refusal::None;
  // Bytes taken from the target: whole instructions, at least kJumpLength.
  std::size_t moved = 0;
  std::array<std::uint8_t, kMaxTrampolineLength> code{};
  std::size_t length = 0;
  // Where each moved instruction starts in the target and in the code, then
  // the first byte not moved and the jump back to it: a stopped thread at one
  // of these places continues correctly at the other.
  struct Boundary {
    std::uint8_t target;
    std::uint8_t trampoline;
  };
  std::array<Boundary, kJumpLength + 1> boundaries{};
  std::size_t boundaryCount = 0;
};

// Rewrites the instructions covering the first kJumpLength bytes of `target`
// (which runs at `targetAddress`, `available` bytes readable) to run at
// `trampolineAddress`, followed by a jump back to the first byte not moved.
// Relative jumps and calls keep their destinations.
Trampoline BuildTrampoline(const std::uint8_t* target, std::size_t available, std::uint32_t targetAddress,
                           std::uint32_t trampolineAddress);

std::array<std::uint8_t, kJumpLength> JumpBytes(std::uint32_t from, std::uint32_t to);

}  // namespace platform::x86
