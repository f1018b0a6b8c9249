// The decoder against Capstone 4 over random, biased and real bytes: it may
// refuse anything, but what it accepts must have Capstone's length, flow and
// branch target. Where Capstone 4 itself is wrong, objdump settles it, and
// each such class is listed below with a sample that is checked against
// objdump.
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
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kAddress = 0x40001000;

bool IsBranch(Flow flow) { return flow == Flow::Jump || flow == Flow::Conditional || flow == Flow::Call; }

std::uint32_t TargetOf(const Instruction& insn, std::uint32_t address) {
  return address + static_cast<std::uint32_t>(insn.length) + static_cast<std::uint32_t>(insn.displacement);
}

bool HasPrefix(const Bytes& bytes, const Instruction& insn, std::uint8_t prefix) {
  for (std::size_t i = 0; i < insn.prefixes; ++i) {
    if (bytes[i] == prefix) return true;
  }
  return false;
}

// A class of bytes on which Capstone 4 is wrong and objdump agrees with the
// decoder. `sample` shows it; `objdump` is objdump's reading of the sample at
// kAddress.
struct OracleError {
  const char* name;
  Bytes sample;
  const char* objdump;
  bool (*matches)(const Bytes& bytes, const Instruction& insn, const cs_insn* capstone);
};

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

bool RepeatAfter66(const Bytes& bytes, const Instruction& insn) {
  return HasLater(bytes, insn, 0x66, 0xF2) || HasLater(bytes, insn, 0x66, 0xF3);
}

const OracleError kOracleErrors[] = {
    {"67-prefixed rel32 branch: Capstone keeps only the low 16 bits of the displacement, but the address "
     "size does not change a relative branch (the operand size would, and such branches are refused)",
     {0x67, 0xE9, 0x44, 0xA7, 0x95, 0x3F},
     "addr16 jmp 0x7f95b74a",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::int32_t low16 = static_cast<std::int16_t>(insn.displacement);
       return capstone && capstone->size == insn.length && IsBranch(insn.flow) && HasPrefix(bytes, insn, 0x67) &&
              CapstoneOracle::Target(*capstone) ==
                  kAddress + static_cast<std::uint32_t>(insn.length) + static_cast<std::uint32_t>(low16);
     }},
    {"66 then F2 or F3 before call/jmp rel: Capstone drops the operand size and reads a rel32 (or "
     "refuses when the bytes end before one); the repeat prefix means nothing there and the branch is "
     "rel16 (refused as unmovable)",
     {0x66, 0xF3, 0xE8, 0x10, 0x00, 0x90, 0x90},
     "repz callw 0x1015",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::uint8_t op = bytes[insn.prefixes];
       return (op == 0xE8 || op == 0xE9) && insn.flow == Flow::Unmovable && RepeatAfter66(bytes, insn) &&
              (!capstone || capstone->size == insn.length + 2);
     }},
    {"66 then F2 or F3 before mov with a memory offset (A0-A3): Capstone refuses it; the repeat prefix "
     "means nothing there",
     {0x66, 0xF3, 0xA1, 0x8D, 0x8D, 0xA9, 0x7C},
     "repz mov 0x7ca98d8d,%ax",
     [](const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
       const std::uint8_t op = bytes[insn.prefixes];
       return op >= 0xA0 && op <= 0xA3 && RepeatAfter66(bytes, insn) && !capstone;
     }},
};

const OracleError* Excuse(const Bytes& bytes, const Instruction& insn, const cs_insn* capstone) {
  for (const auto& error : kOracleErrors) {
    if (error.matches(bytes, insn, capstone)) return &error;
  }
  return nullptr;
}

// Why the decoder's reading of an accepted instruction differs from
// Capstone's; empty when they agree.
std::string Disagreement(const Instruction& insn, const cs_insn* capstone, std::uint32_t address) {
  if (!capstone) return "Capstone refuses";
  if (capstone->size != insn.length) {
    return "length " + std::to_string(insn.length) + ", Capstone " + std::to_string(capstone->size);
  }
  const bool relative = CapstoneOracle::IsRelativeBranch(*capstone);
  if (relative != (IsBranch(insn.flow) || insn.flow == Flow::Unmovable)) return "relative branch or not";
  if (IsBranch(insn.flow)) {
    if (TargetOf(insn, address) != CapstoneOracle::Target(*capstone)) return "branch target";
    const bool call = CapstoneOracle::InGroup(*capstone, CS_GRP_CALL), jump = capstone->id == X86_INS_JMP;
    if (call != (insn.flow == Flow::Call) || jump != (insn.flow == Flow::Jump)) return "branch kind";
  }
  if (!relative) {
    const bool ends = CapstoneOracle::InGroup(*capstone, CS_GRP_RET) ||
                      CapstoneOracle::InGroup(*capstone, CS_GRP_IRET) ||
                      CapstoneOracle::InGroup(*capstone, CS_GRP_JUMP) || capstone->id == X86_INS_INT3;
    if (ends != (insn.flow == Flow::End)) return "falls through or not";
  }
  return {};
}

// The last of the 66, F2 and F3 prefixes, the opcode bytes, and ModRM.reg
// with mod 3 or not when there is a ModRM: the class of a fault in the summary.
std::string ClassOf(const Bytes& bytes, const Instruction& insn, std::size_t available) {
  std::string name;
  for (std::size_t i = 0; i < insn.prefixes; ++i) {
    if (bytes[i] == 0x66 || bytes[i] == 0xF2 || bytes[i] == 0xF3) name = Hex({bytes[i]}) + "| ";
  }
  std::size_t end = insn.prefixes + 1;
  if (bytes[insn.prefixes] == 0x0F && end < available) {
    ++end;
    if ((bytes[end - 1] == 0x38 || bytes[end - 1] == 0x3A) && end < available) ++end;
  }
  name += Hex(Bytes(bytes.begin() + static_cast<long>(insn.prefixes), bytes.begin() + static_cast<long>(end)));
  if (end < insn.length) {
    const std::uint8_t modrm = bytes[end];
    name += "/" + std::to_string((modrm >> 3) & 7) + ((modrm >> 6) == 3 ? " reg" : " mem");
  }
  return name;
}

struct Tally {
  std::size_t strings = 0, accepted = 0, agreed = 0;
  std::map<const OracleError*, std::size_t> excused;
  std::map<std::string, std::pair<std::size_t, std::string>> faults;  // class: count, first sample and why

  void Compare(CapstoneOracle& capstone, const Bytes& bytes, std::size_t available, std::uint32_t address) {
    ++strings;
    const Instruction insn = Decode(bytes.data(), available);
    if (insn.length == 0) return;  // refusing is always allowed
    ++accepted;
    const cs_insn* theirs = capstone.Decode(bytes.data(), available, address);
    const std::string why = Disagreement(insn, theirs, address);
    if (why.empty()) {
      ++agreed;
    } else if (const OracleError* error = Excuse(bytes, insn, theirs)) {
      ++excused[error];
    } else {
      auto& fault = faults[ClassOf(bytes, insn, available)];
      if (fault.first++ == 0) {
        fault.second = Hex(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(available))) + ": " + why;
      }
    }
  }

  std::string Report() const {
    std::string text = std::to_string(strings) + " strings, " + std::to_string(accepted) + " accepted, " +
                       std::to_string(agreed) + " agreed with Capstone\n";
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

TEST(DecoderAgainstCapstone, AgreesOnEveryInstructionItAccepts) {
  CapstoneOracle capstone;
  const struct {
    const char* name;
    Bytes (*make)(ByteSource&);
  } kinds[] = {{"random", RandomString}, {"biased", BiasedString}};
  for (const auto& kind : kinds) {
    ByteSource source(kind.name == std::string("random") ? 1 : 2);
    Tally tally;
    const std::size_t count = StringsPerKind();
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes bytes = kind.make(source);
      // Mostly whole strings; some cut short, where both must see the end.
      const std::size_t available = source.Below(5) == 0 ? 1 + source.Below(bytes.size()) : bytes.size();
      tally.Compare(capstone, bytes, available, kAddress);
    }
    std::printf("%s: %s", kind.name, tally.Report().c_str());
    EXPECT_TRUE(tally.faults.empty()) << kind.name << ": " << tally.Report();
    EXPECT_GT(tally.accepted, count / 4) << kind.name << ": the strings did reach the decoder's forms";
  }
}

TEST(DecoderAgainstCapstone, KnownCapstoneErrorsAreSettledByObjdump) {
  if (!ObjdumpAvailable()) GTEST_SKIP() << "no objdump";
  CapstoneOracle capstone;
  for (const auto& error : kOracleErrors) {
    const Instruction insn = Decode(error.sample.data(), error.sample.size());
    ASSERT_NE(insn.length, 0u) << error.name;
    const cs_insn* theirs = capstone.Decode(error.sample.data(), error.sample.size(), kAddress);
    // Still a disagreement (else the class is stale) and still matched by its class.
    EXPECT_FALSE(Disagreement(insn, theirs, kAddress).empty()) << error.name;
    EXPECT_TRUE(error.matches(error.sample, insn, theirs)) << error.name;
    const auto objdump = ObjdumpFirst(error.sample, kAddress);
    ASSERT_TRUE(objdump) << error.name;
    EXPECT_EQ(objdump->length, insn.length) << error.name;
    EXPECT_EQ(objdump->text, error.objdump) << error.name;
    if (IsBranch(insn.flow)) {
      char target[16];
      std::snprintf(target, sizeof target, "0x%x", TargetOf(insn, kAddress));
      EXPECT_NE(objdump->text.find(target), std::string::npos) << error.name << ": " << objdump->text;
    }
  }
}

TEST(DecoderAgainstCapstone, AgreesOnTheProloguesOfWinesDlls) {
  const auto exports = WineExports();
  if (exports.empty()) GTEST_SKIP() << "Wine's 32-bit DLLs are not installed in " << kWineDlls;
  CapstoneOracle capstone;
  Tally tally;
  std::size_t refused = 0;
  std::map<std::string, std::size_t> refusedClasses;
  for (const auto& function : exports) {
    std::size_t pos = 0;
    while (pos < platform::x86::kJumpLength) {
      const Bytes rest(function.code.begin() + static_cast<long>(pos), function.code.end());
      const Instruction insn = Decode(rest.data(), rest.size());
      if (insn.length == 0) {
        ++refused;
        ++refusedClasses[Hex(Bytes(rest.begin(), rest.begin() + std::min<long>(2, static_cast<long>(rest.size()))))];
        break;
      }
      tally.Compare(capstone, rest, rest.size(), function.address + static_cast<std::uint32_t>(pos));
      pos += insn.length;
      if (insn.flow == Flow::End || insn.flow == Flow::Jump) break;
    }
  }
  std::printf("Wine: %zu exported functions; %s  %zu prologues stop at an instruction the decoder refuses:",
              exports.size(), tally.Report().c_str(), refused);
  for (const auto& [name, count] : refusedClasses) std::printf(" [%s] %zu", name.c_str(), count);
  std::printf("\n");
  EXPECT_TRUE(tally.faults.empty()) << tally.Report();
  EXPECT_GT(tally.agreed, exports.size()) << "the prologues were read";
}

}  // namespace
