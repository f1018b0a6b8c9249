#pragma once
// Length and control flow of one x86 instruction, 32-bit or 64-bit code, for
// the instructions that appear in function prologues. Plain byte work: no
// execution, no platform calls.
#include <cstddef>
#include <cstdint>

namespace platform::x86 {

enum class Mode : std::uint8_t {
  X86,  // 32-bit code
  X64,  // 64-bit code: REX prefixes, RIP-relative operands
};

enum class Flow : std::uint8_t {
  Next,         // falls through to the following instruction
  End,          // never falls through and has no relative target: ret, indirect jmp, int3
  Jump,         // unconditional relative jump (EB, E9)
  Conditional,  // conditional relative jump (70-7F, 0F 80-8F)
  Call,         // relative call (E8)
  Unmovable,    // a relative form that cannot be rewritten: loop/jecxz, 16-bit branches
};

struct Instruction {
  // 0 when the bytes are not an instruction this decoder knows, or when it
  // runs past the bytes available.
  std::size_t length = 0;
  Flow flow = Flow::Next;
  // Bytes before the opcode (prefixes, REX last).
  std::size_t prefixes = 0;
  // Jump and Conditional: the opcode's low nibble carries the condition.
  std::uint8_t opcode = 0;
  // Relative branches, and RIP-relative operands: target minus the address
  // of the next instruction.
  std::int32_t displacement = 0;
  // X64: where the disp32 of a RIP-relative memory operand starts in the
  // instruction; 0 when it has none.
  std::uint8_t ripOperand = 0;
};

Instruction Decode(const std::uint8_t* code, std::size_t available, Mode mode = Mode::X86);

}  // namespace platform::x86
