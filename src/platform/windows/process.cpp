#include "platform/process.h"

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

namespace platform {

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::vector<std::uint32_t> ProcessIds() {
  std::vector<std::uint32_t> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  try {
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      ids.push_back(entry.th32ProcessID);
  } catch (...) {
    ids.clear();
  }
  CloseHandle(snapshot);
  return ids;
}

}  // namespace platform
