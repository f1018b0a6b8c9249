#include "platform/x86/decoder.h"

namespace platform::x86 {
namespace {

constexpr std::size_t kMaxLength = 15;

enum class Immediate : std::uint8_t {
  None,
  Byte,
  Word,     // always 16 bits (ret imm16)
  Full,     // 32 bits, 16 with an operand-size prefix
  Address,  // a moffs: 32 bits, 16 with an address-size prefix
  Enter,    // imm16 then imm8
  TwoBytes, // imm8 then imm8 (extrq, insertq)
};

struct Form {
  bool known = true;
  bool modrm = false;
  Immediate immediate = Immediate::None;
  Flow flow = Flow::Next;
  // The ModRM names a register whatever its mod bits say: no SIB, no displacement.
  bool registerOnly = false;
};

constexpr Form kUnknown{false};
constexpr Form kPlain{};
constexpr Form kModRm{true, true};
constexpr Form kModRmByte{true, true, Immediate::Byte};
constexpr Form kByte{true, false, Immediate::Byte};
constexpr Form kFull{true, false, Immediate::Full};

bool IsPrefix(std::uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

Form OneByteForm(std::uint8_t op) {
  if (op < 0x40) {
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
      case 3:
        return kModRm;
      case 4:
        return kByte;
      case 5:
        return kFull;
      default:
        return kPlain;  // push/pop of segment registers, daa, das, aaa, aas
    }
  }
  if (op < 0x62) return kPlain;  // inc, dec, push, pop, pusha, popa
  if (op >= 0x70 && op <= 0x7F) return {true, false, Immediate::Byte, Flow::Conditional};
  if (op >= 0x84 && op <= 0x8F) return kModRm;
  if (op >= 0x90 && op <= 0x99) return kPlain;
  if (op >= 0xA0 && op <= 0xA3) return {true, false, Immediate::Address};
  if (op >= 0xB0 && op <= 0xB7) return kByte;
  if (op >= 0xB8 && op <= 0xBF) return kFull;
  if (op >= 0xD8 && op <= 0xDF) return kModRm;  // x87
  if (op >= 0xE0 && op <= 0xE3) return {true, false, Immediate::Byte, Flow::Unmovable};
  switch (op) {
    case 0x62:
    case 0x63:
      return kModRm;
    case 0x68:
      return kFull;
    case 0x69:
      return {true, true, Immediate::Full};
    case 0x6A:
      return kByte;
    case 0x6B:
      return kModRmByte;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
      return kPlain;
    case 0x80:
    case 0x82:
    case 0x83:
      return kModRmByte;
    case 0x81:
      return {true, true, Immediate::Full};
    case 0x9B:
    case 0x9C:
    case 0x9D:
    case 0x9E:
    case 0x9F:
      return kPlain;
    case 0xA4:
    case 0xA5:
    case 0xA6:
    case 0xA7:
      return kPlain;
    case 0xA8:
      return kByte;
    case 0xA9:
      return kFull;
    case 0xAA:
    case 0xAB:
    case 0xAC:
    case 0xAD:
    case 0xAE:
    case 0xAF:
      return kPlain;
    case 0xC0:
    case 0xC1:
      return kModRmByte;
    case 0xC2:
    case 0xCA:
      return {true, false, Immediate::Word, Flow::End};
    case 0xC3:
    case 0xCB:
    case 0xCC:
    case 0xCF:
      return {true, false, Immediate::None, Flow::End};
    case 0xC4:
    case 0xC5:
      return kModRm;
    case 0xC6:
      return kModRmByte;
    case 0xC7:
      return {true, true, Immediate::Full};
    case 0xC8:
      return {true, false, Immediate::Enter};
    case 0xC9:
    case 0xCE:
      return kPlain;
    case 0xCD:
      return kByte;
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return kModRm;
    case 0xD4:
    case 0xD5:
      return kByte;
    case 0xD7:
      return kPlain;
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
      return kByte;
    case 0xE8:
      return {true, false, Immediate::Full, Flow::Call};
    case 0xE9:
      return {true, false, Immediate::Full, Flow::Jump};
    case 0xEB:
      return {true, false, Immediate::Byte, Flow::Jump};
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      return kPlain;
    case 0xF4:
    case 0xF5:
      return kPlain;
    case 0xF6:
    case 0xF7:
    case 0xFE:
    case 0xFF:
      return kModRm;  // groups, settled by ModRM.reg
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
      return kPlain;
    default:
      return kUnknown;  // far call/jmp, salc, int1 and the like
  }
}

Form TwoByteForm(std::uint8_t op) {
  if (op >= 0x80 && op <= 0x8F) return {true, false, Immediate::Full, Flow::Conditional};
  if (op >= 0x10 && op <= 0x1F) return kModRm;  // SSE moves, hint nops
  if (op >= 0x20 && op <= 0x23) return {true, true, Immediate::None, Flow::Next, true};  // mov cr/dr
  if (op >= 0x28 && op <= 0x2F) return kModRm;
  if (op >= 0x40 && op <= 0x6F) return kModRm;  // cmovcc, SSE, MMX
  if (op >= 0x70 && op <= 0x73) return kModRmByte;
  if (op >= 0x90 && op <= 0x9F) return kModRm;  // setcc
  if (op >= 0xC8 && op <= 0xCF) return kPlain;  // bswap
  if (op >= 0xD0 && op <= 0xFE) return kModRm;
  switch (op) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x0D:
      return kModRm;
    case 0x06:
    case 0x08:
    case 0x09:
      return kPlain;
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
      return kPlain;
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x78:
    case 0x79:
      return kModRm;
    case 0x77:
      return kPlain;
    case 0x7C:
    case 0x7D:
    case 0x7E:
    case 0x7F:
      return kModRm;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA8:
    case 0xA9:
      return kPlain;
    case 0xA3:
    case 0xA5:
    case 0xAB:
    case 0xAD:
    case 0xAE:
    case 0xAF:
      return kModRm;
    case 0xA4:
    case 0xAC:
      return kModRmByte;
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
    case 0xB8:
      return kModRm;
    case 0xBA:
      return kModRmByte;
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
      return kModRm;
    case 0xC0:
    case 0xC1:
    case 0xC3:
    case 0xC7:
      return kModRm;
    case 0xC2:
    case 0xC4:
    case 0xC5:
    case 0xC6:
      return kModRmByte;
    default:
      return kUnknown;  // ud2, syscall, sysenter, ud0/ud1 and the like
  }
}

// Length of ModRM, SIB and displacement; 0 when they run past `available`.
std::size_t ModRmLength(const std::uint8_t* p, std::size_t available, bool address16, bool registerOnly) {
  if (available < 1) return 0;
  const std::uint8_t mod = p[0] >> 6, rm = p[0] & 7;
  std::size_t length = 1;
  if (mod == 3 || registerOnly) return length;
  if (address16) {
    if (mod == 1) length += 1;
    if (mod == 2 || (mod == 0 && rm == 6)) length += 2;
  } else {
    if (rm == 4) {
      if (available < 2) return 0;
      length += 1;
      if (mod == 0 && (p[1] & 7) == 5) length += 4;
    }
    if (mod == 0 && rm == 5) length += 4;
    if (mod == 1) length += 1;
    if (mod == 2) length += 4;
  }
  return length <= available ? length : 0;
}

// Opcodes whose ModRM or mandatory prefix (the last of 66, F2, F3; 0 when
// none) selects the instruction: refuses the undefined members and settles
// the immediate and the flow of the rest.
bool SettleGroup(bool twoByte, std::uint8_t op, std::uint8_t modrm, std::uint8_t mandatory, Form& form) {
  const std::uint8_t mod = modrm >> 6, reg = (modrm >> 3) & 7;
  if (twoByte) {
    if (op == 0x78 && mandatory != 0) {
      // 66 0F 78 /0 is extrq, F2 0F 78 insertq: register operands and two imm8.
      form.immediate = Immediate::TwoBytes;
      return mod == 3 && (mandatory == 0xF2 || reg == 0) && mandatory != 0xF3;
    }
    return true;
  }
  switch (op) {
    case 0x62:
    case 0x8D:
    case 0xC4:
    case 0xC5:  // memory operand only; C4/C5 with mod 3 are VEX
      return mod != 3;
    case 0x8F:
    case 0xC6:
    case 0xC7:  // only /0; C6 F8 and C7 F8 are xabort and xbegin
      return reg == 0;
    case 0xF6:
    case 0xF7:
      if (reg < 2) form.immediate = op == 0xF6 ? Immediate::Byte : Immediate::Full;
      return true;
    case 0xFE:
      return reg < 2;
    case 0xFF:
      if (reg == 4 || reg == 5) form.flow = Flow::End;
      return reg != 7;
    default:
      return true;
  }
}

}  // namespace

Instruction Decode(const std::uint8_t* code, std::size_t available) {
  if (available > kMaxLength) available = kMaxLength;
  std::size_t pos = 0;
  bool operand16 = false, address16 = false;
  std::uint8_t mandatory = 0;
  while (pos < available && IsPrefix(code[pos])) {
    operand16 |= code[pos] == 0x66;
    address16 |= code[pos] == 0x67;
    if (code[pos] == 0x66 || code[pos] == 0xF2 || code[pos] == 0xF3) mandatory = code[pos];
    ++pos;
  }
  if (pos >= available) return {};

  Instruction insn;
  insn.prefixes = pos;
  const bool twoByte = code[pos] == 0x0F;
  if (twoByte && ++pos >= available) return {};
  const std::uint8_t op = code[pos++];
  insn.opcode = op;
  Form form = twoByte ? TwoByteForm(op) : OneByteForm(op);
  if (twoByte && (op == 0x38 || op == 0x3A)) {
    // Three-byte maps: one more opcode byte, then ModRM (and imm8 for 0F 3A).
    if (pos >= available) return {};
    ++pos;
    form = op == 0x38 ? kModRm : kModRmByte;
  }
  if (!form.known) return {};

  if (form.modrm) {
    if (pos >= available || !SettleGroup(twoByte, op, code[pos], mandatory, form)) return {};
    const std::size_t length = ModRmLength(code + pos, available - pos, address16, form.registerOnly);
    if (length == 0) return {};
    pos += length;
  }

  std::size_t immediate = 0;
  switch (form.immediate) {
    case Immediate::None:
      break;
    case Immediate::Byte:
      immediate = 1;
      break;
    case Immediate::Word:
      immediate = 2;
      break;
    case Immediate::Full:
      immediate = operand16 ? 2 : 4;
      break;
    case Immediate::Address:
      immediate = address16 ? 2 : 4;
      break;
    case Immediate::Enter:
      immediate = 3;
      break;
    case Immediate::TwoBytes:
      immediate = 2;
      break;
  }
  if (immediate > available - pos) return {};

  insn.flow = form.flow;
  if (form.flow == Flow::Jump || form.flow == Flow::Conditional || form.flow == Flow::Call) {
    if (operand16) {
      insn.flow = Flow::Unmovable;  // a 16-bit branch, rel8 or rel16, truncates the instruction pointer
    } else if (immediate == 1) {
      insn.displacement = static_cast<std::int8_t>(code[pos]);
    } else {
      std::uint32_t value = 0;
      for (int i = 3; i >= 0; --i) value = (value << 8) | code[pos + i];
      insn.displacement = static_cast<std::int32_t>(value);
    }
  }
  insn.length = pos + immediate;
  return insn;
}

}  // namespace platform::x86
