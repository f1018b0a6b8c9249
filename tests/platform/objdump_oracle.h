#pragma once
// GNU objdump as the second judge, for the cases where Capstone 4 is known
// to be wrong. Tests only.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x86/decoder.h"

struct ObjdumpInstruction {
  std::size_t length = 0;
  std::string text;  // "addr16 jmp 0x40001013"
};

inline bool ObjdumpAvailable() { return std::system("objdump --version >/dev/null 2>&1") == 0; }

// objdump's reading of the first instruction of `bytes` placed at `address`.
inline std::optional<ObjdumpInstruction> ObjdumpFirst(std::vector<std::uint8_t> bytes, std::uint64_t address,
                                                      platform::x86::Mode mode = platform::x86::Mode::X86) {
  bytes.insert(bytes.end(), 16, 0x90);  // a next instruction ends the first
  char path[] = "/tmp/x86-objdump-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string listing;
  if (written) {
    char command[200];
    std::snprintf(command, sizeof command, "objdump -D -b binary -m%s --adjust-vma=0x%llx %s 2>/dev/null",
                  mode == platform::x86::Mode::X64 ? "i386:x86-64" : "i386", static_cast<unsigned long long>(address),
                  path);
    if (FILE* pipe = popen(command, "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
      pclose(pipe);
    }
  }
  unlink(path);

  // Instruction lines are "addr:\tbytes\ttext"; continued byte lines have no second tab.
  std::vector<std::pair<std::uint64_t, std::string>> starts;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const auto tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    starts.emplace_back(std::strtoull(line.c_str(), nullptr, 16), line.substr(tab + 1));
    if (starts.size() == 2) break;
  }
  if (starts.size() < 2) return std::nullopt;
  return ObjdumpInstruction{starts[1].first - starts[0].first, starts[0].second};
}
