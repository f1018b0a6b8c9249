#pragma once
// Capstone as an independent judge of x86 instructions, 32-bit or 64-bit,
// for tests only: the product never links it.
#include <capstone/capstone.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "platform/x86/decoder.h"

class CapstoneOracle {
 public:
  explicit CapstoneOracle(platform::x86::Mode mode = platform::x86::Mode::X86) {
    const cs_mode csMode = mode == platform::x86::Mode::X64 ? CS_MODE_64 : CS_MODE_32;
    if (cs_open(CS_ARCH_X86, csMode, &handle_) != CS_ERR_OK) throw std::runtime_error("cs_open");
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
  }
  ~CapstoneOracle() {
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  CapstoneOracle(const CapstoneOracle&) = delete;
  CapstoneOracle& operator=(const CapstoneOracle&) = delete;

  // The first instruction of `code` as if it ran at `address`; nullptr when
  // Capstone refuses it. Valid until the next call.
  const cs_insn* Decode(const std::uint8_t* code, std::size_t size, std::uint64_t address) {
    const std::uint8_t* p = code;
    std::uint64_t at = address;
    return cs_disasm_iter(handle_, &p, &size, &at, insn_) ? insn_ : nullptr;
  }

  static bool InGroup(const cs_insn& insn, std::uint8_t group) {
    for (std::uint8_t i = 0; i < insn.detail->groups_count; ++i) {
      if (insn.detail->groups[i] == group) return true;
    }
    return false;
  }
  static bool IsRelativeBranch(const cs_insn& insn) { return InGroup(insn, CS_GRP_BRANCH_RELATIVE); }
  // Where a relative branch leads.
  static std::uint64_t Target(const cs_insn& insn) { return X86_REL_ADDR(insn); }
  // A memory operand addressed from RIP (or EIP), if the instruction has one.
  static const cs_x86_op* RipOperand(const cs_insn& insn) {
    for (std::uint8_t i = 0; i < insn.detail->x86.op_count; ++i) {
      const cs_x86_op& op = insn.detail->x86.operands[i];
      if (op.type == X86_OP_MEM && (op.mem.base == X86_REG_RIP || op.mem.base == X86_REG_EIP)) return &op;
    }
    return nullptr;
  }

 private:
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};
