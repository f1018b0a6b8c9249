#pragma once
// Events, mutexes, waits, critical sections and reader-writer locks.
//
// Windows: the kernel's own objects (CreateEventW, CreateMutexW,
// WaitForSingleObject, CRITICAL_SECTION, SRWLOCK). POSIX: reader-writer locks
// are pthread_rwlock_t; named objects live in
// shared memory under the name given by ObjectNameOf (posix/object_name.h);
// mutexes are robust and process-shared, so a dead owner's mutex is taken by
// the next wait, which reports it abandoned; events are futex-based and keep
// the Windows rules (one Set releases one waiter of an auto-reset event; the
// first creator fixes the reset mode and initial state).
#include <cstdint>
#include <string>

namespace platform {

// A system object; null when none is held.
using Handle = void*;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
constexpr std::uint32_t kWaitSignaled = 0;
constexpr std::uint32_t kWaitAbandoned = 0x80;
constexpr std::uint32_t kWaitTimeout = 0x102;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;

// Storage for the system's in-process lock (CRITICAL_SECTION or a recursive pthread mutex).
struct CriticalSectionData {
  alignas(8) unsigned char storage[64];
};

// Storage for the system's slim reader-writer lock (SRWLOCK or pthread_rwlock_t);
// neither kind may be taken again by a thread that holds it.
struct ReadWriteLockData {
  alignas(8) unsigned char storage[64];
};

// Create or open by name; an empty name makes an unnamed object. Null on failure.
Handle CreateEventObject(const std::wstring& name, bool manualReset, bool initialState);
Handle CreateMutexObject(const std::wstring& name);

bool SetEventObject(Handle event);
bool ResetEventObject(Handle event);
// False when the calling thread does not own the mutex.
bool ReleaseMutexObject(Handle mutex);
// kWaitSignaled, kWaitAbandoned, kWaitTimeout or kWaitFailed.
std::uint32_t WaitForObject(Handle object, std::uint32_t milliseconds);
// Also used for mappings (shared_memory.h).
void CloseObject(Handle object);

void InitializeSection(CriticalSectionData& section);
void DeleteSection(CriticalSectionData& section);
void EnterSection(CriticalSectionData& section);
void LeaveSection(CriticalSectionData& section);

void InitializeReadWriteLock(ReadWriteLockData& lock);
void DeleteReadWriteLock(ReadWriteLockData& lock);
void AcquireShared(ReadWriteLockData& lock);
void ReleaseShared(ReadWriteLockData& lock);
void AcquireExclusive(ReadWriteLockData& lock);
void ReleaseExclusive(ReadWriteLockData& lock);

}  // namespace platform
