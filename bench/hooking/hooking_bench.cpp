// Prints the cost per call of a no-op function, plain and hooked with a
// replacement that only calls on through the trampoline, and the cost of a
// commit against the number of other threads it stops. Run under Wine:
//   build/win/wine-run build/win/bench/hooking/hooking_bench.exe
//   build/win64/wine-run build/win64/bench/hooking/hooking_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hooking.h"

namespace {

using NoOp = int (*)();

constexpr int kCalls = 20'000'000;
constexpr int kRuns = 7;

NoOp volatile real = nullptr;

int Replacement() { return real(); }

double NanosecondsPerCall(NoOp volatile& call) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCalls; ++i) call();
  QueryPerformanceCounter(&stop);
  return 1e9 * static_cast<double>(stop.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / kCalls;
}

double Median(double (&runs)[kRuns]) {
  std::sort(runs, runs + kRuns);
  return runs[kRuns / 2];
}

std::int32_t Transact(bool attach) {
  if (DetourTransactionBegin() != 0 || DetourUpdateThread(platform::CurrentThread()) != 0) return -1;
  attach ? DetourAttach(reinterpret_cast<void**>(const_cast<NoOp*>(&real)), reinterpret_cast<void*>(&Replacement))
         : DetourDetach(reinterpret_cast<void**>(const_cast<NoOp*>(&real)), reinterpret_cast<void*>(&Replacement));
  return DetourTransactionCommit();
}

// Microseconds per commit (an attach and a detach, alternating) while
// `threads` other threads wait, or spin when `busy`.
volatile LONG stop = 0;
DWORD WINAPI Spin(void*) {
  while (!stop) {
  }
  return 0;
}
DWORD WINAPI Wait(void* event) { return WaitForSingleObject(event, INFINITE); }

double MicrosecondsPerCommit(int threads, bool busy) {
  constexpr int kCommits = 200;
  stop = 0;
  HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> others;
  for (int i = 0; i < threads; ++i) {
    others.push_back(CreateThread(nullptr, 0, busy ? Spin : Wait, idle, 0, nullptr));
  }
  Sleep(50);  // all started
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCommits; ++i) {
    if (Transact(i % 2 == 0) != 0) std::printf("commit failed\n");
  }
  QueryPerformanceCounter(&end);
  stop = 1;
  SetEvent(idle);
  for (HANDLE h : others) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  CloseHandle(idle);
  return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / kCommits;
}

}  // namespace

int main() {
#ifdef _WIN64
  // mov [rsp+8], rbx (into the caller's home space); xor eax, eax; ret
  const unsigned char code[] = {0x48, 0x89, 0x5C, 0x24, 0x08, 0x31, 0xC0, 0xC3};
#else
  // mov edi, edi; push ebp; mov ebp, esp; xor eax, eax; pop ebp; ret
  const unsigned char code[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x31, 0xC0, 0x5D, 0xC3};
#endif
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  if (page == nullptr) return 1;
  std::memcpy(page, code, sizeof code);
  NoOp volatile target = reinterpret_cast<NoOp>(page);
  real = target;

  // Plain and hooked alternate, so that drift of the machine touches both alike.
  double plain[kRuns], hooked[kRuns], trampoline[kRuns];
  for (int run = 0; run < kRuns; ++run) {
    plain[run] = NanosecondsPerCall(target);
    if (Transact(true) != 0) return 1;
    hooked[run] = NanosecondsPerCall(target);
    trampoline[run] = NanosecondsPerCall(real);
    if (Transact(false) != 0) return 1;
  }
  const double p = Median(plain), h = Median(hooked), t = Median(trampoline);
  std::printf("%d calls per run, median of %d runs, ns per call\n", kCalls, kRuns);
  std::printf("plain no-op                             %6.2f\n", p);
  std::printf("trampoline alone                        %6.2f\n", t);
  std::printf("hooked (jump, replacement, trampoline)  %6.2f\n", h);
  std::printf("added by the hook                       %6.2f  (hooked / plain %.2f)\n", h - p, h / p);

  std::printf("\ncommit cost, median of %d runs, microseconds per commit\n", kRuns);
  std::printf("other threads   waiting   spinning\n");
  for (int threads : {0, 1, 8, 32}) {
    double waiting[kRuns], spinning[kRuns];
    for (int run = 0; run < kRuns; ++run) {
      waiting[run] = MicrosecondsPerCommit(threads, false);
      spinning[run] = MicrosecondsPerCommit(threads, true);
    }
    std::printf("%13d %9.0f %10.0f\n", threads, Median(waiting), Median(spinning));
  }
  VirtualFree(page, 0, MEM_RELEASE);
  return 0;
}
