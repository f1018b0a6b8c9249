#include "channel/threading.h"

#include "support/text.h"

namespace Threading {

namespace {

std::wstring SystemName(const char* name) {
  std::wstring wide;
  if (name) AnsiToWide(wide, name);
  return wide;
}

}  // namespace

WaitHandle::~WaitHandle() { WaitHandle::Close(); }

void WaitHandle::Close() {
  if (handle) {
    platform::CloseObject(handle);
    handle = nullptr;
  }
}

std::int32_t WaitHandle::WaitOne(std::uint32_t milliseconds) {
  if (!handle) return -1;
  return static_cast<std::int32_t>(platform::WaitForObject(handle, milliseconds));
}

std::int32_t WaitHandle::WaitOne() { return WaitOne(platform::kInfinite); }

EventWaitHandle::EventWaitHandle(bool initialState, std::int32_t manualReset, const char* name) {
  try {
    handle = platform::CreateEventObject(SystemName(name), manualReset != 0, initialState);
  } catch (...) {
    handle = nullptr;
  }
}

EventWaitHandle::~EventWaitHandle() = default;

bool EventWaitHandle::SetState(bool signaled) {
  if (!handle) return false;
  return signaled ? platform::SetEventObject(handle) : platform::ResetEventObject(handle);
}

bool EventWaitHandle::Set() { return SetState(true); }

AutoResetEvent::AutoResetEvent(bool initialState, const char* name) : EventWaitHandle(initialState, 0, name) {}

AutoResetEvent::~AutoResetEvent() = default;

Mutex::Mutex(const char* name) {
  try {
    if (name) this->name = name;
    handle = platform::CreateMutexObject(SystemName(name));
  } catch (...) {
    handle = nullptr;
  }
}

Mutex::~Mutex() {
  if (handle) platform::CloseObject(handle);
}

std::int32_t Mutex::Lock() { return Lock(platform::kInfinite); }

std::int32_t Mutex::Lock(std::uint32_t milliseconds) {
  if (!handle) return -1;
  return platform::WaitForObject(handle, milliseconds) == platform::kWaitTimeout ? 0 : 1;
}

std::int32_t Mutex::Unlock() {
  if (!handle) return -1;
  platform::ReleaseMutexObject(handle);
  return 1;
}

}  // namespace Threading
