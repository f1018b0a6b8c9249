// The decoder against Capstone 4 over random, biased and real bytes, in
// 32-bit and 64-bit code: it may refuse anything, but what it accepts must
// have Capstone's length, flow, branch target and RIP-relative operand. Where
// Capstone 4 itself is wrong, objdump settles it, and each such class is
// listed below with a sample that is checked against objdump.
//
// TESMO_X86_DIFF_STRINGS=N runs N strings of each kind instead of the
// default, for a long hunt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capstone_oracle.h"
#include "hex_text.h"
#include "objdump_oracle.h"
#include "platform/x86/decoder.h"
#include "platform/x86/trampoline.h"
#include "x86_test_corpus.h"

namespace {

using platform::x86::Decode;
using platform::x86::Flow;
using platform::x86::Instruction;
using platform::x86::Mode;
using Bytes = std::vector<std::uint8_t>;

// Where the strings run: in 64-bit code above 4 GiB, as Wine's DLLs do.
std::uint64_t AddressFor(Mode mode) { return mode == Mode::X64 ? 0x7FFB40001000 : 0x40001000; }
std::uint64_t Wrap(Mode mode, std::uint64_t address) { return mode == Mode::X64 ? address : address & 0xFFFFFFFF; }
const char* NameOf(Mode mode) { return mode == Mode::X64 ? "x64" : "x86"; }

bool IsBranch(Flow flow) { return flow == Flow::Jump || flow == Flow::Conditional || flow == Flow::Call; }

std::uint64_t TargetOf(const Instruction& insn, std::uint64_t address, Mode mode) {
  return Wrap(mode, address + insn.length + static_cast<std::uint64_t>(insn.displacement));
}

bool HasPrefix(const Bytes& bytes, const Instruction& insn, std::uint8_t prefix) {
  for (std::size_t i = 0; i < insn.prefixes; ++i) {
    if (bytes[i] == prefix) return true;
  }
  return false;
}

// A class of bytes on which Capstone 4 is wrong and objdump agrees with the
// decoder. `sample` shows it; `objdump` is objdump's reading of the sample at
// the mode's address.
struct OracleError {
  std::uint8_t modes;  // kX86, kX64 or both
  Mode sampleMode;
  const char* name;
  Bytes sample;
  const char* objdump;
  bool (*matches)(const Bytes& bytes, const Instruction& insn, const cs_insn* capstone);
};

constexpr std::uint8_t kX86 = 1, kX64 = 2;
std::uint8_t Bit(Mode mode) { return mode == Mode::X64 ? kX64 : kX86; }

bool HasLater(const Bytes& bytes, const Instruction& insn, std::uint8_t first, std::uint8_t later) {
  for (std::size_t i = 0; i < insn.prefixes; ++i) {
    if (bytes[i] == first) {
      for (std::size_t j = i + 1; j < insn.prefixes; ++j) {
        if (bytes[j] == later) return true;
      }
    }
  }
  return false;
}

// Capstone's reading takes two bytes more than the instruction has, or runs
// past the bytes and refuses.
bool ReadsTwoBytesMore(const Instruction& insn, const cs_insn* capstone) {
  return !capstone || capstone->size == insn.length + 2;
}

bool RexW(const Bytes& bytes, const Instruction& insn) {
  return insn.prefixes > 0 && (bytes[insn.prefixes - 1] & 0xF8) == 0x48;
}

bool RepeatAfter66(const Bytes& bytes, const Instruction& insn) {
  return HasLater(bytes, insn, 0x66, 0xF2) || HasLater(bytes, insn, 0x66, 0xF3);
}

const OracleError kOracleErrors[] = {
    {kX86, Mode::X86,
     "67-prefixed rel32 branch: Capstone keeps only the low 16 bits of the displacement, but the address "
     "size does not change a relative branch (the operand size would, and such branches are refused)",
     {0x67, 0xE9, 0x44, 0xA7, 0x95, 0x3F},
     "addr16 jmp 0x7f95b74a",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::int32_t low16 = static_cast<std::int16_t>(insn.displacement);
       return capstone && capstone->size == insn.length && IsBranch(insn.flow) && HasPrefix(bytes, insn, 0x67) &&
              Wrap(Mode::X86, CapstoneOracle::Target(*capstone)) ==
                  Wrap(Mode::X86, AddressFor(Mode::X86) + insn.length + static_cast<std::uint64_t>(low16));
     }},
    {kX86, Mode::X86,
     "66 then F2 or F3 before call/jmp rel: Capstone drops the operand size and reads a rel32 (or "
     "refuses when the bytes end before one); the repeat prefix means nothing there and the branch is "
     "rel16 (refused as unmovable)",
     {0x66, 0xF3, 0xE8, 0x10, 0x00, 0x90, 0x90},
     "repz callw 0x1015",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::uint8_t op = bytes[insn.prefixes];
       return (op == 0xE8 || op == 0xE9) && insn.flow == Flow::Unmovable && RepeatAfter66(bytes, insn) &&
              ReadsTwoBytesMore(insn, capstone);
     }},
    {kX86 | kX64, Mode::X86,
     "66 then F2 or F3 before mov with a memory offset (A0-A3): Capstone refuses it; the repeat prefix "
     "means nothing there",
     {0x66, 0xF3, 0xA1, 0x8D, 0x8D, 0xA9, 0x7C},
     "repz mov 0x7ca98d8d,%ax",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::uint8_t op = bytes[insn.prefixes];
       return op >= 0xA0 && op <= 0xA3 && RepeatAfter66(bytes, insn) && !capstone;
     }},
    {kX64, Mode::X64,
     "66 then F2 or F3 before push imm (68): Capstone drops the operand size and reads an imm32 (or refuses "
     "when the bytes end before one); the repeat prefix means nothing there and the immediate is an imm16",
     {0x66, 0xF2, 0x68, 0xB4, 0x47, 0xF4, 0x42},
     "repnz pushw $0x47b4",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       return bytes[insn.prefixes] == 0x68 && RepeatAfter66(bytes, insn) &&
              ReadsTwoBytesMore(insn, capstone);
     }},
    {kX64, Mode::X64,
     "ret imm16 (C2, CA) after 66 or 67 and REX.W: Capstone reads an imm32 (or refuses when the bytes end "
     "before one); ret's immediate is always 16 bits",
     {0x66, 0x48, 0xC2, 0x10, 0x00, 0x90, 0x90},
     "data16 rex.W ret $0x10",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::uint8_t op = bytes[insn.prefixes];
       return (op == 0xC2 || op == 0xCA) && RexW(bytes, insn) &&
              (HasPrefix(bytes, insn, 0x66) || HasPrefix(bytes, insn, 0x67)) &&
              ReadsTwoBytesMore(insn, capstone);
     }},
    {kX64, Mode::X64,
     "vmread (0F 78 without a mandatory prefix) after 67 and REX.W: Capstone reads extrq with two "
     "immediates (or refuses when the bytes end before them)",
     {0x67, 0x48, 0x0F, 0x78, 0xE3, 0x90, 0x90},
     "addr32 rex.W vmread %rsp,%rbx",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       return bytes[insn.prefixes] == 0x0F && bytes[insn.prefixes + 1] == 0x78 && RexW(bytes, insn) &&
              HasPrefix(bytes, insn, 0x67) && !HasPrefix(bytes, insn, 0x66) && !HasPrefix(bytes, insn, 0xF2) &&
              !HasPrefix(bytes, insn, 0xF3) && ReadsTwoBytesMore(insn, capstone);
     }},
};

const OracleError* Excuse(Mode mode, const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
  for (const auto& error : kOracleErrors) {
    if ((error.modes & Bit(mode)) && error.matches(bytes, insn, capstone)) return &error;
  }
  return nullptr;
}

// Why the decoder's reading of an accepted instruction differs from
// Capstone's; empty when they agree.
std::string Disagreement(const Instruction& insn, const cs_insn* capstone, std::uint64_t address, Mode mode) {
  if (!capstone) return "Capstone refuses";
  if (capstone->size != insn.length) {
    return "length " + std::to_string(insn.length) + ", Capstone " + std::to_string(capstone->size);
  }
  const bool relative = CapstoneOracle::IsRelativeBranch(*capstone);
  if (relative != (IsBranch(insn.flow) || insn.flow == Flow::Unmovable)) return "relative branch or not";
  if (IsBranch(insn.flow)) {
    if (TargetOf(insn, address, mode) != Wrap(mode, CapstoneOracle::Target(*capstone))) return "branch target";
    const bool call = CapstoneOracle::InGroup(*capstone, CS_GRP_CALL), jump = capstone->id == X86_INS_JMP;
    if (call != (insn.flow == Flow::Call) || jump != (insn.flow == Flow::Jump)) return "branch kind";
  }
  if (!relative) {
    const bool ends = CapstoneOracle::InGroup(*capstone, CS_GRP_RET) ||
                      CapstoneOracle::InGroup(*capstone, CS_GRP_IRET) ||
                      CapstoneOracle::InGroup(*capstone, CS_GRP_JUMP) || capstone->id == X86_INS_INT3;
    if (ends != (insn.flow == Flow::End)) return "falls through or not";
  }
  const cs_x86_op* rip = CapstoneOracle::RipOperand(*capstone);
  if ((rip != nullptr) != (insn.ripOperand != 0)) return "RIP-relative operand or not";
  if (rip && (rip->mem.disp != insn.displacement || capstone->detail->x86.encoding.disp_offset != insn.ripOperand)) {
    return "RIP-relative displacement";
  }
  return {};
}

// The last of the 66, F2 and F3 prefixes, a REX prefix, the opcode bytes, and
// ModRM.reg with mod 3 or not when there is a ModRM: the class of a fault in
// the summary.
std::string ClassOf(const Bytes& bytes, const Instruction& insn, std::size_t available, Mode mode) {
  std::string name;
  std::size_t opcode = insn.prefixes;
  for (std::size_t i = 0; i < insn.prefixes; ++i) {
    if (bytes[i] == 0x66 || bytes[i] == 0xF2 || bytes[i] == 0xF3) name = Hex({bytes[i]}) + "| ";
  }
  if (mode == Mode::X64 && opcode > 0 && (bytes[opcode - 1] & 0xF0) == 0x40) {
    name += (bytes[opcode - 1] & 8) ? "REX.W " : "REX ";
  }
  std::size_t end = opcode + 1;
  if (bytes[opcode] == 0x0F && end < available) {
    ++end;
    if ((bytes[end - 1] == 0x38 || bytes[end - 1] == 0x3A) && end < available) ++end;
  }
  name += Hex(Bytes(bytes.begin() + static_cast<long>(opcode), bytes.begin() + static_cast<long>(end)));
  if (end < insn.length) {
    const std::uint8_t modrm = bytes[end];
    name += "/" + std::to_string((modrm >> 3) & 7) + ((modrm >> 6) == 3 ? " reg" : " mem");
  }
  return name;
}

struct Tally {
  explicit Tally(Mode mode) : mode(mode) {}
  Mode mode;
  std::size_t strings = 0, accepted = 0, agreed = 0, ripRelative = 0;
  std::map<const OracleError*, std::size_t> excused;
  std::map<std::string, std::pair<std::size_t, std::string>> faults;  // class: count, first sample and why

  void Compare(CapstoneOracle& capstone, const Bytes& bytes, std::size_t available, std::uint64_t address) {
    ++strings;
    const Instruction insn = Decode(bytes.data(), available, mode);
    if (insn.length == 0) return;  // refusing is always allowed
    ++accepted;
    ripRelative += insn.ripOperand != 0 ? 1 : 0;
    const cs_insn* theirs = capstone.Decode(bytes.data(), available, address);
    const std::string why = Disagreement(insn, theirs, address, mode);
    if (why.empty()) {
      ++agreed;
    } else if (const OracleError* error = Excuse(mode, bytes, insn, theirs)) {
      ++excused[error];
    } else {
      auto& fault = faults[ClassOf(bytes, insn, available, mode)];
      if (fault.first++ == 0) {
        fault.second = Hex(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(available))) + ": " + why;
      }
    }
  }

  std::string Report() const {
    std::string text = std::to_string(strings) + " strings, " + std::to_string(accepted) + " accepted (" +
                       std::to_string(ripRelative) + " RIP-relative), " + std::to_string(agreed) +
                       " agreed with Capstone\n";
    for (const auto& [error, count] : excused) text += "  " + std::to_string(count) + " x " + error->name + "\n";
    for (const auto& [name, fault] : faults) {
      text += "  FAULT " + name + " (" + std::to_string(fault.first) + "x) " + fault.second + "\n";
    }
    return text;
  }
};

std::size_t StringsPerKind() {
  const char* count = std::getenv("TESMO_X86_DIFF_STRINGS");
  return count ? std::strtoul(count, nullptr, 10) : 150000;
}

class DecoderAgainstCapstone : public ::testing::TestWithParam<Mode> {
 protected:
  Mode mode = GetParam();
  CapstoneOracle capstone{GetParam()};
};

TEST_P(DecoderAgainstCapstone, AgreesOnEveryInstructionItAccepts) {
  const struct {
    const char* name;
    std::uint32_t seed;
  } kinds[] = {{"random", 1}, {"biased", 2}};
  for (const auto& kind : kinds) {
    // Other seeds for 64-bit code, so that its strings are new ones too.
    ByteSource source(kind.seed + (mode == Mode::X64 ? 10 : 0));
    Tally tally(mode);
    const std::size_t count = StringsPerKind();
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes bytes = kind.seed == 1 ? RandomString(source) : BiasedString(source, mode);
      // Mostly whole strings; some cut short, where both must see the end.
      const std::size_t available = source.Below(5) == 0 ? 1 + source.Below(bytes.size()) : bytes.size();
      tally.Compare(capstone, bytes, available, AddressFor(mode));
    }
    std::printf("%s %s: %s", NameOf(mode), kind.name, tally.Report().c_str());
    EXPECT_TRUE(tally.faults.empty()) << kind.name << ": " << tally.Report();
    EXPECT_GT(tally.accepted, count / 4) << kind.name << ": the strings did reach the decoder's forms";
    if (mode == Mode::X64) EXPECT_GT(tally.ripRelative, count / 200) << kind.name << ": RIP-relative forms were reached";
  }
}

TEST_P(DecoderAgainstCapstone, KnownCapstoneErrorsAreSettledByObjdump) {
  if (!ObjdumpAvailable()) GTEST_SKIP() << "no objdump";
  for (const auto& error : kOracleErrors) {
    if (error.sampleMode != mode) continue;
    const Instruction insn = Decode(error.sample.data(), error.sample.size(), mode);
    ASSERT_NE(insn.length, 0u) << error.name;
    const cs_insn* theirs = capstone.Decode(error.sample.data(), error.sample.size(), AddressFor(mode));
    // Still a disagreement (else the class is stale) and still matched by its class.
    EXPECT_FALSE(Disagreement(insn, theirs, AddressFor(mode), mode).empty()) << error.name;
    EXPECT_TRUE(error.matches(error.sample, insn, theirs)) << error.name;
    const auto objdump = ObjdumpFirst(error.sample, AddressFor(mode), mode);
    ASSERT_TRUE(objdump) << error.name;
    EXPECT_EQ(objdump->length, insn.length) << error.name;
    EXPECT_EQ(objdump->text, error.objdump) << error.name;
    if (IsBranch(insn.flow)) {
      char target[24];
      std::snprintf(target, sizeof target, "0x%llx",
                    static_cast<unsigned long long>(TargetOf(insn, AddressFor(mode), mode)));
      EXPECT_NE(objdump->text.find(target), std::string::npos) << error.name << ": " << objdump->text;
    }
  }
}

// The prologues of every exported function, as far as a hook moves them; and
// how many of them the trampoline builder takes, from a page near them.
TEST_P(DecoderAgainstCapstone, AgreesOnTheProloguesOfWinesDlls) {
  const auto exports = WineExports(mode);
  if (exports.empty()) {
    GTEST_SKIP() << "Wine's DLLs are not in " << (mode == Mode::X64 ? kWine64Dlls : kWineDlls);
  }
  Tally tally(mode);
  std::size_t refused = 0;
  std::map<std::string, std::size_t> refusedClasses;
  std::map<std::string, std::pair<std::size_t, std::size_t>> hookable;  // module: hookable, exported
  for (const auto& function : exports) {
    std::size_t pos = 0;
    while (pos < platform::x86::kJumpLength) {
      const Bytes rest(function.code.begin() + static_cast<long>(pos), function.code.end());
      const Instruction insn = Decode(rest.data(), rest.size(), mode);
      if (insn.length == 0) {
        ++refused;
        ++refusedClasses[Hex(Bytes(rest.begin(), rest.begin() + std::min<long>(2, static_cast<long>(rest.size()))))];
        break;
      }
      tally.Compare(capstone, rest, rest.size(), function.address + pos);
      pos += insn.length;
      if (insn.flow == Flow::End || insn.flow == Flow::Jump) break;
    }
    const auto t = platform::x86::BuildTrampoline(function.code.data(), function.code.size(), function.address,
                                                  function.address - 0x21000, mode);
    for (const std::string& module : {function.module, std::string("all")}) {
      auto& [built, all] = hookable[module];
      built += t.refusal == platform::x86::Refusal::None ? 1 : 0;
      ++all;
    }
  }
  std::printf("%s Wine: %zu exported functions; %s  %zu prologues stop at an instruction the decoder refuses:",
              NameOf(mode), exports.size(), tally.Report().c_str(), refused);
  for (const auto& [name, count] : refusedClasses) std::printf(" [%s] %zu", name.c_str(), count);
  std::printf("\n  hookable:");
  for (const char* module : {"ws2_32.dll", "secur32.dll", "wininet.dll", "winhttp.dll", "all"}) {
    std::printf(" %s %zu of %zu;", module, hookable[module].first, hookable[module].second);
  }
  std::printf("\n");
  EXPECT_TRUE(tally.faults.empty()) << tally.Report();
  EXPECT_GT(tally.agreed, exports.size()) << "the prologues were read";
}

INSTANTIATE_TEST_SUITE_P(Modes, DecoderAgainstCapstone, ::testing::Values(Mode::X86, Mode::X64),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
