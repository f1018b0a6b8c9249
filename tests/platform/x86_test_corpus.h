#pragma once
// Byte strings for the x86 differential tests: random and biased ones from
// fixed seeds, and the exported functions of Wine's own 32-bit and 64-bit DLLs.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/x86/decoder.h"

class ByteSource {
 public:
  explicit ByteSource(std::uint32_t seed) : rng_(seed) {}
  std::uint8_t Byte() { return static_cast<std::uint8_t>(rng_()); }
  std::uint32_t Below(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

 private:
  std::mt19937 rng_;  // the same sequence on every standard library
};

inline std::vector<std::uint8_t> RandomString(ByteSource& source) {
  std::vector<std::uint8_t> bytes(16);
  for (auto& b : bytes) b = source.Byte();
  return bytes;
}

// Prefixes, the opcode maps, VEX/EVEX/XOP lead bytes, and ModRM/SIB forms
// with the memory forms that carry SIB and displacement made frequent; in
// 64-bit code REX prefixes too, mostly right before the opcode.
inline std::vector<std::uint8_t> BiasedString(ByteSource& source, platform::x86::Mode mode = platform::x86::Mode::X86) {
  static const std::uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
  static const std::uint8_t leads[] = {0xC4, 0xC5, 0x62, 0x8F};
  std::vector<std::uint8_t> bytes;
  const std::uint32_t prefixCount = std::min(source.Below(6), source.Below(6));
  for (std::uint32_t i = 0; i < prefixCount; ++i) bytes.push_back(prefixes[source.Below(sizeof prefixes)]);
  if (mode == platform::x86::Mode::X64 && source.Below(3) != 0) {
    // Mostly where it counts, right before the opcode; sometimes before the last legacy prefix.
    const auto rex = static_cast<std::uint8_t>(0x40 | source.Below(16));
    const bool early = !bytes.empty() && source.Below(8) == 0;
    bytes.insert(early ? bytes.end() - 1 : bytes.end(), rex);
  }
  const std::uint32_t map = source.Below(20);
  if (map >= 8 && map < 18) bytes.push_back(0x0F);
  if (map >= 14 && map < 16) bytes.push_back(0x38);
  if (map >= 16 && map < 18) bytes.push_back(0x3A);
  bytes.push_back(map >= 18 ? leads[source.Below(sizeof leads)] : source.Byte());
  // ModRM: each mod alike, rm 4 (SIB) and 5 (disp32 or ebp) often.
  const std::uint32_t rmPick = source.Below(8);
  const std::uint8_t rm = rmPick < 2 ? 4 : rmPick < 3 ? 5 : static_cast<std::uint8_t>(source.Below(8));
  bytes.push_back(static_cast<std::uint8_t>(source.Below(4) << 6 | source.Below(8) << 3 | rm));
  // SIB with base 5 (no base under mod 0) often.
  const std::uint8_t base = source.Below(3) == 0 ? 5 : static_cast<std::uint8_t>(source.Below(8));
  bytes.push_back(static_cast<std::uint8_t>(source.Below(256) & 0xF8 | base));
  while (bytes.size() < 16) bytes.push_back(source.Byte());
  return bytes;
}

// Real prologues that every run has, whether Wine is there or not.
inline const std::vector<std::vector<std::uint8_t>>& KnownPrologues(platform::x86::Mode mode = platform::x86::Mode::X86) {
  static const std::vector<std::vector<std::uint8_t>> x86 = {
      {0x55, 0xB9, 0x01, 0x00, 0x00, 0x00, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20},  // Wine send, recv
      {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89, 0xE5},  // Wine connect
      {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20, 0x8B, 0x45, 0x08},        // Wine WSASend
      {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x53, 0x56, 0x57},              // Windows
      {0x6A, 0x10, 0x68, 0x78, 0x56, 0x34, 0x12, 0x64, 0xA1, 0x00, 0x00, 0x00, 0x00},  // an SEH frame
      {0x57, 0x56, 0x53, 0x83, 0xEC, 0x10, 0x8B, 0x7C, 0x24, 0x20, 0x85, 0xFF},        // gcc without a frame
  };
  static const std::vector<std::vector<std::uint8_t>> x64 = {
      {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B, 0x05, 0x10, 0x20, 0x00, 0x00},              // Wine: sub rsp, 40
      {0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0x41, 0x54, 0x55, 0x57, 0x56, 0x53},        // Wine: pushes
      {0xF6, 0x05, 0x39, 0x12, 0x01, 0x00, 0x01, 0x75, 0x10, 0x48, 0x83, 0xEC, 0x28},  // Wine closesocket
      {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20},                    // Windows
      {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0xD9},                          // Windows: REX push rbx
      {0x48, 0x8B, 0xC4, 0x48, 0x89, 0x58, 0x08, 0x48, 0x89, 0x68, 0x10},              // Windows: mov rax, rsp
      {0x4C, 0x8B, 0xDC, 0x49, 0x89, 0x5B, 0x08, 0x49, 0x89, 0x73, 0x10},              // Windows: mov r11, rsp
      {0x48, 0x8D, 0x05, 0xF9, 0xFF, 0x0F, 0x00, 0xC3},                                // lea rax, [rip+x]
  };
  return mode == platform::x86::Mode::X64 ? x64 : x86;
}

constexpr const char* kWineDlls = "/usr/lib/i386-linux-gnu/wine/i386-windows";

// Where Wine's 64-bit DLLs are, as scripts/setup.sh extracts them.
#ifdef TESMO_WINE64_DLLS
constexpr const char* kWine64Dlls = TESMO_WINE64_DLLS;
#else
constexpr const char* kWine64Dlls = "";
#endif

struct ExportedFunction {
  std::uint64_t address;  // image base + RVA
  std::vector<std::uint8_t> code;  // up to 32 bytes from the function's start
  std::string module;  // the DLL's file name
};

// Exported code of one PE32 (32-bit) or PE32+ (64-bit) file, read from its
// export table; empty when the file is not one of the kind asked for.
inline std::vector<ExportedFunction> PeExports(const std::vector<std::uint8_t>& file, platform::x86::Mode mode) {
  auto u16 = [&](std::size_t at) -> std::uint32_t { return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0; };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0;
  };
  std::vector<ExportedFunction> functions;
  if (u16(0) != 0x5A4D) return functions;  // "MZ"
  const std::size_t pe = u32(0x3C);
  if (u32(pe) != 0x00004550) return functions;  // "PE\0\0"
  const std::size_t coff = pe + 4, optional = coff + 20;
  const bool x64 = mode == platform::x86::Mode::X64;
  if (u16(optional) != (x64 ? 0x20B : 0x10B)) return functions;  // PE32+ or PE32
  const std::uint64_t imageBase = x64 ? u32(optional + 24) | std::uint64_t{u32(optional + 28)} << 32 : u32(optional + 28);
  const std::size_t directories = optional + (x64 ? 112 : 96);
  const std::uint32_t exportRva = u32(directories), exportSize = u32(directories + 4);
  const std::size_t sections = optional + u16(coff + 16), sectionCount = u16(coff + 2);

  struct Place {
    std::size_t offset = 0, size = 0;
    bool code = false;
  };
  auto place = [&](std::uint32_t rva) {
    for (std::size_t i = 0; i < sectionCount; ++i) {
      const std::size_t s = sections + 40 * i;
      const std::uint32_t va = u32(s + 12), raw = u32(s + 16), pointer = u32(s + 20);
      if (rva >= va && rva - va < raw && pointer + raw <= file.size()) {
        return Place{pointer + (rva - va), raw - (rva - va), (u32(s + 36) & 0x20000000) != 0};
      }
    }
    return Place{};
  };

  const Place directory = place(exportRva);
  if (exportRva == 0 || directory.size < 40) return functions;
  const std::uint32_t count = u32(directory.offset + 20);
  const Place table = place(u32(directory.offset + 28));
  std::vector<std::uint32_t> seen;
  for (std::uint32_t i = 0; i < count && 4 * i + 4 <= table.size; ++i) {
    const std::uint32_t rva = u32(table.offset + 4 * i);
    if (rva == 0 || (rva >= exportRva && rva - exportRva < exportSize)) continue;  // unused, or forwarded
    if (std::find(seen.begin(), seen.end(), rva) != seen.end()) continue;
    seen.push_back(rva);
    const Place code = place(rva);
    if (!code.code || code.size == 0) continue;  // exported data
    const auto start = file.begin() + static_cast<long>(code.offset);
    const auto end = start + static_cast<long>(std::min<std::size_t>(32, code.size));
    functions.push_back({imageBase + rva, std::vector<std::uint8_t>(start, end), {}});
  }
  return functions;
}

// Every exported function of Wine's 32-bit or 64-bit DLLs; empty when they
// are not there.
inline std::vector<ExportedFunction> WineExports(platform::x86::Mode mode = platform::x86::Mode::X86) {
  const std::string folder = mode == platform::x86::Mode::X64 ? kWine64Dlls : kWineDlls;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<ExportedFunction> all;
  for (const auto& name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto& function : PeExports(file, mode)) {
      function.module = name;
      all.push_back(std::move(function));
    }
  }
  return all;
}
