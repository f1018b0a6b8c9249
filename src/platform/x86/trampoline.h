#pragma once
// The code an inline hook needs, as plain bytes: the target's first
// instructions moved to a trampoline, and the jumps written over them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/x86/decoder.h"

namespace platform::x86 {

// A `jmp rel32`: the bytes written over the start of a hooked function. In a
// 32-bit address space it reaches every address; in 64-bit code only ±2 GiB.
constexpr std::size_t kJumpLength = 5;
// A `jmp [rip+0]` followed by its 64-bit destination: reaches every address.
constexpr std::size_t kAbsoluteJumpLength = 14;
constexpr std::size_t kMaxTrampolineLength = 64;

enum class Refusal : std::uint8_t {
  None,
  UnknownInstruction,  // bytes the decoder does not know
  Unmovable,           // a relative form that cannot be rewritten, or a call that reads its own address
  TooShort,            // the function ends before the jump's bytes do
  BranchIntoPatch,     // a moved branch or operand leads back into the bytes the jump overwrites
  OutOfReach,          // 64-bit code: a moved branch or operand cannot reach its target from the trampoline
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
// `trampolineAddress`, followed by a jump back to the first byte not moved:
// a jmp rel32 in 32-bit code, where addresses wrap at 4 GiB, and an absolute
// jump in 64-bit code. Relative jumps, calls and RIP-relative operands keep
// their destinations.
Trampoline BuildTrampoline(const std::uint8_t* target, std::size_t available, std::uint64_t targetAddress,
                           std::uint64_t trampolineAddress, Mode mode = Mode::X86);

// A jmp rel32 at `from` to `to`; in 64-bit code `to` must be within its reach (InReach).
std::array<std::uint8_t, kJumpLength> JumpBytes(std::uint64_t from, std::uint64_t to);
std::array<std::uint8_t, kAbsoluteJumpLength> AbsoluteJumpBytes(std::uint64_t to);

// Whether a rel32 counted from `next` reaches `to`.
bool InReach(std::uint64_t next, std::uint64_t to);

}  // namespace platform::x86
