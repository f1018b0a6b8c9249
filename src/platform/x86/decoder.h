#pragma once
// Length and control flow of one 32-bit x86 instruction, for the instructions
// that appear in function prologues. Plain byte work: no execution, no
// platform calls.
#include <cstddef>
#include <cstdint>

namespace platform::x86 {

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
  // Bytes before the opcode (prefixes).
  std::size_t prefixes = 0;
  // Jump and Conditional: the opcode's low nibble carries the condition.
  std::uint8_t opcode = 0;
  // Relative branches: target minus the address of the next instruction.
  std::int32_t displacement = 0;
};

Instruction Decode(const std::uint8_t* code, std::size_t available);

}  // namespace platform::x86
