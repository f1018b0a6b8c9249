#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_text.h"
#include "platform/x86/trampoline.h"

namespace {

using platform::x86::AbsoluteJumpBytes;
using platform::x86::BuildTrampoline;
using platform::x86::JumpBytes;
using platform::x86::Mode;
using platform::x86::Refusal;

constexpr std::uint32_t kTarget = 0x10001000;
constexpr std::uint32_t kTrampoline = 0x20002000;

using Bytes = std::vector<std::uint8_t>;

Bytes Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// rel32 of an instruction whose rel32 ends at `end` and that reaches `to`.
Bytes Rel(std::uint64_t end, std::uint64_t to) { return Le32(static_cast<std::uint32_t>(to - end)); }

Bytes CodeOf(const platform::x86::Trampoline& t) { return Bytes(t.code.begin(), t.code.begin() + t.length); }

TEST(JumpBytes, ReachesForwardBackwardAndAcrossTheAddressSpaceEnd) {
  auto jump = [](std::uint32_t from, std::uint32_t to) {
    const auto bytes = JumpBytes(from, to);
    return Hex(Bytes(bytes.begin(), bytes.end()));
  };
  EXPECT_EQ(jump(0x1000, 0x1005), "e9 00 00 00 00 ");
  EXPECT_EQ(jump(0x1000, 0x1000), "e9 fb ff ff ff ");
  EXPECT_EQ(jump(0xFFFFFFF0, 0x10), "e9 1b 00 00 00 ");
}

TEST(Trampoline, MovesWholePrologueInstructionsAndJumpsBack) {
  const struct {
    const char* name;
    Bytes target;
    std::size_t moved;
  } cases[] = {
      {"Wine send/recv", {0x55, 0xB9, 0x01, 0x00, 0x00, 0x00, 0x89, 0xE5, 0x83, 0xE4, 0xF0}, 6},
      {"Wine connect/closesocket/WSAConnect", {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55}, 7},
      {"Wine WSASend/WSARecv", {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20}, 6},
      {"Windows", {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, 5},
      {"import thunk", {0xFF, 0x25, 0x78, 0x56, 0x34, 0x12, 0xCC}, 6},
      {"long first instruction", {0x81, 0xEC, 0x00, 0x10, 0x00, 0x00, 0xC3}, 6},
  };
  for (const auto& c : cases) {
    const auto t = BuildTrampoline(c.target.data(), c.target.size(), kTarget, kTrampoline);
    ASSERT_EQ(t.refusal, Refusal::None) << c.name;
    EXPECT_EQ(t.moved, c.moved) << c.name;
    const Bytes expected = Cat({Bytes(c.target.begin(), c.target.begin() + c.moved),
                                {0xE9},
                                Rel(kTrampoline + c.moved + 5, kTarget + c.moved)});
    EXPECT_EQ(Hex(CodeOf(t)), Hex(expected)) << c.name;
  }
}

TEST(Trampoline, RelocatesRelativeBranchesToTheirOriginalDestinations) {
  const std::uint32_t far = 0x30000000;
  const struct {
    const char* name;
    Bytes target;
    Bytes code;
  } cases[] = {
      {"call rel32", Cat({{0xE8}, Rel(kTarget + 5, far), {0x90}}),
       Cat({{0xE8}, Rel(kTrampoline + 5, far), {0xE9}, Rel(kTrampoline + 10, kTarget + 5)})},
      {"jmp rel32 ends the move", Cat({{0xE9}, Rel(kTarget + 5, far)}),
       Cat({{0xE9}, Rel(kTrampoline + 5, far), {0xE9}, Rel(kTrampoline + 10, kTarget + 5)})},
      {"jz rel8 becomes jz rel32",
       {0x85, 0xC9, 0x74, 0x06, 0x8D, 0x41, 0x01, 0xC3},
       Cat({{0x85, 0xC9, 0x0F, 0x84},
            Rel(kTrampoline + 8, kTarget + 10),
            {0x8D, 0x41, 0x01, 0xE9},
            Rel(kTrampoline + 16, kTarget + 7)})},
      {"jl rel32 with a branch hint", Cat({{0x3E, 0x0F, 0x8C}, Rel(kTarget + 7, far)}),
       Cat({{0x0F, 0x8C}, Rel(kTrampoline + 6, far), {0xE9}, Rel(kTrampoline + 11, kTarget + 7)})},
      {"jmp rel8 past the patch",
       {0x55, 0x31, 0xC0, 0xEB, 0x10},
       Cat({{0x55, 0x31, 0xC0, 0xE9},
            Rel(kTrampoline + 8, kTarget + 0x15),
            {0xE9},
            Rel(kTrampoline + 13, kTarget + 5)})},
      {"branch to the first byte after the patch",
       {0x74, 0x03, 0x90, 0x90, 0x90, 0xC3},
       Cat({{0x0F, 0x84},
            Rel(kTrampoline + 6, kTarget + 5),
            {0x90, 0x90, 0x90, 0xE9},
            Rel(kTrampoline + 14, kTarget + 5)})},
  };
  for (const auto& c : cases) {
    const auto t = BuildTrampoline(c.target.data(), c.target.size(), kTarget, kTrampoline);
    ASSERT_EQ(t.refusal, Refusal::None) << c.name;
    EXPECT_EQ(Hex(CodeOf(t)), Hex(c.code)) << c.name;
  }
}

// "target>trampoline" for each boundary, as a thread moved between them needs.
std::string BoundariesOf(const platform::x86::Trampoline& t) {
  std::string text;
  for (std::size_t i = 0; i < t.boundaryCount; ++i) {
    text += std::to_string(t.boundaries[i].target) + ">" + std::to_string(t.boundaries[i].trampoline) + " ";
  }
  return text;
}

TEST(Trampoline, MapsEveryMovedInstructionAndTheEndToTheirPlacesInTheCode) {
  const struct {
    const char* name;
    Bytes target;
    const char* boundaries;
  } cases[] = {
      {"Wine send/recv", {0x55, 0xB9, 0x01, 0x00, 0x00, 0x00, 0x89, 0xE5}, "0>0 1>1 6>6 "},
      {"Wine connect", {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC}, "0>0 4>4 7>7 "},
      {"Wine WSARecv", {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20}, "0>0 1>1 3>3 6>6 "},
      {"jz rel8 grows to rel32", {0x85, 0xC9, 0x74, 0x06, 0x8D, 0x41, 0x01, 0xC3}, "0>0 2>2 4>8 7>11 "},
      {"a dropped branch hint shrinks", Cat({{0x3E, 0x0F, 0x8C}, Le32(0x100)}), "0>0 7>6 "},
      {"call rel32", Cat({{0xE8}, Le32(0x100), {0x90}}), "0>0 5>5 "},
  };
  for (const auto& c : cases) {
    const auto t = BuildTrampoline(c.target.data(), c.target.size(), kTarget, kTrampoline);
    ASSERT_EQ(t.refusal, Refusal::None) << c.name;
    EXPECT_EQ(BoundariesOf(t), c.boundaries) << c.name;
    // The last boundary is the jump back: the first byte not moved.
    EXPECT_EQ(t.boundaries[t.boundaryCount - 1].target, t.moved) << c.name;
    EXPECT_EQ(t.boundaries[t.boundaryCount - 1].trampoline + 5u, t.length) << c.name;
  }
}

TEST(Trampoline, RelocatesAcrossTheAddressSpaceEnd) {
  const Bytes target = Cat({{0xE8}, Le32(0x20), {0x90}});  // call to 0xFFFFFFF0 + 5 + 0x20
  const auto t = BuildTrampoline(target.data(), target.size(), 0xFFFFFFF0, 0x100);
  ASSERT_EQ(t.refusal, Refusal::None);
  EXPECT_EQ(Hex(CodeOf(t)), Hex(Cat({{0xE8}, Rel(0x105, 0x15), {0xE9}, Rel(0x10A, 0xFFFFFFF5)})));
}

TEST(Trampoline, RefusesWhatItCannotMoveSafely) {
  const struct {
    const char* name;
    Bytes target;
    Refusal why;
  } cases[] = {
      {"ret", {0xC3, 0xCC, 0xCC, 0xCC, 0xCC}, Refusal::TooShort},
      {"xor eax,eax; ret", {0x31, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC}, Refusal::TooShort},
      {"ret 8 before five bytes", {0x90, 0xC2, 0x08, 0x00, 0xCC}, Refusal::TooShort},
      {"jmp rel8 before five bytes", {0x31, 0xC0, 0xEB, 0x03, 0xCC, 0xCC, 0xCC}, Refusal::TooShort},
      {"jmp eax before five bytes", {0xFF, 0xE0, 0xCC, 0xCC, 0xCC}, Refusal::TooShort},
      {"int3 padding", {0x90, 0xCC, 0xCC, 0xCC, 0xCC}, Refusal::TooShort},
      {"jz back into the patch", {0x31, 0xC0, 0x40, 0x74, 0xFD, 0xC3}, Refusal::BranchIntoPatch},
      {"jz forward into the patch", {0x74, 0x01, 0x90, 0x89, 0xC8, 0xC3}, Refusal::BranchIntoPatch},
      {"jmp rel8 to the function's start", {0x90, 0x90, 0x90, 0xEB, 0xFB}, Refusal::BranchIntoPatch},
      {"jnz rel32 to its own start", {0x0F, 0x85, 0xFA, 0xFF, 0xFF, 0xFF}, Refusal::BranchIntoPatch},
      {"call into the patch", {0x90, 0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, Refusal::BranchIntoPatch},
      {"call $+5 reads its own address", {0xE8, 0x00, 0x00, 0x00, 0x00, 0x58}, Refusal::Unmovable},
      {"loop", {0x90, 0xE2, 0x10, 0x90, 0x90, 0x90}, Refusal::Unmovable},
      {"jecxz", {0xE3, 0x10, 0x90, 0x90, 0x90, 0x90}, Refusal::Unmovable},
      {"jmp rel16", {0x66, 0xE9, 0x10, 0x00, 0x90, 0x90}, Refusal::Unmovable},
      {"jmp rel8 with a 16-bit operand", {0x66, 0xEB, 0x10, 0x90, 0x90, 0x90}, Refusal::Unmovable},
      {"jz rel8 with a 16-bit operand", {0x31, 0xC0, 0x66, 0x74, 0x10, 0x90}, Refusal::Unmovable},
      {"ud2", {0x55, 0x0F, 0x0B, 0x90, 0x90, 0x90}, Refusal::UnknownInstruction},
      {"far jmp", {0xEA, 0, 0, 0, 0, 0x08, 0x00}, Refusal::UnknownInstruction},
      {"bytes end inside the patch", {0x55, 0x89, 0xE5}, Refusal::UnknownInstruction},
      {"nothing readable", {}, Refusal::UnknownInstruction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildTrampoline(c.target.data(), c.target.size(), kTarget, kTrampoline).refusal, c.why) << c.name;
  }
}

// 64-bit code ------------------------------------------------------------

// Above 4 GiB, as Wine's DLLs are; the trampoline below it, as the pool
// places it when it can.
constexpr std::uint64_t kTarget64 = 0x7FFB40001000;
constexpr std::uint64_t kTrampoline64 = kTarget64 - 0x30000;

Bytes Back(std::uint64_t to) {
  const auto jump = AbsoluteJumpBytes(to);
  return Bytes(jump.begin(), jump.end());
}

TEST(AbsoluteJumpBytes, ReadTheDestinationFromRightAfterThemselves) {
  EXPECT_EQ(Hex(Back(0x7FFB40001005)), "ff 25 00 00 00 00 05 10 00 40 fb 7f 00 00 ");
}

TEST(Trampoline64, MovesWholeInstructionsAndJumpsBackToAnyAddress) {
  const struct {
    const char* name;
    Bytes target;
    std::size_t moved;
  } cases[] = {
      {"Wine: sub rsp, 40", {0x48, 0x83, 0xEC, 0x28, 0x48, 0x89, 0xCB, 0xC3}, 7},
      {"Windows: mov [rsp+8], rbx", {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0xC3}, 5},
      {"pushes of r15 to r13", {0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0xC3}, 6},
      {"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 0xC3}, 10},
  };
  for (const auto& c : cases) {
    const auto t = BuildTrampoline(c.target.data(), c.target.size(), kTarget64, kTrampoline64, Mode::X64);
    ASSERT_EQ(t.refusal, Refusal::None) << c.name;
    EXPECT_EQ(t.moved, c.moved) << c.name;
    EXPECT_EQ(Hex(CodeOf(t)), Hex(Cat({Bytes(c.target.begin(), c.target.begin() + c.moved), Back(kTarget64 + c.moved)})))
        << c.name;
  }
}

TEST(Trampoline64, RelocatesRipRelativeOperandsAndBranchesToTheirOriginalDestinations) {
  const std::uint64_t data = kTarget64 + 0x12340, code = kTarget64 - 0x100000;
  const std::uint64_t t = kTrampoline64;
  const struct {
    const char* name;
    Bytes target;
    Bytes code;
  } cases[] = {
      {"mov rax, [rip+x]", Cat({{0x48, 0x8B, 0x05}, Rel(kTarget64 + 7, data), {0xC3}}),
       Cat({{0x48, 0x8B, 0x05}, Rel(t + 7, data), Back(kTarget64 + 7)})},
      {"Wine closesocket: test byte ptr [rip+x], 1: the displacement counts from after the immediate",
       Cat({{0xF6, 0x05}, Rel(kTarget64 + 7, data), {0x01, 0x75, 0x10}}),
       Cat({{0xF6, 0x05}, Rel(t + 7, data), {0x01}, Back(kTarget64 + 7)})},
      {"push rbx; lea rcx, [rip+x]", Cat({{0x53, 0x48, 0x8D, 0x0D}, Rel(kTarget64 + 8, data)}),
       Cat({{0x53, 0x48, 0x8D, 0x0D}, Rel(t + 8, data), Back(kTarget64 + 8)})},
      {"jmp [rip+x] ends the move", Cat({{0xFF, 0x25}, Rel(kTarget64 + 6, data)}),
       Cat({{0xFF, 0x25}, Rel(t + 6, data), Back(kTarget64 + 6)})},
      {"call rel32", Cat({{0xE8}, Rel(kTarget64 + 5, code), {0x90}}),
       Cat({{0xE8}, Rel(t + 5, code), Back(kTarget64 + 5)})},
      {"jmp rel32 ends the move", Cat({{0xE9}, Rel(kTarget64 + 5, code)}),
       Cat({{0xE9}, Rel(t + 5, code), Back(kTarget64 + 5)})},
      {"jmp rel8 past the patch becomes jmp rel32", {0x55, 0x31, 0xC0, 0xEB, 0x10},
       Cat({{0x55, 0x31, 0xC0, 0xE9}, Rel(t + 8, kTarget64 + 0x15), Back(kTarget64 + 5)})},
      {"jz rel8 becomes jz rel32", {0x85, 0xC9, 0x74, 0x06, 0x8D, 0x41, 0x01, 0xC3},
       Cat({{0x85, 0xC9, 0x0F, 0x84}, Rel(t + 8, kTarget64 + 10), {0x8D, 0x41, 0x01}, Back(kTarget64 + 7)})},
      {"jnz rel32", Cat({{0x0F, 0x85}, Rel(kTarget64 + 6, code)}),
       Cat({{0x0F, 0x85}, Rel(t + 6, code), Back(kTarget64 + 6)})},
  };
  for (const auto& c : cases) {
    const auto built = BuildTrampoline(c.target.data(), c.target.size(), kTarget64, t, Mode::X64);
    ASSERT_EQ(built.refusal, Refusal::None) << c.name;
    EXPECT_EQ(Hex(CodeOf(built)), Hex(c.code)) << c.name;
  }
}

TEST(Trampoline64, MapsEveryMovedInstructionAndTheEndToTheirPlacesInTheCode) {
  const struct {
    const char* name;
    Bytes target;
    const char* boundaries;
  } cases[] = {
      {"push rbx; sub rsp, 32", {0x53, 0x48, 0x83, 0xEC, 0x20}, "0>0 1>1 5>5 "},
      {"push rbx; lea rcx, [rip+x]", {0x53, 0x48, 0x8D, 0x0D, 0x10, 0x00, 0x00, 0x00}, "0>0 1>1 8>8 "},
      {"jz rel8 grows to rel32", {0x85, 0xC9, 0x74, 0x06, 0x8D, 0x41, 0x01, 0xC3}, "0>0 2>2 4>8 7>11 "},
  };
  for (const auto& c : cases) {
    const auto t = BuildTrampoline(c.target.data(), c.target.size(), kTarget64, kTrampoline64, Mode::X64);
    ASSERT_EQ(t.refusal, Refusal::None) << c.name;
    EXPECT_EQ(BoundariesOf(t), c.boundaries) << c.name;
    EXPECT_EQ(t.boundaries[t.boundaryCount - 1].trampoline + platform::x86::kAbsoluteJumpLength, t.length) << c.name;
  }
}

TEST(Trampoline64, RefusesWhatItCannotMoveOrReach) {
  // 2 GiB ahead of the target is out of reach of a trampoline below it; just
  // short of 2 GiB behind the target, out of reach of one above it.
  const std::uint64_t ahead = kTarget64 + 0x7FFFFF00, behind = kTarget64 - 0x7FFFFF00;
  const std::uint64_t above = kTarget64 + 0x30000;
  const struct {
    const char* name;
    Bytes target;
    std::uint64_t trampoline;
    Refusal why;
  } cases[] = {
      {"RIP-relative operand out of reach", Cat({{0x48, 0x8B, 0x05}, Rel(kTarget64 + 7, ahead)}), kTrampoline64,
       Refusal::OutOfReach},
      {"test byte ptr [rip+x] out of reach", Cat({{0xF6, 0x05}, Rel(kTarget64 + 7, behind), {0x01}}), above,
       Refusal::OutOfReach},
      {"call rel32 out of reach", Cat({{0xE8}, Rel(kTarget64 + 5, ahead)}), kTrampoline64, Refusal::OutOfReach},
      {"jmp rel32 out of reach", Cat({{0xE9}, Rel(kTarget64 + 5, behind)}), above, Refusal::OutOfReach},
      {"jz rel8 with a trampoline out of reach", {0x31, 0xC0, 0x74, 0x10, 0x90, 0x90}, kTarget64 + 0x90000000,
       Refusal::OutOfReach},
      {"RIP-relative read of the overwritten bytes", {0x8B, 0x05, 0xFA, 0xFF, 0xFF, 0xFF}, kTrampoline64,
       Refusal::BranchIntoPatch},
      {"jz back into the patch", {0x31, 0xC0, 0xFF, 0xC0, 0x74, 0xFC, 0xC3}, kTrampoline64, Refusal::BranchIntoPatch},
      {"call $+5 reads its own address", {0xE8, 0x00, 0x00, 0x00, 0x00, 0x58}, kTrampoline64, Refusal::Unmovable},
      {"jrcxz", {0xE3, 0x10, 0x90, 0x90, 0x90, 0x90}, kTrampoline64, Refusal::Unmovable},
      {"ret", {0xC3, 0xCC, 0xCC, 0xCC, 0xCC}, kTrampoline64, Refusal::TooShort},
      {"VEX", {0xC5, 0xF8, 0x77, 0x90, 0x90}, kTrampoline64, Refusal::UnknownInstruction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildTrampoline(c.target.data(), c.target.size(), kTarget64, c.trampoline, Mode::X64).refusal, c.why)
        << c.name;
  }
}

}  // namespace

namespace {

// Any bytes at all: a refusal, or whole instructions covering the jump and a
// jump back to the first byte not moved, within the trampoline's room.
TEST(Trampoline, KeepsItsBoundsOnArbitraryBytes) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  int built = 0;
  for (int round = 0; round < 200000; ++round) {
    Bytes target(1 + next() % 24);
    for (auto& b : target) b = next();
    const auto t = BuildTrampoline(target.data(), target.size(), kTarget, kTrampoline);
    if (t.refusal != Refusal::None) continue;
    ++built;
    ASSERT_GE(t.moved, platform::x86::kJumpLength) << Hex(target);
    ASSERT_LE(t.moved, target.size()) << Hex(target);
    ASSERT_LE(t.length, t.code.size()) << Hex(target);
    const Bytes back = Cat({{0xE9}, Rel(kTrampoline + static_cast<std::uint32_t>(t.length), kTarget + t.moved)});
    ASSERT_EQ(Hex(Bytes(t.code.begin() + t.length - 5, t.code.begin() + t.length)), Hex(back)) << Hex(target);
  }
  EXPECT_GT(built, 10000);  // the random bytes did reach the rewriting
}

TEST(Trampoline64, KeepsItsBoundsOnArbitraryBytes) {
  std::uint32_t state = 54321;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  constexpr std::size_t kBack = platform::x86::kAbsoluteJumpLength;
  int built = 0;
  for (int round = 0; round < 200000; ++round) {
    Bytes target(1 + next() % 24);
    for (auto& b : target) b = next();
    const auto t = BuildTrampoline(target.data(), target.size(), kTarget64, kTrampoline64, Mode::X64);
    if (t.refusal != Refusal::None) continue;
    ++built;
    ASSERT_GE(t.moved, platform::x86::kJumpLength) << Hex(target);
    ASSERT_LE(t.moved, target.size()) << Hex(target);
    ASSERT_LE(t.length, t.code.size()) << Hex(target);
    ASSERT_EQ(Hex(Bytes(t.code.begin() + t.length - kBack, t.code.begin() + t.length)), Hex(Back(kTarget64 + t.moved)))
        << Hex(target);
  }
  EXPECT_GT(built, 10000);
}

}  // namespace
