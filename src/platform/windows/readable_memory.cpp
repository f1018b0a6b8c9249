#include "platform/readable_memory.h"

#include <windows.h>

#include <cstdint>

namespace platform {

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool ReadableRanges::Readable(const void* address, std::size_t length) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address);
  if (length == 0) return true;
  if (start + length < start) return false;
  const std::uintptr_t end = start + length;
  if (start >= knownStart && end <= knownEnd) return true;
  // A range usually lies in one region: one query.
  for (std::uintptr_t at = start; at < end;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 ||
        (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
      return false;
    knownStart = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    knownEnd = knownStart + region.RegionSize;
    at = knownEnd;
  }
  return true;
}

}  // namespace platform
