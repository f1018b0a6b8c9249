#pragma once
// Capstone as an independent judge of 32-bit x86 instructions, for tests
// only: the product never links it.
#include <capstone/capstone.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class CapstoneOracle {
 public:
  CapstoneOracle() {
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) != CS_ERR_OK) throw std::runtime_error("cs_open");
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
  const cs_insn* Decode(const std::uint8_t* code, std::size_t size, std::uint32_t address) {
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
  static std::uint32_t Target(const cs_insn& insn) { return static_cast<std::uint32_t>(X86_REL_ADDR(insn)); }

 private:
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};
