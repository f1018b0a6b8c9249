#include "platform/readable_memory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace platform {

// The kernel reads one byte of each page on the process's behalf and answers
// EFAULT for a page that is not mapped or not readable.
bool ReadableRanges::Readable(const void* address, std::size_t length) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address);
  if (length == 0) return true;
  if (start + length < start) return false;
  const std::uintptr_t last = start + length - 1;
  if (start >= knownStart && last < knownEnd) return true;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char byte;
  for (std::uintptr_t at = start;; at = (at | (page - 1)) + 1) {
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(at), 1};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != 1) return false;
    if ((at | (page - 1)) >= last) break;
  }
  knownStart = start & ~(page - 1);
  knownEnd = (last | (page - 1)) + 1;
  return true;
}

}  // namespace platform
