#include "platform/shared_memory.h"

#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

namespace platform {

Handle OpenMapping(const std::wstring& name) { return OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, name.c_str()); }

Handle CreateMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (!mapping) lastError = GetLastError();
  return mapping;
}

void* MapView(Handle mapping) { return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0); }

void UnmapView(const void* view) { UnmapViewOfFile(view); }

Handle CreateReadOnlyMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError) {
  // Everyone may read; the access of later opens is checked against this, and
  // the creator's own handle has full access all the same.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GR;;;WD)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    lastError = GetLastError();
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size, name.c_str());
  if (!mapping) lastError = GetLastError();
  LocalFree(descriptor);
  return mapping;
}

Handle OpenMappingForReading(const std::wstring& name) { return OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()); }

const void* MapViewForReading(Handle mapping) { return MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); }

bool QueryRegionSize(const void* view, std::uint32_t& size) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(view, &info, sizeof info) == 0) return false;
  // A block made by someone else with SEC_RESERVE has pages that fault on the
  // first write: only the committed pages from the start count.
  size = info.State == MEM_COMMIT ? static_cast<std::uint32_t>(info.RegionSize) : 0;
  return true;
}

}  // namespace platform
