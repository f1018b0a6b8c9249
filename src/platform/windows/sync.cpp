#include "platform/sync.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSectionData::storage), "critical section storage too small");
static_assert(sizeof(SRWLOCK) <= sizeof(ReadWriteLockData::storage), "reader-writer lock storage too small");

namespace {

CRITICAL_SECTION* SectionOf(CriticalSectionData& section) {
  return reinterpret_cast<CRITICAL_SECTION*>(section.storage);
}

SRWLOCK* SrwLockOf(ReadWriteLockData& lock) { return reinterpret_cast<SRWLOCK*>(lock.storage); }

}  // namespace

Handle CreateEventObject(const std::wstring& name, bool manualReset, bool initialState) {
  return CreateEventW(nullptr, manualReset, initialState, name.c_str());
}

Handle CreateMutexObject(const std::wstring& name) { return CreateMutexW(nullptr, FALSE, name.c_str()); }

bool SetEventObject(Handle event) { return SetEvent(event) != FALSE; }

bool ResetEventObject(Handle event) { return ResetEvent(event) != FALSE; }

bool ReleaseMutexObject(Handle mutex) { return ReleaseMutex(mutex) != FALSE; }

std::uint32_t WaitForObject(Handle object, std::uint32_t milliseconds) {
  return WaitForSingleObject(object, milliseconds);
}

void CloseObject(Handle object) { CloseHandle(object); }

void InitializeSection(CriticalSectionData& section) { InitializeCriticalSection(SectionOf(section)); }

void DeleteSection(CriticalSectionData& section) { DeleteCriticalSection(SectionOf(section)); }

void EnterSection(CriticalSectionData& section) { EnterCriticalSection(SectionOf(section)); }

void LeaveSection(CriticalSectionData& section) { LeaveCriticalSection(SectionOf(section)); }

void InitializeReadWriteLock(ReadWriteLockData& lock) { InitializeSRWLock(SrwLockOf(lock)); }

// An SRWLOCK holds no system resource.
void DeleteReadWriteLock(ReadWriteLockData&) {}

void AcquireShared(ReadWriteLockData& lock) { AcquireSRWLockShared(SrwLockOf(lock)); }

void ReleaseShared(ReadWriteLockData& lock) { ReleaseSRWLockShared(SrwLockOf(lock)); }

void AcquireExclusive(ReadWriteLockData& lock) { AcquireSRWLockExclusive(SrwLockOf(lock)); }

void ReleaseExclusive(ReadWriteLockData& lock) { ReleaseSRWLockExclusive(SrwLockOf(lock)); }

}  // namespace platform
