#pragma once
// Thin wrappers of the system's named synchronisation objects, shared between
// processes by name; none of these throws.
#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace Threading {

class WaitHandle {
 public:
  WaitHandle() = default;
  virtual ~WaitHandle();
  WaitHandle(const WaitHandle&) = delete;
  WaitHandle& operator=(const WaitHandle&) = delete;

  virtual void Close();
  // -1 without a handle, else the wait's own result (0, 0x80, 0x102 or 0xFFFFFFFF).
  virtual std::int32_t WaitOne(std::uint32_t milliseconds);
  virtual std::int32_t WaitOne();

 protected:
  platform::Handle handle = nullptr;
};

class EventWaitHandle : public WaitHandle {
 public:
  EventWaitHandle(bool initialState, std::int32_t manualReset, const char* name);
  ~EventWaitHandle() override;

  bool SetState(bool signaled);
  bool Set();
};

class AutoResetEvent : public EventWaitHandle {
 public:
  AutoResetEvent(bool initialState, const char* name);
  ~AutoResetEvent() override;
};

class Mutex {
 public:
  explicit Mutex(const char* name);
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // 1 once the wait returns (an abandoned mutex counts as taken); -1 without a handle.
  std::int32_t Lock();
  // As Lock(), but 0 when the mutex was not taken within `milliseconds`.
  std::int32_t Lock(std::uint32_t milliseconds);
  std::int32_t Unlock();

 private:
  std::string name;
  platform::Handle handle = nullptr;
};

}  // namespace Threading
