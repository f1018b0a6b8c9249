#pragma once
// The POSIX face of the hook transaction: it hooks nothing, it records the
// calls so that tests can see what the switch asked for.
#include <cstdint>
#include <vector>

// Every operation is recorded with its arguments and answers 0, unless a
// test has made the next call of that operation fail.
namespace platform::hook_record {

enum class Operation { Begin, UpdateThread, Attach, Detach, Commit };

struct Call {
  Operation operation;
  void* thread = nullptr;    // UpdateThread
  void** pointer = nullptr;  // Attach, Detach
  void* detour = nullptr;    // Attach, Detach
  std::int32_t result = 0;
};

// The calls since the last Clear(), oldest first.
std::vector<Call> Calls();
// Forgets the calls and any failure still armed.
void Clear();
// The next call of `operation` answers `error` (non-zero) instead of 0.
void FailNext(Operation operation, std::int32_t error);

}  // namespace platform::hook_record
