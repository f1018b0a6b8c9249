#include "platform/x86/trampoline.h"

#include "platform/x86/decoder.h"

namespace platform::x86 {
namespace {

// How many instructions the moved bytes can hold: each is at least one byte
// long, so no more than the jump has bytes.
constexpr std::size_t kMaxInstructions = kJumpLength;

class Emitter {
 public:
  Emitter(Trampoline& out, std::uint32_t base) : out_(out), base_(base) {}

  void Bytes(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_.code[out_.length++] = bytes[i];
  }
  // An opcode of `opcodeLength` bytes followed by a rel32 reaching `to`.
  void Relative(std::uint8_t first, std::uint8_t second, std::size_t opcodeLength, std::uint32_t to) {
    const std::uint8_t opcode[2] = {first, second};
    Bytes(opcode, opcodeLength);
    const std::uint32_t next = base_ + static_cast<std::uint32_t>(out_.length) + 4;
    const std::uint32_t rel = to - next;
    for (int i = 0; i < 4; ++i) out_.code[out_.length++] = static_cast<std::uint8_t>(rel >> (8 * i));
  }

 private:
  Trampoline& out_;
  std::uint32_t base_;
};

Trampoline Refused(Refusal why) {
  Trampoline t;
  t.refusal = why;
  return t;
}

}  // namespace

std::array<std::uint8_t, kJumpLength> JumpBytes(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t rel = to - (from + static_cast<std::uint32_t>(kJumpLength));
  return {0xE9, static_cast<std::uint8_t>(rel), static_cast<std::uint8_t>(rel >> 8),
          static_cast<std::uint8_t>(rel >> 16), static_cast<std::uint8_t>(rel >> 24)};
}

Trampoline BuildTrampoline(const std::uint8_t* target, std::size_t available, std::uint32_t targetAddress,
                           std::uint32_t trampolineAddress) {
  Instruction moved[kMaxInstructions];
  std::size_t offsets[kMaxInstructions];
  std::size_t count = 0, pos = 0;
  while (pos < kJumpLength) {
    const Instruction insn = Decode(target + pos, available - pos);
    if (insn.length == 0) return Refused(Refusal::UnknownInstruction);
    if (insn.flow == Flow::Unmovable || (insn.flow == Flow::Call && insn.displacement == 0)) {
      return Refused(Refusal::Unmovable);
    }
    offsets[count] = pos;
    moved[count++] = insn;
    pos += insn.length;
    if ((insn.flow == Flow::End || insn.flow == Flow::Jump) && pos < kJumpLength) {
      return Refused(Refusal::TooShort);
    }
  }

  auto destination = [&](std::size_t i) {
    return targetAddress + static_cast<std::uint32_t>(offsets[i] + moved[i].length) +
           static_cast<std::uint32_t>(moved[i].displacement);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const bool relative =
        moved[i].flow == Flow::Jump || moved[i].flow == Flow::Conditional || moved[i].flow == Flow::Call;
    if (relative && destination(i) - targetAddress < pos) return Refused(Refusal::BranchIntoPatch);
  }

  Trampoline t;
  t.moved = pos;
  Emitter emit(t, trampolineAddress);
  auto boundary = [&](std::size_t targetOffset) {
    t.boundaries[t.boundaryCount++] = {static_cast<std::uint8_t>(targetOffset), static_cast<std::uint8_t>(t.length)};
  };
  for (std::size_t i = 0; i < count; ++i) {
    boundary(offsets[i]);
    switch (moved[i].flow) {
      case Flow::Jump:
        emit.Relative(0xE9, 0, 1, destination(i));
        break;
      case Flow::Conditional:  // rel8 and rel32 alike become 0F 8x rel32; branch hints are dropped
        emit.Relative(0x0F, static_cast<std::uint8_t>(0x80 | (moved[i].opcode & 0x0F)), 2, destination(i));
        break;
      case Flow::Call:
        emit.Relative(0xE8, 0, 1, destination(i));
        break;
      default:
        emit.Bytes(target + offsets[i], moved[i].length);
        break;
    }
  }
  boundary(pos);
  emit.Relative(0xE9, 0, 1, targetAddress + static_cast<std::uint32_t>(pos));
  return t;
}

}  // namespace platform::x86
