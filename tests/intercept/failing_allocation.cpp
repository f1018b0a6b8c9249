#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

long allocationsLeft = 0;
bool failed = false;

void* Allocate(std::size_t size) noexcept {
  if (allocationsLeft > 0 && --allocationsLeft == 0) {
    failed = true;
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}

}  // namespace

namespace failing_allocation {

void FailAt(long n) {
  if (n > 0) failed = false;
  allocationsLeft = n;
}

bool Failed() { return failed; }

}  // namespace failing_allocation

void* operator new(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
