#include "platform/x86/trampoline.h"

namespace platform::x86 {
namespace {

// How many instructions the moved bytes can hold: each is at least one byte
// long, so no more than the jump has bytes.
constexpr std::size_t kMaxInstructions = kJumpLength;

void Put32(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Emitter {
 public:
  Emitter(Trampoline& out, std::uint64_t base, Mode mode) : out_(out), base_(base), mode_(mode) {}

  void Bytes(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_.code[out_.length++] = bytes[i];
  }
  // An opcode of `opcodeLength` bytes followed by a rel32 reaching `to`.
  bool Relative(std::uint8_t first, std::uint8_t second, std::size_t opcodeLength, std::uint64_t to) {
    const std::uint8_t opcode[2] = {first, second};
    Bytes(opcode, opcodeLength);
    out_.length += 4;
    return Rel32(out_.length - 4, Here(), to);
  }
  // The moved instruction of `length` bytes with its RIP-relative disp32 at
  // `operand` made to reach `to` again.
  bool RipRelative(const std::uint8_t* instruction, std::size_t length, std::size_t operand, std::uint64_t to) {
    Bytes(instruction, length);
    return Rel32(out_.length - length + operand, Here(), to);
  }
  std::uint64_t Here() const { return base_ + out_.length; }

 private:
  // Writes at `at` the rel32 from `next` to `to`; false when it cannot reach.
  bool Rel32(std::size_t at, std::uint64_t next, std::uint64_t to) {
    Put32(out_.code.data() + at, to - next);
    return mode_ == Mode::X86 || InReach(next, to);
  }

  Trampoline& out_;
  std::uint64_t base_;
  Mode mode_;
};

Trampoline Refused(Refusal why) {
  Trampoline t;
  t.refusal = why;
  return t;
}

bool Relative(Flow flow) { return flow == Flow::Jump || flow == Flow::Conditional || flow == Flow::Call; }

}  // namespace

bool InReach(std::uint64_t next, std::uint64_t to) {
  const auto distance = static_cast<std::int64_t>(to - next);
  return distance >= INT32_MIN && distance <= INT32_MAX;
}

std::array<std::uint8_t, kJumpLength> JumpBytes(std::uint64_t from, std::uint64_t to) {
  std::array<std::uint8_t, kJumpLength> jump{0xE9};
  Put32(jump.data() + 1, to - (from + kJumpLength));
  return jump;
}

std::array<std::uint8_t, kAbsoluteJumpLength> AbsoluteJumpBytes(std::uint64_t to) {
  std::array<std::uint8_t, kAbsoluteJumpLength> jump{0xFF, 0x25};
  for (int i = 0; i < 8; ++i) jump[6 + i] = static_cast<std::uint8_t>(to >> (8 * i));
  return jump;
}

Trampoline BuildTrampoline(const std::uint8_t* target, std::size_t available, std::uint64_t targetAddress,
                           std::uint64_t trampolineAddress, Mode mode) {
  // 32-bit addresses wrap at 4 GiB.
  const std::uint64_t addressMask = mode == Mode::X86 ? 0xFFFFFFFFu : ~std::uint64_t{0};
  Instruction moved[kMaxInstructions];
  std::size_t offsets[kMaxInstructions];
  std::size_t count = 0, pos = 0;
  while (pos < kJumpLength) {
    const Instruction insn = Decode(target + pos, available - pos, mode);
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
    return (targetAddress + offsets[i] + moved[i].length + static_cast<std::uint64_t>(moved[i].displacement)) &
           addressMask;
  };
  auto relocated = [&](std::size_t i) { return Relative(moved[i].flow) || moved[i].ripOperand != 0; };
  for (std::size_t i = 0; i < count; ++i) {
    if (relocated(i) && ((destination(i) - targetAddress) & addressMask) < pos) return Refused(Refusal::BranchIntoPatch);
  }

  Trampoline t;
  t.moved = pos;
  Emitter emit(t, trampolineAddress, mode);
  auto boundary = [&](std::size_t targetOffset) {
    t.boundaries[t.boundaryCount++] = {static_cast<std::uint8_t>(targetOffset), static_cast<std::uint8_t>(t.length)};
  };
  bool reached = true;
  for (std::size_t i = 0; i < count; ++i) {
    boundary(offsets[i]);
    switch (moved[i].flow) {
      case Flow::Jump:
        reached &= emit.Relative(0xE9, 0, 1, destination(i));
        break;
      case Flow::Conditional:  // rel8 and rel32 alike become 0F 8x rel32; branch hints are dropped
        reached &= emit.Relative(0x0F, static_cast<std::uint8_t>(0x80 | (moved[i].opcode & 0x0F)), 2, destination(i));
        break;
      case Flow::Call:
        reached &= emit.Relative(0xE8, 0, 1, destination(i));
        break;
      default:
        if (moved[i].ripOperand != 0) {
          reached &= emit.RipRelative(target + offsets[i], moved[i].length, moved[i].ripOperand, destination(i));
        } else {
          emit.Bytes(target + offsets[i], moved[i].length);
        }
        break;
    }
  }
  if (!reached) return Refused(Refusal::OutOfReach);
  boundary(pos);
  if (mode == Mode::X86) {
    emit.Relative(0xE9, 0, 1, targetAddress + pos);
  } else {
    const auto back = AbsoluteJumpBytes(targetAddress + pos);
    emit.Bytes(back.data(), back.size());
  }
  return t;
}

}  // namespace platform::x86
