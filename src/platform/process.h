#pragma once
// Process identifiers.
//
// Windows: GetCurrentProcessId and a Toolhelp snapshot. POSIX: getpid and
// the numbered folders of /proc.
#include <cstdint>
#include <vector>

namespace platform {

std::uint32_t CurrentProcessId();
// The processes running now, in no particular order; empty when they cannot be listed.
std::vector<std::uint32_t> ProcessIds();

}  // namespace platform
