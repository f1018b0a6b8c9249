#include "platform/process.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::vector<std::uint32_t> ProcessIds() {
  std::vector<std::uint32_t> ids;
  DIR* folder = opendir("/proc");
  if (!folder) return ids;
  try {
    while (dirent* entry = readdir(folder)) {
      char* end = nullptr;
      unsigned long id = std::strtoul(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0') ids.push_back(static_cast<std::uint32_t>(id));
    }
  } catch (...) {
    ids.clear();
  }
  closedir(folder);
  return ids;
}

}  // namespace platform
