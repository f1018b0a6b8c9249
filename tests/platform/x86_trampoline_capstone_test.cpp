// Every trampoline built is read back by Capstone next to the original: each
// moved instruction is the same bytes, or the same branch reaching the same
// address, and the trampoline ends with a jump to the first byte not moved.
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
using platform::x86::Refusal;
using platform::x86::Trampoline;
using Bytes = std::vector<std::uint8_t>;

struct Reading {
  std::size_t size = 0;
  unsigned id = 0;
  bool relative = false;
  std::uint32_t target = 0;
};

// Capstone's reading, with a branch target worked out from the displacement
// bytes Capstone locates (its own target is wrong under a 67 prefix).
bool Read(CapstoneOracle& capstone, const std::uint8_t* code, std::size_t size, std::uint32_t address, Reading& out) {
  const cs_insn* insn = capstone.Decode(code, size, address);
  if (!insn) return false;
  out.size = insn->size;
  out.id = insn->id;
  out.relative = CapstoneOracle::IsRelativeBranch(*insn);
  if (out.relative) {
    const auto& encoding = insn->detail->x86.encoding;
    std::uint32_t raw = 0;
    for (int i = encoding.imm_size - 1; i >= 0; --i) raw = raw << 8 | code[encoding.imm_offset + i];
    const std::int32_t displacement = encoding.imm_size == 1   ? static_cast<std::int8_t>(raw)
                                      : encoding.imm_size == 2 ? static_cast<std::int16_t>(raw)
                                                               : static_cast<std::int32_t>(raw);
    out.target = address + insn->size + static_cast<std::uint32_t>(displacement);
  }
  return true;
}

// What is wrong with `t`, built from `target`; empty when nothing is. The
// moved instructions are walked with the decoder's lengths (the differential
// test holds them to Capstone's); branches are read by Capstone on both sides.
std::string Fault(CapstoneOracle& capstone, const Bytes& target, std::uint32_t targetAddress,
                  std::uint32_t trampolineAddress, const Trampoline& t) {
  std::size_t from = 0, to = 0;
  while (from < t.moved) {
    const auto insn = platform::x86::Decode(target.data() + from, target.size() - from);
    if (insn.length == 0) return "the decoder refuses a moved instruction at " + std::to_string(from);
    Reading original, moved;
    const bool branch = Read(capstone, target.data() + from, target.size() - from, targetAddress + from, original) &&
                        original.relative;
    if (branch) {
      if (!Read(capstone, t.code.data() + to, t.length - to, trampolineAddress + to, moved) || !moved.relative ||
          moved.id != original.id || moved.target != original.target) {
        return "the branch at " + std::to_string(from) + " no longer reaches its target";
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
  if (!Read(capstone, t.code.data() + to, t.length - to, trampolineAddress + to, back) || back.id != X86_INS_JMP ||
      !back.relative || back.target != targetAddress + t.moved || to + back.size != t.length) {
    return "no jump back to the first byte not moved";
  }
  return {};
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

// A real prologue with a random branch spliced in after some of its first
// instructions.
Bytes Spliced(const Bytes& prologue, ByteSource& source) {
  std::size_t cut = 0;
  for (std::uint32_t keep = source.Below(3); keep > 0 && cut < prologue.size(); --keep) {
    const auto insn = platform::x86::Decode(prologue.data() + cut, prologue.size() - cut);
    if (insn.length == 0) break;
    cut += insn.length;
  }
  Bytes spliced(prologue.begin(), prologue.begin() + static_cast<long>(cut));
  const Bytes branch = RandomBranch(source);
  spliced.insert(spliced.end(), branch.begin(), branch.end());
  spliced.insert(spliced.end(), prologue.begin() + static_cast<long>(cut), prologue.end());
  return spliced;
}

// Sometimes near the top of the address space, so that targets wrap.
std::uint32_t RandomAddress(ByteSource& source) {
  return source.Below(8) == 0 ? 0xFFFFFFF0u - source.Below(64) : static_cast<std::uint32_t>(source.Below(1u << 31)) * 2;
}

TEST(TrampolineAgainstCapstone, RelocatedBranchesReachTheirTargets) {
  CapstoneOracle capstone;
  std::vector<Bytes> prologues = KnownPrologues();
  for (const auto& function : WineExports()) prologues.push_back(function.code);

  ByteSource source(3);
  std::size_t built = 0, branches = 0, refused = 0;
  auto check = [&](const Bytes& target, std::uint32_t targetAddress) {
    const std::uint32_t trampolineAddress = RandomAddress(source);
    const Trampoline t = BuildTrampoline(target.data(), target.size(), targetAddress, trampolineAddress);
    if (t.refusal != Refusal::None) {
      ++refused;
      return;
    }
    ++built;
    const std::string fault = Fault(capstone, target, targetAddress, trampolineAddress, t);
    ASSERT_TRUE(fault.empty()) << fault << ": " << Hex(target) << " at " << targetAddress << " to "
                               << trampolineAddress;
  };
  for (const auto& prologue : prologues) check(prologue, RandomAddress(source));
  const std::size_t rounds = 20 * prologues.size() > 200000 ? 200000 : 20 * prologues.size();
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t before = built;
    check(Spliced(prologues[source.Below(prologues.size())], source), RandomAddress(source));
    branches += built - before;
    check(BiasedString(source), RandomAddress(source));
  }
  std::printf("%zu trampolines built and read back (%zu from a spliced prologue), %zu refused\n", built, branches,
              refused);
  EXPECT_GT(branches, rounds / 4) << "the spliced branches did reach the rewriting";
}

}  // namespace
