#include "platform/posix/hook_record.h"

#include "platform/hooking.h"

#include <mutex>

namespace platform {
namespace {
thread_local char threadIdentity;
}

void* CurrentThread() { return &threadIdentity; }

namespace hook_record {
namespace {

struct Record {
  std::mutex lock;
  std::vector<Call> calls;
  std::vector<std::pair<Operation, std::int32_t>> failures;
};

Record& TheRecord() {
  static Record record;
  return record;
}

std::int32_t Note(Call call) {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  for (auto it = r.failures.begin(); it != r.failures.end(); ++it) {
    if (it->first == call.operation) {
      call.result = it->second;
      r.failures.erase(it);
      break;
    }
  }
  r.calls.push_back(call);
  return call.result;
}

}  // namespace

std::vector<Call> Calls() {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.calls;
}

void Clear() {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  r.calls.clear();
  r.failures.clear();
}

void FailNext(Operation operation, std::int32_t error) {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  r.failures.emplace_back(operation, error);
}

}  // namespace hook_record
}  // namespace platform

using platform::hook_record::Call;
using platform::hook_record::Operation;

std::int32_t DetourTransactionBegin() { return platform::hook_record::Note({Operation::Begin}); }

std::int32_t DetourUpdateThread(void* thread) { return platform::hook_record::Note({Operation::UpdateThread, thread}); }

std::int32_t DetourAttach(void** pointer, void* detour) {
  return platform::hook_record::Note({Operation::Attach, nullptr, pointer, detour});
}

std::int32_t DetourDetach(void** pointer, void* detour) {
  return platform::hook_record::Note({Operation::Detach, nullptr, pointer, detour});
}

std::int32_t DetourTransactionCommit() { return platform::hook_record::Note({Operation::Commit}); }
