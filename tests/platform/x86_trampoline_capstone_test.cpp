// Every trampoline built is read back by Capstone next to the original, in
// 32-bit and 64-bit code: each moved instruction is the same bytes, or the
// same branch or RIP-relative operand reaching the same address, and the
// trampoline ends with a jump to the first byte not moved. In 64-bit code a
// refusal for want of reach must be one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capstone_oracle.h"
#include "hex_text.h"
#include "platform/x86/decoder.h"
#include "platform/x86/trampoline.h"
#include "x86_test_corpus.h"

namespace {

using platform::x86::BuildTrampoline;
using platform::x86::Mode;
using platform::x86::Refusal;
using platform::x86::Trampoline;
using Bytes = std::vector<std::uint8_t>;

std::uint64_t Wrap(Mode mode, std::uint64_t address) { return mode == Mode::X64 ? address : address & 0xFFFFFFFF; }

struct Reading {
  std::size_t size = 0;
  unsigned id = 0;
  bool relative = false;  // a relative branch, or an operand addressed from RIP
  std::uint64_t target = 0;
};

// Capstone's reading, with a branch target worked out from the displacement
// bytes Capstone locates (its own target is wrong under a 67 prefix), and a
// RIP-relative operand's address from its displacement.
bool Read(CapstoneOracle& capstone, Mode mode, const std::uint8_t* code, std::size_t size, std::uint64_t address,
          Reading& out) {
  const cs_insn* insn = capstone.Decode(code, size, address);
  if (!insn) return false;
  out.size = insn->size;
  out.id = insn->id;
  const auto& encoding = insn->detail->x86.encoding;
  if (CapstoneOracle::IsRelativeBranch(*insn)) {
    std::uint32_t raw = 0;
    for (int i = encoding.imm_size - 1; i >= 0; --i) raw = raw << 8 | code[encoding.imm_offset + i];
    const std::int32_t displacement = encoding.imm_size == 1   ? static_cast<std::int8_t>(raw)
                                      : encoding.imm_size == 2 ? static_cast<std::int16_t>(raw)
                                                               : static_cast<std::int32_t>(raw);
    out.relative = true;
    out.target = Wrap(mode, address + insn->size + static_cast<std::uint64_t>(displacement));
  } else if (const cs_x86_op* rip = CapstoneOracle::RipOperand(*insn)) {
    out.relative = true;
    out.target = address + insn->size + static_cast<std::uint64_t>(rip->mem.disp);
  }
  return true;
}

// The bytes of an instruction but its displacement field, which relocation rewrites.
Bytes WithoutDisplacement(const std::uint8_t* code, std::size_t size, std::size_t at) {
  Bytes bytes(code, code + size);
  bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 4));
  return bytes;
}

// What is wrong with `t`, built from `target`; empty when nothing is. The
// moved instructions are walked with the decoder's lengths (the differential
// test holds them to Capstone's); branches and RIP-relative operands are read
// by Capstone on both sides.
std::string Fault(CapstoneOracle& capstone, Mode mode, const Bytes& target, std::uint64_t targetAddress,
                  std::uint64_t trampolineAddress, const Trampoline& t) {
  std::size_t from = 0, to = 0;
  while (from < t.moved) {
    const auto insn = platform::x86::Decode(target.data() + from, target.size() - from, mode);
    if (insn.length == 0) return "the decoder refuses a moved instruction at " + std::to_string(from);
    Reading original, moved;
    const bool relocated =
        Read(capstone, mode, target.data() + from, target.size() - from, targetAddress + from, original) &&
        original.relative;
    if (relocated) {
      if (!Read(capstone, mode, t.code.data() + to, t.length - to, trampolineAddress + to, moved) ||
          !moved.relative || moved.id != original.id || moved.target != original.target) {
        return "the instruction at " + std::to_string(from) + " no longer reaches its target";
      }
      if (insn.ripOperand != 0 && (moved.size != insn.length ||
                                   WithoutDisplacement(t.code.data() + to, moved.size, insn.ripOperand) !=
                                       WithoutDisplacement(target.data() + from, insn.length, insn.ripOperand))) {
        return "the RIP-relative instruction at " + std::to_string(from) + " changed beyond its displacement";
      }
      to += moved.size;
    } else {
      if (to + insn.length > t.length ||
          Bytes(target.begin() + from, target.begin() + from + insn.length) !=
              Bytes(t.code.begin() + to, t.code.begin() + to + insn.length)) {
        return "the instruction at " + std::to_string(from) + " changed";
      }
      to += insn.length;
    }
    from += insn.length;
  }
  if (from != t.moved) return "the moved bytes end inside an instruction";
  Reading back;
  if (!Read(capstone, mode, t.code.data() + to, t.length - to, trampolineAddress + to, back) ||
      back.id != X86_INS_JMP) {
    return "no jump back";
  }
  if (mode == Mode::X86) {
    if (!back.relative || back.target != Wrap(mode, targetAddress + t.moved) || to + back.size != t.length) {
      return "no jump back to the first byte not moved";
    }
    return {};
  }
  // jmp [rip+0], then the address it reads.
  std::uint64_t destination = 0;
  for (int i = 7; i >= 0 && to + back.size + 8 <= t.length; --i) {
    destination = destination << 8 | t.code[to + back.size + static_cast<std::size_t>(i)];
  }
  if (!back.relative || back.target != trampolineAddress + to + back.size || destination != targetAddress + t.moved ||
      to + back.size + 8 != t.length) {
    return "no absolute jump back to the first byte not moved";
  }
  return {};
}

// Whether every branch and RIP-relative operand of the instructions the
// trampoline would move lies within `slack` of the trampoline's rel32 reach
// (`inside`), or one lies beyond it by more (`outside`).
struct Reach {
  bool inside = true, outside = false;
};
Reach ReachOf(Mode mode, const Bytes& target, std::uint64_t targetAddress, std::uint64_t trampolineAddress) {
  constexpr std::int64_t kSlack = 64;  // more than the trampoline's length
  Reach reach;
  for (std::size_t pos = 0; pos < platform::x86::kJumpLength;) {
    const auto insn = platform::x86::Decode(target.data() + pos, target.size() - pos, mode);
    if (insn.length == 0) break;
    const bool relocated = insn.ripOperand != 0 || insn.flow == platform::x86::Flow::Jump ||
                           insn.flow == platform::x86::Flow::Conditional || insn.flow == platform::x86::Flow::Call;
    if (relocated) {
      const std::uint64_t destination =
          targetAddress + pos + insn.length + static_cast<std::uint64_t>(insn.displacement);
      const auto distance = static_cast<std::int64_t>(destination - trampolineAddress);
      reach.inside &= distance > INT32_MIN + kSlack && distance < INT32_MAX - kSlack;
      reach.outside |= distance < INT32_MIN - kSlack || distance > INT32_MAX + kSlack;
    }
    pos += insn.length;
  }
  return reach;
}

// A random relative branch: jmp, jcc or call, rel8 or rel32, sometimes with a
// branch hint.
Bytes RandomBranch(ByteSource& source) {
  Bytes branch;
  if (source.Below(4) == 0) branch.push_back(source.Below(2) ? 0x3E : 0x2E);
  const std::uint8_t condition = static_cast<std::uint8_t>(source.Below(16));
  const bool near = source.Below(2) == 0;
  switch (source.Below(5)) {
    case 0:
      branch.push_back(0xEB);
      break;
    case 1:
      branch.push_back(static_cast<std::uint8_t>(0x70 | condition));
      break;
    case 2:
      branch.insert(branch.end(), {0x0F, static_cast<std::uint8_t>(0x80 | condition)});
      break;
    case 3:
      branch.push_back(0xE9);
      break;
    default:
      branch.push_back(0xE8);
      break;
  }
  const bool rel8 = branch.back() == 0xEB || (branch.back() & 0xF0) == 0x70;
  if (rel8) {
    branch.push_back(source.Byte());
  } else {
    const std::uint32_t rel = near ? source.Below(512) - 256 : static_cast<std::uint32_t>(source.Below(1u << 31)) * 2;
    for (int i = 0; i < 4; ++i) branch.push_back(static_cast<std::uint8_t>(rel >> (8 * i)));
  }
  return branch;
}

// A random instruction with a RIP-relative operand, as 64-bit prologues have
// them: loads, stores, lea, test and cmp with immediates, an indirect call, SSE.
Bytes RandomRipRelative(ByteSource& source) {
  static const Bytes kForms[] = {
      {0x48, 0x8B, 0x05}, {0x8B, 0x0D},       {0xF6, 0x05},       {0x48, 0x8D, 0x15},
      {0xFF, 0x15},       {0x48, 0x83, 0x3D}, {0xC7, 0x05},       {0x66, 0x0F, 0x6F, 0x05},
      {0x4C, 0x89, 0x05}, {0x80, 0x3D},       {0x48, 0x63, 0x05}, {0x0F, 0xB6, 0x05},
  };
  const std::size_t form = source.Below(sizeof kForms / sizeof kForms[0]);
  Bytes bytes = kForms[form];
  const std::uint32_t disp = source.Below(2) ? source.Below(512) - 256 : static_cast<std::uint32_t>(source.Below(1u << 31)) * 2;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(disp >> (8 * i)));
  const std::size_t immediates[] = {0, 0, 1, 0, 0, 1, 4, 0, 0, 1, 0, 0};
  for (std::size_t i = 0; i < immediates[form]; ++i) bytes.push_back(source.Byte());
  return bytes;
}

// A real prologue with a random branch (or in 64-bit code, as often, a
// RIP-relative instruction) spliced in after some of its first instructions.
Bytes Spliced(const Bytes& prologue, ByteSource& source, Mode mode) {
  std::size_t cut = 0;
  for (std::uint32_t keep = source.Below(3); keep > 0 && cut < prologue.size(); --keep) {
    const auto insn = platform::x86::Decode(prologue.data() + cut, prologue.size() - cut, mode);
    if (insn.length == 0) break;
    cut += insn.length;
  }
  Bytes spliced(prologue.begin(), prologue.begin() + static_cast<long>(cut));
  const Bytes inserted = mode == Mode::X64 && source.Below(2) ? RandomRipRelative(source) : RandomBranch(source);
  spliced.insert(spliced.end(), inserted.begin(), inserted.end());
  spliced.insert(spliced.end(), prologue.begin() + static_cast<long>(cut), prologue.end());
  return spliced;
}

// 32-bit code: sometimes near the top of the address space, so that targets
// wrap. 64-bit code: anywhere in the lower half of the 48-bit space.
std::uint64_t RandomAddress(ByteSource& source, Mode mode) {
  if (mode == Mode::X64) return (std::uint64_t{source.Below(1u << 15)} << 32 | source.Below(1u << 31) * 2u) + 0x10000;
  return source.Below(8) == 0 ? 0xFFFFFFF0u - source.Below(64) : static_cast<std::uint32_t>(source.Below(1u << 31)) * 2;
}

// Where the trampoline goes: anywhere in 32-bit code; in 64-bit code near the
// target as the pool places it, sometimes at the edge of its reach, or beyond.
std::uint64_t TrampolineAddress(ByteSource& source, Mode mode, std::uint64_t target) {
  if (mode == Mode::X86) return RandomAddress(source, mode);
  switch (source.Below(8)) {
    case 0:
      return target + 0x7FFF0000 - source.Below(1u << 16);
    case 1:
      return target - 0x7FFF0000 + source.Below(1u << 16);
    case 2:
      return RandomAddress(source, mode);
    default:
      return target - 0x10000 * (1 + source.Below(64));
  }
}

class TrampolineAgainstCapstone : public ::testing::TestWithParam<Mode> {};

TEST_P(TrampolineAgainstCapstone, RelocatedInstructionsReachTheirTargets) {
  const Mode mode = GetParam();
  CapstoneOracle capstone(mode);
  std::vector<Bytes> prologues = KnownPrologues(mode);
  for (const auto& function : WineExports(mode)) prologues.push_back(function.code);

  ByteSource source(mode == Mode::X64 ? 13 : 3);
  std::size_t built = 0, spliced = 0, refused = 0, outOfReach = 0;
  auto check = [&](const Bytes& target, std::uint64_t targetAddress) {
    const std::uint64_t trampolineAddress = TrampolineAddress(source, mode, targetAddress);
    const Trampoline t = BuildTrampoline(target.data(), target.size(), targetAddress, trampolineAddress, mode);
    const Reach reach = ReachOf(mode, target, targetAddress, trampolineAddress);
    if (t.refusal == Refusal::OutOfReach) {
      ++outOfReach;
      ASSERT_FALSE(mode == Mode::X86 || reach.inside) << Hex(target) << " refused, but in reach";
    }
    if (t.refusal != Refusal::None) {
      ++refused;
      return;
    }
    ++built;
    ASSERT_FALSE(mode == Mode::X64 && reach.outside) << Hex(target) << " built, but out of reach";
    const std::string fault = Fault(capstone, mode, target, targetAddress, trampolineAddress, t);
    ASSERT_TRUE(fault.empty()) << fault << ": " << Hex(target) << " at " << targetAddress << " to "
                               << trampolineAddress;
  };
  for (const auto& prologue : prologues) check(prologue, RandomAddress(source, mode));
  const std::size_t rounds = 20 * prologues.size() > 200000 ? 200000 : 20 * prologues.size();
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t before = built;
    check(Spliced(prologues[source.Below(prologues.size())], source, mode), RandomAddress(source, mode));
    spliced += built - before;
    check(BiasedString(source, mode), RandomAddress(source, mode));
  }
  std::printf("%zu trampolines built and read back (%zu from a spliced prologue), %zu refused (%zu out of reach)\n",
              built, spliced, refused, outOfReach);
  EXPECT_GT(spliced, rounds / 4) << "the spliced instructions did reach the rewriting";
  if (mode == Mode::X64) EXPECT_GT(outOfReach, rounds / 100) << "the reach checks were reached";
}

INSTANTIATE_TEST_SUITE_P(Modes, TrampolineAgainstCapstone, ::testing::Values(Mode::X86, Mode::X64),
                         [](const auto& info) { return std::string(info.param == Mode::X64 ? "x64" : "x86"); });

}  // namespace
