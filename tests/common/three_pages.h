#pragma once
// Three pages of the test's own: readable, then one of a chosen kind, then
// readable again, for tests of what the interception may read.
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class ThreePages {
 public:
  enum Middle { Readable, NoAccess, Guard, Unmapped };
  explicit ThreePages(Middle middle) {
#ifdef _WIN32
    page = 4096;
    base = static_cast<char*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (middle == NoAccess) VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
    if (middle == Guard) VirtualProtect(base + page, page, PAGE_READWRITE | PAGE_GUARD, &old);
    if (middle == Unmapped) VirtualFree(base + page, page, MEM_DECOMMIT);
#else
    page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    base = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (middle == NoAccess || middle == Guard) mprotect(base + page, page, PROT_NONE);
    if (middle == Unmapped) munmap(base + page, page);
#endif
  }
  ~ThreePages() {
#ifdef _WIN32
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, 3 * page);
#endif
  }
  char* base;
  std::size_t page;
};
