// Prints the cost per call of a no-op function, plain and hooked with a
// replacement that only calls on through the trampoline. Run under Wine:
//   build/win/wine-run build/win/bench/hooking/hooking_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

}  // namespace

int main() {
  // mov edi, edi; push ebp; mov ebp, esp; xor eax, eax; pop ebp; ret
  const unsigned char code[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x31, 0xC0, 0x5D, 0xC3};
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
  VirtualFree(page, 0, MEM_RELEASE);
  return 0;
}
