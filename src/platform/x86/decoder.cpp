#include "platform/x86/decoder.h"

namespace platform::x86 {
namespace {

constexpr std::size_t kMaxLength = 15;

enum class Immediate : std::uint8_t {
  None,
  Byte,
  Word,      // always 16 bits (ret imm16)
  Full,      // 32 bits, 16 with an operand-size prefix
  Address,   // a moffs: 32 bits, 16 with an address-size prefix
  Enter,     // imm16 then imm8
  TwoBytes,  // imm8 then imm8 (extrq, insertq)
};

enum class Operand : std::uint8_t {
  Any,
  Memory,          // mod 3 is undefined
  Register,        // only mod 3 is defined
  AlwaysRegister,  // the ModRM names a register whatever its mod bits say: no SIB, no displacement
};

// Mandatory prefix bits: the last of 66, F3, F2, or none.
constexpr std::uint8_t kNoPrefix = 1, k66 = 2, kF3 = 4, kF2 = 8;

struct Form {
  bool known = true;
  bool modrm = false;
  Immediate immediate = Immediate::None;
  Flow flow = Flow::Next;
  Operand operand = Operand::Any;
  std::uint8_t prefixes = kNoPrefix | k66 | kF3 | kF2;  // the mandatory prefixes it is defined with
};

constexpr Form ModRmForm(std::uint8_t prefixes, Operand operand = Operand::Any, Immediate immediate = Immediate::None) {
  return {true, true, immediate, Flow::Next, operand, prefixes};
}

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

// The 0F map. Its SSE forms are defined only with some mandatory prefixes;
// rarely used hint, system and vendor forms are left unknown.
Form TwoByteForm(std::uint8_t op) {
  constexpr std::uint8_t kPlainOr66 = kNoPrefix | k66;
  constexpr std::uint8_t kAll = kNoPrefix | k66 | kF3 | kF2;
  if (op >= 0x80 && op <= 0x8F) return {true, false, Immediate::Full, Flow::Conditional};
  if (op >= 0x40 && op <= 0x4F) return ModRmForm(kPlainOr66);  // cmovcc
  if (op >= 0x90 && op <= 0x9F) return ModRmForm(kPlainOr66);  // setcc
  if (op >= 0xC8 && op <= 0xCF) return {true, false, Immediate::None, Flow::Next, Operand::Any, kPlainOr66};  // bswap
  if (op >= 0x18 && op <= 0x1F) return ModRmForm(kPlainOr66, Operand::Memory);  // prefetch and hint nops
  if ((op >= 0x60 && op <= 0x6B) || (op >= 0x74 && op <= 0x76) || (op >= 0xD1 && op <= 0xD5) ||
      (op >= 0xD8 && op <= 0xE5) || (op >= 0xE8 && op <= 0xEF) || (op >= 0xF1 && op <= 0xF6) ||
      (op >= 0xF8 && op <= 0xFE)) {
    return ModRmForm(kPlainOr66);  // MMX and SSE2 integer
  }
  switch (op) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0xA3:
    case 0xA5:
    case 0xAB:
    case 0xAD:
    case 0xAF:
    case 0xB0:
    case 0xB1:
    case 0xB3:
    case 0xB6:
    case 0xB7:
    case 0xBB:
    case 0xBE:
    case 0xBF:
    case 0xC0:
    case 0xC1:
      return ModRmForm(kPlainOr66);  // general-purpose forms: the prefix is the operand size
    case 0x01:
    case 0xAE:
      return ModRmForm(kNoPrefix);  // groups settled by ModRM
    case 0xA4:
    case 0xAC:
    case 0xBA:
      return ModRmForm(kPlainOr66, Operand::Any, Immediate::Byte);
    case 0xBC:
    case 0xBD:
      return ModRmForm(kPlainOr66 | kF3);  // bsf, bsr; tzcnt, lzcnt
    case 0xB8:
      return ModRmForm(kF3);  // popcnt
    case 0xB2:
    case 0xB4:
    case 0xB5:
      return ModRmForm(kPlainOr66, Operand::Memory);  // lss, lfs, lgs
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA8:
    case 0xA9:
      return {true, false, Immediate::None, Flow::Next, Operand::Any, kPlainOr66};
    case 0x77:
      return {true, false, Immediate::None, Flow::Next, Operand::Any, kNoPrefix};  // emms
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
      return {true, true, Immediate::None, Flow::Next, Operand::AlwaysRegister, kNoPrefix};  // mov cr/dr
    case 0x10:
    case 0x11:
    case 0x51:
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F:
    case 0x2A:
    case 0x2C:
    case 0x2D:
      return ModRmForm(kAll);
    case 0x12:
    case 0x16:
      return ModRmForm(kAll);  // 66 forms need memory: settled by ModRM
    case 0x13:
    case 0x17:
    case 0x2B:
      return ModRmForm(kPlainOr66, Operand::Memory);
    case 0x14:
    case 0x15:
    case 0x28:
    case 0x29:
    case 0x2E:
    case 0x2F:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
      return ModRmForm(kPlainOr66);
    case 0x50:
      return ModRmForm(kPlainOr66, Operand::Register);  // movmskps/pd
    case 0x52:
    case 0x53:
      return ModRmForm(kNoPrefix | kF3);
    case 0x5B:
    case 0x6F:
    case 0x7E:
    case 0x7F:
      return ModRmForm(kPlainOr66 | kF3);
    case 0x6C:
    case 0x6D:
      return ModRmForm(k66);
    case 0x6E:
      return ModRmForm(kPlainOr66);
    case 0x70:
      return ModRmForm(kAll, Operand::Any, Immediate::Byte);  // pshufw, pshufd, pshufhw, pshuflw
    case 0x71:
    case 0x72:
    case 0x73:
      return ModRmForm(kPlainOr66, Operand::Register, Immediate::Byte);  // shifts by imm8, settled by ModRM.reg
    case 0x78:
      return ModRmForm(kNoPrefix | k66 | kF2);  // vmread; extrq, insertq settled by prefix
    case 0x79:
      return ModRmForm(kNoPrefix | k66 | kF2);  // vmwrite; extrq, insertq
    case 0x7C:
    case 0x7D:
    case 0xD0:
      return ModRmForm(k66 | kF2);
    case 0xC2:
      return ModRmForm(kAll, Operand::Any, Immediate::Byte);  // cmpps and the like
    case 0xC3:
      return ModRmForm(kNoPrefix, Operand::Memory);  // movnti
    case 0xC4:
    case 0xC6:
      return ModRmForm(kPlainOr66, Operand::Any, Immediate::Byte);
    case 0xC5:
      return ModRmForm(kPlainOr66, Operand::Register, Immediate::Byte);  // pextrw
    case 0xC7:
      return ModRmForm(kPlainOr66, Operand::Memory);  // cmpxchg8b, settled by ModRM.reg
    case 0xD6:
      return ModRmForm(k66);  // movq
    case 0xD7:
    case 0xF7:
      return ModRmForm(kPlainOr66, Operand::Register);  // pmovmskb, maskmovq
    case 0xE6:
      return ModRmForm(k66 | kF3 | kF2);
    case 0xE7:
      return ModRmForm(kPlainOr66, Operand::Memory);  // movntq, movntdq
    case 0xF0:
      return ModRmForm(kF2, Operand::Memory);  // lddqu
    default:
      return kUnknown;  // ud2, syscall, sysenter, ud0/ud1 and the like
  }
}

// The three-byte maps 0F 38 and 0F 3A (imm8 after ModRM): SSSE3 with or
// without 66, SSE4 with 66, movbe and crc32.
Form ThreeByteForm(std::uint8_t map, std::uint8_t op) {
  const bool ssse3 = op <= 0x0B || (op >= 0x1C && op <= 0x1E);
  if (map == 0x38) {
    if (ssse3) return ModRmForm(kNoPrefix | k66);
    if (op == 0x10 || op == 0x14 || op == 0x15 || op == 0x17 || (op >= 0x20 && op <= 0x25) ||
        (op >= 0x28 && op <= 0x2B && op != 0x2A) || (op >= 0x30 && op <= 0x35) || (op >= 0x37 && op <= 0x41)) {
      return ModRmForm(k66);
    }
    if (op == 0x2A) return ModRmForm(k66, Operand::Memory);  // movntdqa
    if (op == 0xF0 || op == 0xF1) return ModRmForm(kNoPrefix | kF2);  // movbe needs memory: settled by prefix
    return kUnknown;
  }
  if (op == 0x0F) return ModRmForm(kNoPrefix | k66, Operand::Any, Immediate::Byte);  // palignr
  if ((op >= 0x08 && op <= 0x0E) || (op >= 0x14 && op <= 0x17) || (op >= 0x20 && op <= 0x22) ||
      (op >= 0x40 && op <= 0x42) || (op >= 0x60 && op <= 0x63)) {
    return ModRmForm(k66, Operand::Any, Immediate::Byte);
  }
  return kUnknown;
}

struct ModRm {
  std::size_t length = 0;    // ModRM, SIB and displacement; 0 when they run past the bytes available
  bool ripRelative = false;  // 64-bit mod 0, rm 5: a disp32 right after ModRM, from the next instruction
};

ModRm ReadModRm(const std::uint8_t* p, std::size_t available, bool address16, bool x64, bool alwaysRegister) {
  if (available < 1) return {};
  const std::uint8_t mod = p[0] >> 6, rm = p[0] & 7;
  ModRm out{1};
  if (mod == 3 || alwaysRegister) return out;
  if (address16) {
    if (mod == 1) out.length += 1;
    if (mod == 2 || (mod == 0 && rm == 6)) out.length += 2;
  } else {
    if (rm == 4) {
      if (available < 2) return {};
      out.length += 1;
      if (mod == 0 && (p[1] & 7) == 5) out.length += 4;
    }
    if (mod == 0 && rm == 5) {
      out.length += 4;
      out.ripRelative = x64;
    }
    if (mod == 1) out.length += 1;
    if (mod == 2) out.length += 4;
  }
  if (out.length > available) return {};
  return out;
}

std::int32_t Read32(const std::uint8_t* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return static_cast<std::int32_t>(value);
}

// REX.R makes ModRM.reg name registers 8-15: there are no such segment,
// debug or control registers, but cr8.
bool ExtendedRegisterExists(bool twoByte, std::uint8_t op, std::uint8_t modrm) {
  if (!twoByte) return op != 0x8C && op != 0x8E;
  if (op == 0x20 || op == 0x22) return ((modrm >> 3) & 7) == 0;
  return op != 0x21 && op != 0x23;
}

// One-byte opcodes that 64-bit code does not have, or that lead VEX and EVEX there.
bool MissingIn64(std::uint8_t op) {
  switch (op) {
    case 0x06:
    case 0x07:
    case 0x0E:
    case 0x16:
    case 0x17:
    case 0x1E:
    case 0x1F:
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x82:
    case 0xC4:
    case 0xC5:
    case 0xCE:
    case 0xD4:
    case 0xD5:
      return true;
    default:
      return false;
  }
}

// x87 escapes D8-DF: the memory forms by ModRM.reg, the register forms by
// ModRM.reg for all eight st(i) or as single ModRM bytes. Undocumented
// aliases are left out.
bool X87Defined(std::uint8_t op, std::uint8_t modrm) {
  static constexpr std::uint8_t kMemory[8] = {0xFF, 0xFD, 0xFF, 0xAF, 0xFF, 0xDF, 0xFF, 0xFF};
  static constexpr std::uint8_t kRegister[8] = {0xFF, 0xC3, 0x0F, 0x6F, 0xF3, 0x3D, 0xF3, 0x60};
  static constexpr std::uint16_t kSingles[] = {0xD9D0, 0xD9E0, 0xD9E1, 0xD9E4, 0xD9E5, 0xD9E8, 0xD9E9,
                                               0xD9EA, 0xD9EB, 0xD9EC, 0xD9ED, 0xD9EE, 0xDAE9, 0xDBE2,
                                               0xDBE3, 0xDED9, 0xDFE0};
  const std::uint8_t reg = (modrm >> 3) & 7;
  if (modrm < 0xC0) return (kMemory[op - 0xD8] >> reg) & 1;
  if ((kRegister[op - 0xD8] >> reg) & 1) return true;
  for (const std::uint16_t single : kSingles) {
    if (single == (op << 8 | modrm)) return true;
  }
  return false;
}

// A lock prefix is defined only on read-modify-write instructions with a
// memory destination.
bool Lockable(bool twoByte, std::uint8_t op, bool modrm, std::uint8_t modrmByte) {
  const std::uint8_t reg = (modrmByte >> 3) & 7;
  if (!modrm || modrmByte >= 0xC0) return false;
  if (twoByte) {
    switch (op) {
      case 0xAB:
      case 0xB3:
      case 0xBB:
      case 0xB0:
      case 0xB1:
      case 0xC0:
      case 0xC1:
        return true;
      case 0xBA:
        return reg >= 5;  // bts, btr, btc
      case 0xC7:
        return reg == 1;  // cmpxchg8b
      default:
        return false;
    }
  }
  if (op < 0x38) return (op & 7) < 2;  // add, or, adc, sbb, and, sub, xor to memory
  switch (op) {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      return reg != 7;  // not cmp
    case 0x86:
    case 0x87:
      return true;
    case 0xF6:
    case 0xF7:
      return reg == 2 || reg == 3;  // not, neg
    case 0xFE:
    case 0xFF:
      return reg < 2;  // inc, dec
    default:
      return false;
  }
}

// Opcodes whose ModRM or mandatory prefix (the last of 66, F2, F3; 0 when
// none) selects the instruction: refuses the undefined members and settles
// the immediate and the flow of the rest.
bool SettleGroup(bool twoByte, std::uint8_t op, std::uint8_t modrm, std::uint8_t mandatory, Form& form) {
  const std::uint8_t mod = modrm >> 6, reg = (modrm >> 3) & 7;
  if (twoByte) {
    switch (op) {
      case 0x00:
        return reg < 6;
      case 0x01:  // descriptor tables, smsw, lmsw, invlpg; of the register forms only smsw and lmsw
        return mod == 3 ? reg == 4 || reg == 6 : reg != 5;
      case 0x12:
      case 0x16:  // movlpd, movhpd
        return mandatory != 0x66 || mod != 3;
      case 0x20:
      case 0x22:  // cr0, cr2, cr3, cr4
        return reg == 0 || reg == 2 || reg == 3 || reg == 4;
      case 0x71:
      case 0x72:
        return reg == 2 || reg == 4 || reg == 6;
      case 0x73:
        return reg == 2 || reg == 6 || (mandatory == 0x66 && (reg == 3 || reg == 7));
      case 0x78:
      case 0x79:
        // 66 is extrq, F2 insertq: register operands, and for 0F 78 two imm8.
        if (mandatory == 0) return true;
        if (op == 0x78) form.immediate = Immediate::TwoBytes;
        return mod == 3 && (mandatory == 0xF2 || op == 0x79 || reg == 0);
      case 0xAE:  // fxsave to clflush; of the register forms lfence, mfence, sfence
        return mod != 3 || modrm == 0xE8 || modrm == 0xF0 || modrm == 0xF8;
      case 0xBA:
        return reg >= 4;  // bt, bts, btr, btc
      case 0xC7:
        return reg == 1;  // cmpxchg8b
      default:
        return true;
    }
  }
  if (op >= 0xD8 && op <= 0xDF) return X87Defined(op, modrm);
  switch (op) {
    case 0x8C:
      return reg < 6;  // there are six segment registers
    case 0x8E:
      return reg < 6 && reg != 1;  // and cs cannot be loaded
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
      return reg != 7 && !((reg == 3 || reg == 5) && mod == 3);  // far call and jmp take a memory pointer
    default:
      return true;
  }
}

}  // namespace

Instruction Decode(const std::uint8_t* code, std::size_t available, Mode mode) {
  const bool x64 = mode == Mode::X64;
  if (available > kMaxLength) available = kMaxLength;
  std::size_t pos = 0;
  bool operand16 = false, address16 = false;  // 66 and 67; in 64-bit code 67 means 32-bit addresses
  std::uint8_t mandatory = 0;
  bool lock = false, conflicting = false;
  while (pos < available && IsPrefix(code[pos])) {
    lock |= code[pos] == 0xF0;
    operand16 |= code[pos] == 0x66;
    address16 |= code[pos] == 0x67;
    if (code[pos] == 0x66 || code[pos] == 0xF2 || code[pos] == 0xF3) {
      // Which of two different ones selects an SSE form is not settled: refused there.
      if (mandatory != 0 && mandatory != code[pos]) conflicting = true;
      mandatory = code[pos];
    }
    ++pos;
  }
  if (pos >= available) return {};
  const std::size_t legacyPrefixes = pos;
  bool rex = false, wide = false, extendedReg = false;  // REX; its W (64-bit operands) and R bits
  if (x64 && (code[pos] & 0xF0) == 0x40) {
    rex = true;
    wide = (code[pos] & 0x08) != 0;
    extendedReg = (code[pos] & 0x04) != 0;
    // A REX prefix counts only right before the opcode; anywhere else it is refused.
    if (++pos >= available || IsPrefix(code[pos]) || (code[pos] & 0xF0) == 0x40) return {};
  }

  Instruction insn;
  insn.prefixes = pos;
  const bool twoByte = code[pos] == 0x0F;
  if (twoByte && ++pos >= available) return {};
  const std::uint8_t op = code[pos++];
  insn.opcode = op;
  if (x64 && !twoByte && MissingIn64(op)) return {};
  Form form = twoByte ? TwoByteForm(op) : OneByteForm(op);
  if (twoByte && (op == 0x38 || op == 0x3A)) {
    if (pos >= available) return {};
    const std::uint8_t third = code[pos++];
    form = ThreeByteForm(op, third);
    if (op == 0x38 && third >= 0xF0 && mandatory == 0) form.operand = Operand::Memory;  // movbe
  }
  if (!form.known) return {};
  if (twoByte) {
    const std::uint8_t bit = mandatory == 0x66 ? k66 : mandatory == 0xF3 ? kF3 : mandatory == 0xF2 ? kF2 : kNoPrefix;
    if (conflicting || !(form.prefixes & bit)) return {};
    // A prefix that selects the instruction, not just the operand size, is
    // taken only as the last legacy prefix, where compilers put it.
    const bool selectedBy66 = !(form.prefixes & kNoPrefix) || op == 0x73 || op == 0x78 || op == 0x79;
    const bool selects = mandatory == 0xF2 || mandatory == 0xF3 || (mandatory == 0x66 && selectedBy66);
    if (selects && code[legacyPrefixes - 1] != mandatory) return {};
  }

  std::uint8_t modrm = 0;
  if (form.modrm) {
    if (pos >= available) return {};
    modrm = code[pos];
    const bool registerForm = modrm >= 0xC0;
    if ((form.operand == Operand::Memory && registerForm) || (form.operand == Operand::Register && !registerForm) ||
        !SettleGroup(twoByte, op, modrm, mandatory, form) ||
        (extendedReg && !ExtendedRegisterExists(twoByte, op, modrm))) {
      return {};
    }
    const ModRm operand =
        ReadModRm(code + pos, available - pos, address16 && !x64, x64, form.operand == Operand::AlwaysRegister);
    if (operand.length == 0) return {};
    if (operand.ripRelative) {
      if (address16) return {};  // relative to EIP: the address wraps at 4 GiB
      insn.ripOperand = static_cast<std::uint8_t>(pos + 1);
      insn.displacement = Read32(code + pos + 1);
    }
    pos += operand.length;
  }
  if (lock && !Lockable(twoByte, op, form.modrm, modrm)) return {};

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
      immediate = operand16 && !wide ? 2 : 4;
      if (wide && !twoByte && op >= 0xB8 && op <= 0xBF) immediate = 8;  // mov r64, imm64
      break;
    case Immediate::Address:
      immediate = x64 ? (address16 ? 4 : 8) : (address16 ? 2 : 4);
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
    // 64-bit code: Intel ignores the operand size of a branch, AMD cuts RIP
    // to 16 bits; REX means nothing there, and no compiler writes it.
    if ((operand16 && x64) || rex) return {};
    if (operand16) {
      insn.flow = Flow::Unmovable;  // a 16-bit branch, rel8 or rel16, truncates the instruction pointer
    } else if (immediate == 1) {
      insn.displacement = static_cast<std::int8_t>(code[pos]);
    } else {
      insn.displacement = Read32(code + pos);
    }
  }
  insn.length = pos + immediate;
  return insn;
}

}  // namespace platform::x86
