#include "platform/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/posix/object_name.h"
#include "platform/posix/shared_segment.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CriticalSectionData::storage), "critical section storage too small");
static_assert(sizeof(pthread_rwlock_t) <= sizeof(ReadWriteLockData::storage), "reader-writer lock storage too small");

namespace {

enum class Kind : std::uint32_t { Mutex = 1, Event = 2 };

// The shared contents of a named event or mutex. `ready` is set last, under
// the segment's setup lock, so a creator that dies half-way is redone.
struct SyncRegion {
  std::uint32_t ready;
  Kind kind;
  // The mutex itself, or the lock over the event's fields below.
  pthread_mutex_t lock;
  std::uint32_t manualReset;
  std::uint32_t signaled;
  // Waiters asleep, and how many of them a Set has released but not yet woken.
  std::uint32_t sleeping;
  std::uint32_t released;
  // Futex word the sleepers wait on; changed on every release.
  std::uint32_t generation;
};

class SyncObject : public KernelObject {
 public:
  SyncObject(std::unique_ptr<SharedSegment> segment, SyncRegion* region)
      : segment(std::move(segment)), region(region) {}
  ~SyncObject() override {
    // A held mutex stays mapped: its owner's robust list points into this
    // view, and that is how the owner's death reaches the other holders.
    if (!IsHeldMutex()) munmap(region, sizeof(SyncRegion));
  }
  SyncRegion* Region() const { return region; }

 private:
  bool IsHeldMutex() const {
    return region->kind == Kind::Mutex &&
           (__atomic_load_n(&region->lock.__data.__lock, __ATOMIC_RELAXED) & FUTEX_TID_MASK) != 0;
  }

  std::unique_ptr<SharedSegment> segment;
  SyncRegion* region;
};

bool InitializeLock(pthread_mutex_t& lock, bool recursive) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL) == 0 &&
            pthread_mutex_init(&lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

bool Initialize(SyncRegion& region, Kind kind, bool manualReset, bool initialState) {
  region.kind = kind;
  region.manualReset = manualReset;
  region.signaled = initialState;
  region.sleeping = 0;
  region.released = 0;
  region.generation = 0;
  return InitializeLock(region.lock, kind == Kind::Mutex);
}

SyncRegion* MapRegion(SharedSegment& segment) {
  void* view = mmap(nullptr, sizeof(SyncRegion), PROT_READ | PROT_WRITE, MAP_SHARED, segment.Descriptor(), 0);
  return view == MAP_FAILED ? nullptr : static_cast<SyncRegion*>(view);
}

// Opens the named object, or creates it; the first creator fixes its contents.
Handle OpenSyncObject(const std::wstring& name, Kind kind, bool manualReset, bool initialState) {
  try {
    std::unique_ptr<SharedSegment> segment =
        name.empty() ? SharedSegment::CreateUnnamed() : SharedSegment::OpenNamed(ObjectNameOf(name), true);
    if (!segment || !segment->LockSetup()) return nullptr;
    SyncRegion* region = nullptr;
    off_t size = segment->Size();
    if (size == 0 && ftruncate(segment->Descriptor(), sizeof(SyncRegion)) == 0) size = sizeof(SyncRegion);
    // Any other size is an object of another kind (a block) under this name.
    if (size == static_cast<off_t>(sizeof(SyncRegion))) region = MapRegion(*segment);
    bool usable = false;
    if (region) {
      if (__atomic_load_n(&region->ready, __ATOMIC_ACQUIRE) == 0 &&
          Initialize(*region, kind, manualReset, initialState)) {
        __atomic_store_n(&region->ready, 1, __ATOMIC_RELEASE);
      }
      usable = region->ready == 1 && region->kind == kind;
    }
    segment->UnlockSetup();
    if (!usable) {
      if (region) munmap(region, sizeof(SyncRegion));
      return nullptr;
    }
    return new SyncObject(std::move(segment), region);
  } catch (...) {
    return nullptr;
  }
}

SyncRegion* RegionOf(Handle object, Kind kind) {
  auto* sync = dynamic_cast<SyncObject*>(static_cast<KernelObject*>(object));
  if (!sync || sync->Region()->kind != kind) return nullptr;
  return sync->Region();
}

// The time `milliseconds` from now on `clock`.
timespec TimeIn(clockid_t clock, std::uint32_t milliseconds) {
  timespec at;
  clock_gettime(clock, &at);
  at.tv_sec += milliseconds / 1000;
  at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

struct Deadline {
  explicit Deadline(std::uint32_t milliseconds)
      : unlimited(milliseconds == kInfinite), at(TimeIn(CLOCK_MONOTONIC, milliseconds)) {}
  // Time left, or false once the deadline has passed.
  bool Remaining(timespec& left) const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    left.tv_sec = at.tv_sec - now.tv_sec;
    left.tv_nsec = at.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    return left.tv_sec >= 0;
  }
  bool unlimited;
  timespec at;
};

// Takes a robust lock; a dead owner's lock is taken and made consistent.
std::uint32_t TakeLock(pthread_mutex_t& lock, std::uint32_t milliseconds) {
  int result;
  if (milliseconds == kInfinite) {
    result = pthread_mutex_lock(&lock);
  } else if (milliseconds == 0) {
    result = pthread_mutex_trylock(&lock);
  } else {
    // timedlock, not clocklock: the thread sanitizer knows only the first.
    const timespec at = TimeIn(CLOCK_REALTIME, milliseconds);
    result = pthread_mutex_timedlock(&lock, &at);
  }
  switch (result) {
    case 0:
      return kWaitSignaled;
    case EOWNERDEAD:
      pthread_mutex_consistent(&lock);
      return kWaitAbandoned;
    case EBUSY:
    case ETIMEDOUT:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

bool LockFields(SyncRegion& event) { return TakeLock(event.lock, kInfinite) != kWaitFailed; }

void UnlockFields(SyncRegion& event) { pthread_mutex_unlock(&event.lock); }

void Wake(std::uint32_t& word, int count) { syscall(SYS_futex, &word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

void Sleep(std::uint32_t& word, std::uint32_t seen, const timespec* timeout) {
  syscall(SYS_futex, &word, FUTEX_WAIT, seen, timeout, nullptr, 0);
}

bool SetEvent(SyncRegion& event) {
  if (!LockFields(event)) return false;
  int toWake = 0;
  if (event.manualReset) {
    event.signaled = 1;
    toWake = static_cast<int>(event.sleeping - event.released);
    event.released = event.sleeping;
  } else if (event.sleeping > event.released) {
    // An auto-reset event with a waiter releases exactly that one and stays unsignalled.
    event.released += 1;
    toWake = 1;
  } else {
    event.signaled = 1;
  }
  if (toWake > 0) __atomic_add_fetch(&event.generation, 1, __ATOMIC_RELEASE);
  UnlockFields(event);
  if (toWake > 0) Wake(event.generation, event.manualReset ? INT_MAX : toWake);
  return true;
}

std::uint32_t WaitEvent(SyncRegion& event, std::uint32_t milliseconds) {
  Deadline deadline(milliseconds);
  if (!LockFields(event)) return kWaitFailed;
  if (event.signaled) {
    if (!event.manualReset) event.signaled = 0;
    UnlockFields(event);
    return kWaitSignaled;
  }
  event.sleeping += 1;
  std::uint32_t result = kWaitTimeout;
  for (;;) {
    if (event.released > 0) {
      event.released -= 1;
      result = kWaitSignaled;
      break;
    }
    timespec left;
    if (!deadline.unlimited && !deadline.Remaining(left)) break;
    std::uint32_t seen = event.generation;
    UnlockFields(event);
    Sleep(event.generation, seen, deadline.unlimited ? nullptr : &left);
    if (!LockFields(event)) return kWaitFailed;
  }
  event.sleeping -= 1;
  UnlockFields(event);
  return result;
}

}  // namespace

Handle CreateEventObject(const std::wstring& name, bool manualReset, bool initialState) {
  return OpenSyncObject(name, Kind::Event, manualReset, initialState);
}

Handle CreateMutexObject(const std::wstring& name) { return OpenSyncObject(name, Kind::Mutex, false, false); }

bool SetEventObject(Handle event) {
  SyncRegion* region = RegionOf(event, Kind::Event);
  return region && SetEvent(*region);
}

bool ResetEventObject(Handle event) {
  SyncRegion* region = RegionOf(event, Kind::Event);
  if (!region || !LockFields(*region)) return false;
  region->signaled = 0;
  UnlockFields(*region);
  return true;
}

bool ReleaseMutexObject(Handle mutex) {
  SyncRegion* region = RegionOf(mutex, Kind::Mutex);
  return region && pthread_mutex_unlock(&region->lock) == 0;
}

std::uint32_t WaitForObject(Handle object, std::uint32_t milliseconds) {
  if (SyncRegion* mutex = RegionOf(object, Kind::Mutex)) return TakeLock(mutex->lock, milliseconds);
  if (SyncRegion* event = RegionOf(object, Kind::Event)) return WaitEvent(*event, milliseconds);
  return kWaitFailed;
}

void CloseObject(Handle object) { delete static_cast<KernelObject*>(object); }

void InitializeSection(CriticalSectionData& section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(section.storage), &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void DeleteSection(CriticalSectionData& section) {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(section.storage));
}

void EnterSection(CriticalSectionData& section) {
  pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(section.storage));
}

void LeaveSection(CriticalSectionData& section) {
  pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(section.storage));
}

void InitializeReadWriteLock(ReadWriteLockData& lock) {
  pthread_rwlock_init(reinterpret_cast<pthread_rwlock_t*>(lock.storage), nullptr);
}

void DeleteReadWriteLock(ReadWriteLockData& lock) {
  pthread_rwlock_destroy(reinterpret_cast<pthread_rwlock_t*>(lock.storage));
}

void AcquireShared(ReadWriteLockData& lock) { pthread_rwlock_rdlock(reinterpret_cast<pthread_rwlock_t*>(lock.storage)); }

void ReleaseShared(ReadWriteLockData& lock) { pthread_rwlock_unlock(reinterpret_cast<pthread_rwlock_t*>(lock.storage)); }

void AcquireExclusive(ReadWriteLockData& lock) {
  pthread_rwlock_wrlock(reinterpret_cast<pthread_rwlock_t*>(lock.storage));
}

void ReleaseExclusive(ReadWriteLockData& lock) {
  pthread_rwlock_unlock(reinterpret_cast<pthread_rwlock_t*>(lock.storage));
}

}  // namespace platform
