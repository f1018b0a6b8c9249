#include "platform/shared_memory.h"

#include <windows.h>

namespace platform {

Handle OpenMapping(const std::wstring& name) { return OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, name.c_str()); }

Handle CreateMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (!mapping) lastError = GetLastError();
  return mapping;
}

void* MapView(Handle mapping) { return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0); }

void UnmapView(void* view) { UnmapViewOfFile(view); }

bool QueryRegionSize(const void* view, std::uint32_t& size) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(view, &info, sizeof info) == 0) return false;
  // A block made by someone else with SEC_RESERVE has pages that fault on the
  // first write: only the committed pages from the start count.
  size = info.State == MEM_COMMIT ? static_cast<std::uint32_t>(info.RegionSize) : 0;
  return true;
}

}  // namespace platform
