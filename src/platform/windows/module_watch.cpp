#include "platform/module_watch.h"

#include <windows.h>

namespace platform {
namespace {

// The shapes of ntdll's loader notification, as documented for
// LdrRegisterDllNotification; mingw's headers do not declare them.
struct CountedWideText {
  USHORT Length;  // bytes
  USHORT MaximumLength;
  const wchar_t* Buffer;
};

struct ModuleNotice {
  ULONG Flags;
  const CountedWideText* FullDllName;
  const CountedWideText* BaseDllName;
  void* DllBase;
  ULONG SizeOfImage;
};

constexpr ULONG kReasonLoaded = 1;
constexpr ULONG kReasonUnloaded = 2;

using NoticeFunction = void(CALLBACK*)(ULONG reason, const ModuleNotice* notice, void* context);
using RegisterFunction = LONG(NTAPI*)(ULONG flags, NoticeFunction callback, void* context, void** cookie);
using UnregisterFunction = LONG(NTAPI*)(void* cookie);

// Touched only by the thread that runs the process attach or StopHook; the
// callback reads `watcher`, which is set before registering and cleared
// only after the unregistration returned.
ModuleEventCallback watcher = nullptr;
void* cookie = nullptr;

template <class Function>
Function NtdllFunction(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

void CALLBACK OnNotice(ULONG reason, const ModuleNotice* notice, void*) {
  ModuleEventCallback callback = watcher;
  if (!callback || !notice || !notice->BaseDllName || !notice->BaseDllName->Buffer) return;
  if (reason != kReasonLoaded && reason != kReasonUnloaded) return;
  callback(reason == kReasonLoaded, notice->BaseDllName->Buffer, notice->BaseDllName->Length / sizeof(wchar_t));
}

}  // namespace

bool WatchModuleEvents(ModuleEventCallback callback) {
  auto registerNotice = NtdllFunction<RegisterFunction>("LdrRegisterDllNotification");
  if (!registerNotice || !callback || cookie) return false;
  watcher = callback;
  if (registerNotice(0, &OnNotice, nullptr, &cookie) != 0) {
    cookie = nullptr;
    watcher = nullptr;
    return false;
  }
  return true;
}

void StopWatchingModuleEvents() {
  auto unregisterNotice = NtdllFunction<UnregisterFunction>("LdrUnregisterDllNotification");
  // The unregistration takes the loader lock, so no notification runs once it returns.
  if (cookie && unregisterNotice) unregisterNotice(cookie);
  cookie = nullptr;
  watcher = nullptr;
}

void* LoadedModuleExport(const char* module, const char* function) {
  HMODULE handle = GetModuleHandleA(module);
  return handle ? reinterpret_cast<void*>(GetProcAddress(handle, function)) : nullptr;
}

}  // namespace platform
