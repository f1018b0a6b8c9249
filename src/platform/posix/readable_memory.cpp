#include "platform/readable_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

// The kernel reads one byte of each page on the process's behalf and answers
// EFAULT for a page that is not mapped or not readable.
bool IsReadable(const void* address, std::size_t length) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address);
  if (length == 0) return true;
  if (start + length < start) return false;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t last = start + length - 1;
  char byte;
  for (std::uintptr_t at = start;; at = (at | (page - 1)) + 1) {
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(at), 1};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != 1) return false;
    if ((at | (page - 1)) >= last) return true;
  }
}

}  // namespace platform
