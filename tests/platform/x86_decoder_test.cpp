#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_text.h"
#include "platform/x86/decoder.h"

namespace {

using platform::x86::Decode;
using platform::x86::Flow;
using platform::x86::Mode;

struct Case {
  std::vector<std::uint8_t> bytes;  // one instruction, then one filler byte
  std::size_t length;
  Flow flow;
};

template <std::size_t n>
void ExpectLengthsAndFlows(const Case (&cases)[n], Mode mode) {
  for (const auto& c : cases) {
    const auto insn = Decode(c.bytes.data(), c.bytes.size(), mode);
    EXPECT_EQ(insn.length, c.length) << Hex(c.bytes);
    EXPECT_EQ(insn.flow, c.flow) << Hex(c.bytes);
  }
}

TEST(Decoder, KnowsTheLengthAndFlowOfPrologueInstructions) {
  const Case cases[] = {
      // Wine's ws2_32 prologues
      {{0x55, 0x90}, 1, Flow::Next},                          // push ebp
      {{0xB9, 0x01, 0x00, 0x00, 0x00, 0x90}, 5, Flow::Next},  // mov ecx, 1
      {{0x89, 0xE5, 0x90}, 2, Flow::Next},                    // mov ebp, esp
      {{0x83, 0xE4, 0xF0, 0x90}, 3, Flow::Next},              // and esp, -16
      {{0x8D, 0x4C, 0x24, 0x04, 0x90}, 4, Flow::Next},        // lea ecx, [esp+4]
      {{0xFF, 0x71, 0xFC, 0x90}, 3, Flow::Next},              // push [ecx-4]
      {{0x83, 0xEC, 0x20, 0x90}, 3, Flow::Next},              // sub esp, 32
      // Windows' hot-patchable prologue
      {{0x8B, 0xFF, 0x90}, 2, Flow::Next},  // mov edi, edi
      {{0x8B, 0xEC, 0x90}, 2, Flow::Next},  // mov ebp, esp
      // ModRM, SIB and displacement forms
      {{0x8B, 0x45, 0x08, 0x90}, 3, Flow::Next},                                // mov eax, [ebp+8]
      {{0x8B, 0x85, 0x00, 0x01, 0x00, 0x00, 0x90}, 6, Flow::Next},              // mov eax, [ebp+256]
      {{0x8B, 0x05, 0x78, 0x56, 0x34, 0x12, 0x90}, 6, Flow::Next},              // mov eax, [abs32]
      {{0x8B, 0x04, 0x24, 0x90}, 3, Flow::Next},                                // mov eax, [esp]
      {{0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12, 0x90}, 7, Flow::Next},        // mov eax, [abs32] via SIB
      {{0x8B, 0x44, 0x8E, 0x10, 0x90}, 4, Flow::Next},                          // mov eax, [esi+ecx*4+16]
      {{0x81, 0xEC, 0x00, 0x10, 0x00, 0x00, 0x90}, 6, Flow::Next},              // sub esp, 4096
      {{0xC7, 0x44, 0x24, 0x04, 0x01, 0x00, 0x00, 0x00, 0x90}, 8, Flow::Next},  // mov dword [esp+4], 1
      {{0x66, 0xC7, 0x45, 0xFE, 0x01, 0x00, 0x90}, 6, Flow::Next},              // mov word [ebp-2], 1
      {{0x66, 0xB8, 0x01, 0x00, 0x90}, 4, Flow::Next},                          // mov ax, 1
      {{0x67, 0x8B, 0x46, 0x02, 0x90}, 4, Flow::Next},                          // mov eax, [bp+2]
      {{0x67, 0x8B, 0x06, 0x34, 0x12, 0x90}, 5, Flow::Next},                    // mov eax, [abs16]
      {{0x64, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Next},              // mov eax, fs:[0]
      {{0xF7, 0xC1, 0x01, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Next},              // test ecx, 1
      {{0xF7, 0xD9, 0x90}, 2, Flow::Next},                                      // neg ecx
      {{0xF6, 0x45, 0x08, 0x01, 0x90}, 4, Flow::Next},                          // test byte [ebp+8], 1
      {{0x68, 0x78, 0x56, 0x34, 0x12, 0x90}, 5, Flow::Next},                    // push imm32
      {{0x6A, 0xFF, 0x90}, 2, Flow::Next},                                      // push -1
      {{0xC8, 0x10, 0x00, 0x00, 0x90}, 4, Flow::Next},                          // enter 16, 0
      {{0xF3, 0xAB, 0x90}, 2, Flow::Next},                                      // rep stosd
      {{0xF0, 0x0F, 0xB1, 0x0A, 0x90}, 4, Flow::Next},                          // lock cmpxchg [edx], ecx
      {{0x0F, 0x1F, 0x44, 0x00, 0x00, 0x90}, 5, Flow::Next},                    // nop dword [eax+eax]
      {{0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90}, 9, Flow::Next},
      {{0x0F, 0xB6, 0x45, 0x08, 0x90}, 4, Flow::Next},              // movzx eax, byte [ebp+8]
      {{0x0F, 0xBA, 0xE0, 0x03, 0x90}, 4, Flow::Next},              // bt eax, 3
      {{0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08, 0x90}, 6, Flow::Next},  // palignr xmm0, xmm1, 8
      {{0x66, 0x0F, 0x38, 0x00, 0xC1, 0x90}, 5, Flow::Next},        // pshufb xmm0, xmm1
      {{0xD9, 0xEE, 0x90}, 2, Flow::Next},                          // fldz
      // mov to and from control and debug registers: a register operand whatever the mod bits say
      {{0x0F, 0x20, 0xC0, 0x90}, 3, Flow::Next},                    // mov eax, cr0
      {{0x0F, 0x20, 0x05, 0x90, 0x90, 0x90, 0x90, 0x90}, 3, Flow::Next},  // mov ebp, cr0 (mod 0, rm 5)
      {{0x0F, 0x22, 0x44, 0x90, 0x90}, 3, Flow::Next},              // mov cr0, esp (mod 1, rm 4)
      {{0x0F, 0x21, 0x84, 0x90, 0x90, 0x90, 0x90, 0x90}, 3, Flow::Next},  // mov esp, dr0 (mod 2, rm 4)
      {{0x0F, 0x23, 0x3C, 0x90, 0x90, 0x90}, 3, Flow::Next},        // mov dr7, esp (mod 0, rm 4)
      // SSE4a immediate forms carry two immediate bytes
      {{0x66, 0x0F, 0x78, 0xC1, 0x01, 0x02, 0x90}, 6, Flow::Next},  // extrq xmm1, 1, 2
      {{0xF2, 0x0F, 0x78, 0xC1, 0x01, 0x02, 0x90}, 6, Flow::Next},  // insertq xmm0, xmm1, 1, 2
      {{0x66, 0x0F, 0x79, 0xC1, 0x90}, 4, Flow::Next},              // extrq xmm0, xmm1
      {{0x0F, 0x78, 0xC1, 0x90}, 3, Flow::Next},                    // vmread ecx, eax
      // defined forms next to refused ones
      {{0xF0, 0x83, 0x00, 0x01, 0x90}, 4, Flow::Next},              // lock add dword [eax], 1
      {{0xF0, 0x0F, 0xC7, 0x0E, 0x90}, 4, Flow::Next},              // lock cmpxchg8b [esi]
      {{0xDD, 0x44, 0x24, 0x04, 0x90}, 4, Flow::Next},              // fld qword [esp+4]
      {{0xDF, 0xE0, 0x90}, 2, Flow::Next},                          // fnstsw ax
      {{0x8E, 0xD8, 0x90}, 2, Flow::Next},                          // mov ds, eax
      {{0xF2, 0x0F, 0x10, 0x44, 0x24, 0x04, 0x90}, 6, Flow::Next},  // movsd xmm0, [esp+4]
      {{0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90}, 10, Flow::Next},  // padding nop
      {{0xF3, 0x0F, 0xB8, 0xC1, 0x90}, 4, Flow::Next},              // popcnt eax, ecx
      {{0x66, 0x0F, 0x38, 0x2A, 0x00, 0x90}, 5, Flow::Next},        // movntdqa xmm0, [eax]
      {{0xFF, 0x15, 0x78, 0x56, 0x34, 0x12, 0x90}, 6, Flow::Next},  // call [abs32]
      // flow ends
      {{0xC3, 0x90}, 1, Flow::End},
      {{0xC2, 0x0C, 0x00, 0x90}, 3, Flow::End},
      {{0xCC, 0x90}, 1, Flow::End},
      {{0xFF, 0x25, 0x78, 0x56, 0x34, 0x12, 0x90}, 6, Flow::End},  // jmp [abs32]: an import thunk
      {{0xFF, 0xE0, 0x90}, 2, Flow::End},                          // jmp eax
      // relative branches
      {{0xEB, 0x10, 0x90}, 2, Flow::Jump},
      {{0xE9, 0x00, 0x01, 0x00, 0x00, 0x90}, 5, Flow::Jump},
      {{0x74, 0xFE, 0x90}, 2, Flow::Conditional},
      {{0x0F, 0x85, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Conditional},
      {{0x3E, 0x74, 0x02, 0x90}, 3, Flow::Conditional},  // with a branch hint
      {{0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}, 5, Flow::Call},
      {{0xE2, 0xFE, 0x90}, 2, Flow::Unmovable},              // loop
      {{0xE3, 0x02, 0x90}, 2, Flow::Unmovable},              // jecxz
      {{0x66, 0xE9, 0x10, 0x00, 0x90}, 4, Flow::Unmovable},  // jmp rel16
      {{0x66, 0xE8, 0x10, 0x00, 0x90}, 4, Flow::Unmovable},  // call rel16
      // a 16-bit operand size truncates the target of rel8 branches too
      {{0x66, 0xEB, 0x10, 0x90}, 3, Flow::Unmovable},        // jmp rel8, 16-bit
      {{0x66, 0x74, 0x10, 0x90}, 3, Flow::Unmovable},        // jz rel8, 16-bit
      {{0x66, 0x3E, 0x7F, 0x10, 0x90}, 4, Flow::Unmovable},  // jg rel8, 16-bit, with a hint
      {{0x66, 0x0F, 0x85, 0x10, 0x00, 0x90}, 5, Flow::Unmovable},  // jnz rel16
  };
  ExpectLengthsAndFlows(cases, Mode::X86);
}

TEST(Decoder, ReadsRelativeDisplacements) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::int32_t displacement;
  } cases[] = {
      {{0xEB, 0x10}, 16},
      {{0x74, 0xFE}, -2},
      {{0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, -5},
      {{0xE8, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0x0F, 0x8C, 0x00, 0x00, 0x00, 0x80}, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes.data(), c.bytes.size()).displacement, c.displacement) << Hex(c.bytes);
  }
}

TEST(Decoder, RefusesWhatItDoesNotKnowOrWhatIsCutShort) {
  const std::vector<std::uint8_t> cases[] = {
      {0x0F, 0x0B},                                // ud2
      {0x0F, 0x05},                                // syscall
      {0x0F, 0x34},                                // sysenter
      {0x0F, 0xFF, 0x00},                          // ud0
      {0xD6},                                      // salc
      {0xF1},                                      // int1
      {0x9A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00},  // far call
      {0xEA, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00},  // far jmp
      {0xC5, 0xF8, 0x77},                          // VEX vzeroupper
      {0xC4, 0xE2, 0x79, 0x00, 0xC1},              // VEX vpshufb
      {0x8D, 0xC0},                                // lea with a register operand
      {0xFF, 0xF8},                                // FF /7
      {0xFE, 0xD0},                                // FE /2
      {0xC7, 0xF8, 0x00, 0x00, 0x00, 0x00},        // xbegin, a relative form
      {0x8F, 0xC8},                                // 8F /1 (XOP)
      {0x66, 0x0F, 0x78, 0x01, 0x01, 0x02},        // extrq has no memory form
      {0xF2, 0x0F, 0x78, 0x01, 0x01, 0x02},        // nor has insertq
      // undefined encodings of known opcodes, found against Capstone
      {0xF0, 0x90},                                // lock on an instruction that takes none
      {0xF0, 0x01, 0xC0},                          // lock with a register destination
      {0xF0, 0x39, 0x00},                          // lock cmp
      {0xD9, 0x08},                                // D9 /1 memory
      {0xDB, 0x20},                                // DB /4 memory
      {0xDD, 0x28},                                // DD /5 memory
      {0xD9, 0xD1},                                // D9 D1 (only D9 D0 is fnop)
      {0xDF, 0xF8},                                // DF /7 register
      {0x8C, 0xF0},                                // mov from segment register 6
      {0x8E, 0xC8},                                // mov to cs
      {0xFF, 0xD8},                                // far call through a register
      {0xFF, 0xE8},                                // far jmp through a register
      {0x0F, 0x7C, 0xC1},                          // haddpd without its 66
      {0x0F, 0x38, 0x10, 0xC1},                    // pblendvb without its 66
      {0x0F, 0x38, 0xFF, 0xC1},                    // not in the 0F 38 map
      {0x0F, 0x3A, 0xFF, 0xC1, 0x00},              // not in the 0F 3A map
      {0x66, 0xF3, 0x0F, 0x10, 0xC1},              // two mandatory prefixes
      {0xF3, 0x26, 0x0F, 0xB8, 0xC1},              // popcnt with its F3 not right before 0F
      {0x0F, 0x1F, 0xC0},                          // nop with a register operand
      {0x0F, 0x20, 0xC8},                          // cr1
      {0x0F, 0xC7, 0xC8},                          // cmpxchg8b with a register
      // cut short
      {},
      {0x66, 0x66},
      {0x0F},
      {0xB9, 0x01, 0x00, 0x00},
      {0x8B},
      {0x8B, 0x44, 0x24},
      {0x8B, 0x04},
      {0x8B, 0x05, 0x00, 0x00, 0x00},
      {0xE9, 0x00, 0x00},
      // fifteen prefixes leave no room for the opcode
      {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(Decode(bytes.data(), bytes.size()).length, 0u) << Hex(bytes);
  }
}

// 64-bit code ------------------------------------------------------------

TEST(Decoder64, KnowsTheLengthAndFlowOfPrologueInstructions) {
  const Case cases[] = {
      // Wine's and Windows' x64 prologues
      {{0x48, 0x83, 0xEC, 0x28, 0x90}, 4, Flow::Next},                    // sub rsp, 40
      {{0x48, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00, 0x90}, 7, Flow::Next},  // sub rsp, 256
      {{0x41, 0x57, 0x90}, 2, Flow::Next},                                // push r15
      {{0x40, 0x53, 0x90}, 2, Flow::Next},                                // push rbx with an empty REX
      {{0x48, 0x89, 0x5C, 0x24, 0x08, 0x90}, 5, Flow::Next},              // mov [rsp+8], rbx
      {{0x4C, 0x8B, 0xDC, 0x90}, 3, Flow::Next},                          // mov r11, rsp
      {{0x49, 0x89, 0x5B, 0x08, 0x90}, 4, Flow::Next},                    // mov [r11+8], rbx
      {{0x48, 0x8B, 0xC4, 0x90}, 3, Flow::Next},                          // mov rax, rsp
      {{0x4C, 0x8D, 0x44, 0x24, 0x40, 0x90}, 5, Flow::Next},              // lea r8, [rsp+64]
      {{0x41, 0x8B, 0x44, 0x24, 0x10, 0x90}, 5, Flow::Next},              // mov eax, [r12+16]: r12 needs a SIB
      {{0x41, 0x8B, 0x45, 0x00, 0x90}, 4, Flow::Next},                    // mov eax, [r13+0]: r13 needs a disp8
      {{0x48, 0x63, 0xC1, 0x90}, 3, Flow::Next},                          // movsxd rax, ecx
      {{0x48, 0xC7, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x90}, 7, Flow::Next},  // mov rax, 1: imm32 sign-extended
      {{0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 10, Flow::Next},       // mov rax, imm64
      {{0x49, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 10, Flow::Next},       // mov r11, imm64
      {{0xB8, 1, 2, 3, 4, 0x90}, 5, Flow::Next},                          // mov eax, imm32
      {{0x66, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 11, Flow::Next},  // REX.W wins over 66
      {{0x66, 0xB8, 1, 2, 0x90}, 4, Flow::Next},                          // mov ax, imm16
      {{0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 9, Flow::Next},              // mov eax, [moffs64]
      {{0x67, 0xA1, 1, 2, 3, 4, 0x90}, 6, Flow::Next},                    // mov eax, [moffs32]
      {{0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0x00, 0x00, 0x00, 0x90}, 9, Flow::Next},  // mov rax, gs:[0x30]
      {{0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00, 0x90}, 6, Flow::Next},        // nop word [rax+rax]
      {{0xF3, 0x48, 0x0F, 0xB8, 0xC1, 0x90}, 5, Flow::Next},              // popcnt rax, rcx: F3 before REX
      {{0x66, 0x48, 0x0F, 0x7E, 0xC0, 0x90}, 5, Flow::Next},              // movq rax, xmm0
      {{0x44, 0x0F, 0x20, 0xC0, 0x90}, 4, Flow::Next},                    // mov rax, cr8
      {{0x9C, 0x90}, 1, Flow::Next},                                      // pushfq
      // RIP-relative operands: the disp32 right after ModRM counts from the instruction's end
      {{0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00, 0x90}, 7, Flow::Next},  // mov rax, [rip+16]
      {{0xF6, 0x05, 0x10, 0x00, 0x00, 0x00, 0x01, 0x90}, 7, Flow::Next},  // test byte [rip+16], 1
      {{0xC7, 0x05, 0x10, 0x00, 0x00, 0x00, 1, 2, 3, 4, 0x90}, 10, Flow::Next},  // mov dword [rip+16], imm32
      {{0xFF, 0x15, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Next},        // call [rip+16]
      {{0xFF, 0x25, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, Flow::End},         // jmp [rip+16]: an import thunk
      {{0x48, 0xFF, 0x25, 0x10, 0x00, 0x00, 0x00, 0x90}, 7, Flow::End},   // with REX.W
      // flow ends and relative branches
      {{0xC3, 0x90}, 1, Flow::End},
      {{0x41, 0xFF, 0xE3, 0x90}, 3, Flow::End},  // jmp r11
      {{0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}, 5, Flow::Call},
      {{0xE9, 0x10, 0x00, 0x00, 0x00, 0x90}, 5, Flow::Jump},
      {{0xEB, 0x10, 0x90}, 2, Flow::Jump},
      {{0x75, 0x10, 0x90}, 2, Flow::Conditional},
      {{0x0F, 0x84, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Conditional},
      {{0x67, 0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, Flow::Call},  // the address size leaves a branch alone
      {{0xE3, 0x10, 0x90}, 2, Flow::Unmovable},                     // jrcxz
  };
  ExpectLengthsAndFlows(cases, Mode::X64);
}

TEST(Decoder64, LocatesRipRelativeOperandsAndTheirDisplacements) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::uint8_t at;
    std::int32_t displacement;
  } cases[] = {
      {{0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 2, 0x12345678},               // mov eax, [rip+x]
      {{0x48, 0x8D, 0x0D, 0xF0, 0xFF, 0xFF, 0xFF}, 3, -16},                // lea rcx, [rip-16]
      {{0xF6, 0x05, 0x00, 0x00, 0x00, 0x80, 0x01}, 2, INT32_MIN},          // test byte [rip+x], 1
      {{0x66, 0x0F, 0x6F, 0x05, 0x10, 0x00, 0x00, 0x00}, 4, 16},           // movdqa xmm0, [rip+16]
      {{0x2E, 0x48, 0x83, 0x3D, 0x20, 0x00, 0x00, 0x00, 0x00}, 4, 32},     // cmp qword cs:[rip+32], 0
      // not RIP-relative: a SIB with no base and a disp32 is an absolute address
      {{0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 0, 0},
      {{0x41, 0x8B, 0x45, 0x10}, 0, 0},  // [r13+16]
  };
  for (const auto& c : cases) {
    const auto insn = Decode(c.bytes.data(), c.bytes.size(), Mode::X64);
    ASSERT_EQ(insn.length, c.bytes.size()) << Hex(c.bytes);
    EXPECT_EQ(insn.ripOperand, c.at) << Hex(c.bytes);
    EXPECT_EQ(insn.displacement, c.displacement) << Hex(c.bytes);
    // 32-bit code has no RIP-relative operands: the same bytes are absolute there.
    EXPECT_EQ(Decode(c.bytes.data(), c.bytes.size(), Mode::X86).ripOperand, 0) << Hex(c.bytes);
  }
}

TEST(Decoder64, RefusesWhatIsNotOneInstructionOf64BitCode) {
  const std::vector<std::uint8_t> cases[] = {
      // what 64-bit code does not have
      {0x06}, {0x1F}, {0x27}, {0x37}, {0x60}, {0x61}, {0xCE}, {0xD4, 0x0A}, {0xD5, 0x0A},
      {0x82, 0xC0, 0x01},          // the 80 alias
      {0x9A, 0, 0, 0, 0, 0, 0},    // far call
      {0x62, 0xF1, 0x7C, 0x48, 0x10, 0xC1},  // EVEX
      {0xC4, 0xE2, 0x79, 0x00, 0xC1},        // VEX, which C4 always leads here
      {0xC5, 0xF8, 0x77},
      // REX only right before the opcode, and once
      {0x48, 0x66, 0x89, 0xC0},
      {0x48, 0x48, 0x89, 0xC0},
      {0x48},
      // branches whose target is not settled by the bytes alone
      {0x66, 0xE8, 0x10, 0x00, 0x00, 0x00},  // Intel ignores the operand size, AMD truncates
      {0x66, 0x74, 0x10},
      {0x48, 0xE9, 0x10, 0x00, 0x00, 0x00},  // REX on a branch
      {0x67, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00},  // EIP-relative: wraps at 4 GiB
      // registers that do not exist
      {0x44, 0x8C, 0xC0},        // a segment register past 7
      {0x44, 0x0F, 0x21, 0xC0},  // dr8
      {0x44, 0x0F, 0x22, 0xD0},  // cr10
      // cut short
      {0x48, 0xB8, 1, 2, 3, 4},
      {0xA1, 1, 2, 3, 4},
      {0x48, 0x8B, 0x05, 0x10, 0x00},
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(Decode(bytes.data(), bytes.size(), Mode::X64).length, 0u) << Hex(bytes);
  }
}

}  // namespace
