// The Windows hook engine on synthetic functions: raw machine code placed in
// executable memory, so that each prologue is exactly the one wanted. Each
// architecture has its own tables of prologues.
#include "platform/hooking.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Function = int (*)(int);

Bytes Le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

// The rel32 from `end` to `to` (its low 32 bits).
Bytes Rel32(const std::uint8_t* end, const std::uint8_t* to) {
  return Le32(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(end)));
}

Bytes Le(const void* pointer) {
  Bytes bytes(sizeof pointer);
  std::memcpy(bytes.data(), &pointer, sizeof pointer);
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

#ifdef _WIN64
// return x + 7: lea eax, [rcx+7]; ret
const Bytes kPlus7{0x8D, 0x41, 0x07, 0xC3};
#else
// return x + 7: mov eax, [esp+4]; add eax, 7; ret
const Bytes kPlus7{0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x07, 0xC3};
#endif

// One page of machine code, executable and read-only except while placing.
class CodePage {
 public:
  CodePage()
      : base_(static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ))) {
    // Helpers the prologues below call or jump to, and data they read.
    get7_ = Place(2048, {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 7; ret
    plus7_ = Place(2056, kPlus7);
    seven_ = Place(2096, {0x07, 0x00, 0x00, 0x00, 0x00});  // the number 7, then a clear flag byte
  }
  ~CodePage() { VirtualFree(base_, 0, MEM_RELEASE); }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  std::uint8_t* At(std::size_t offset) const { return base_ + offset; }
  std::uint8_t* Place(std::size_t offset, const Bytes& code) {
    DWORD old = 0;
    VirtualProtect(base_, 4096, PAGE_EXECUTE_READWRITE, &old);
    std::memset(base_ + offset, 0xCC, 32);
    std::memcpy(base_ + offset, code.data(), code.size());
    VirtualProtect(base_, 4096, PAGE_EXECUTE_READ, &old);
    FlushInstructionCache(GetCurrentProcess(), base_ + offset, code.size());
    return base_ + offset;
  }
  DWORD Protection() const {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(base_, &info, sizeof info);
    return info.Protect;
  }
  const std::uint8_t* get7() const { return get7_; }
  const std::uint8_t* plus7() const { return plus7_; }
  const std::uint8_t* seven() const { return seven_; }
  const std::uint8_t* clearFlag() const { return seven_ + 4; }

 private:
  std::uint8_t* base_;
  std::uint8_t* get7_;
  std::uint8_t* plus7_;
  std::uint8_t* seven_;
};

// Each builds, for the address it will be placed at, a function (cdecl, or
// the x64 convention) returning its argument plus 7.
struct Synthetic {
  const char* name;
  std::function<Bytes(const std::uint8_t* at, const CodePage& page)> code;
};

// Each with the error the engine answers for it.
struct Refused {
  const char* name;
  Bytes code;
  std::int32_t error;
};

namespace error = platform::hook_error;

#ifdef _WIN64
const Synthetic kHookable[] = {
    {"Wine: sub rsp, 40",
     [](auto, auto&) { return Bytes{0x48, 0x83, 0xEC, 0x28, 0x8D, 0x41, 0x07, 0x48, 0x83, 0xC4, 0x28, 0xC3}; }},
    {"Wine: push rbx; sub rsp, 32",
     [](auto, auto&) { return Bytes{0x53, 0x48, 0x83, 0xEC, 0x20, 0x8D, 0x41, 0x07, 0x48, 0x83, 0xC4, 0x20, 0x5B, 0xC3}; }},
    {"Windows: mov [rsp+8], rbx",
     [](auto, auto&) { return Bytes{0x48, 0x89, 0x5C, 0x24, 0x08, 0x8D, 0x41, 0x07, 0xC3}; }},
    {"push r15; push r14",
     [](auto, auto&) { return Bytes{0x41, 0x57, 0x41, 0x56, 0x8D, 0x41, 0x07, 0x41, 0x5E, 0x41, 0x5F, 0xC3}; }},
    {"call rel32 first",
     [](const std::uint8_t* at, const CodePage& page) {
       return Cat({{0xE8}, Rel32(at + 5, page.get7()), {0x01, 0xC8, 0xC3}});  // add eax, ecx
     }},
    {"jz rel8 over moved bytes",
     [](auto, auto&) {
       // xor eax, eax; jz +3; sub eax, 99 (skipped); lea eax, [rcx+7]; ret
       return Bytes{0x31, 0xC0, 0x74, 0x03, 0x83, 0xE8, 0x63, 0x8D, 0x41, 0x07, 0xC3};
     }},
    {"jmp rel32 thunk",
     [](const std::uint8_t* at, const CodePage& page) { return Cat({{0xE9}, Rel32(at + 5, page.plus7())}); }},
    {"RIP-relative load: push rbx; mov eax, [rip+x]",
     [](const std::uint8_t* at, const CodePage& page) {
       return Cat({{0x53, 0x8B, 0x05}, Rel32(at + 7, page.seven()), {0x01, 0xC8, 0x5B, 0xC3}});  // add eax, ecx
     }},
    {"Wine closesocket: test byte ptr [rip+x], 1",
     [](const std::uint8_t* at, const CodePage& page) {
       // jnz to a return of 0 when the flag is set; it is clear
       return Cat({{0xF6, 0x05}, Rel32(at + 7, page.clearFlag()), {0x01, 0x75, 0x04, 0x8D, 0x41, 0x07, 0xC3, 0x31, 0xC0, 0xC3}});
     }},
    {"lea rax, [rip+x]",
     [](const std::uint8_t* at, const CodePage& page) {
       return Cat({{0x48, 0x8D, 0x05}, Rel32(at + 7, page.seven()), {0x8B, 0x00, 0x01, 0xC8, 0xC3}});
     }},
};

const Refused kRefused[] = {
    {"shorter than the jump", {0x31, 0xC0, 0xC3}, error::kTooShort},
    {"a branch back into the overwritten bytes", {0x31, 0xC0, 0xFF, 0xC0, 0x74, 0xFC, 0xC3}, error::kBranchIntoPatch},
    {"an unknown instruction", {0x55, 0x0F, 0x0B, 0x5D, 0xC3}, error::kUnknownInstruction},
    {"a call reading its own address", {0xE8, 0x00, 0x00, 0x00, 0x00, 0x58, 0xC3}, error::kUnmovable},
    {"a RIP-relative read of the overwritten bytes", {0x8B, 0x05, 0xFA, 0xFF, 0xFF, 0xFF, 0xC3}, error::kBranchIntoPatch},
};
#else
const Synthetic kHookable[] = {
    {"Wine send/recv: push ebp; mov ecx, imm32",
     [](auto, auto&) {
       return Bytes{0x55, 0xB9, 0x07, 0x00, 0x00, 0x00, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x01, 0xC8, 0x5D, 0xC3};
     }},
    {"Wine connect/closesocket/WSAConnect: lea ecx, [esp+4]; and esp, -16",
     [](auto, auto&) {
       return Bytes{0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89, 0xE5,
                    0x51, 0x8B, 0x01, 0x83, 0xC0, 0x07, 0x59, 0x5D, 0x8D, 0x61, 0xFC, 0xC3};
     }},
    {"Wine WSASend/WSARecv: push ebp; mov ebp, esp; and esp, -16",
     [](auto, auto&) {
       return Bytes{0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20,
                    0x8B, 0x45, 0x08, 0x83, 0xC0, 0x07, 0xC9, 0xC3};
     }},
    {"Windows: mov edi, edi; push ebp; mov ebp, esp",
     [](auto, auto&) { return Bytes{0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x83, 0xC0, 0x07, 0x5D, 0xC3}; }},
    {"call rel32 first",
     [](const std::uint8_t* at, const CodePage& page) {
       return Cat({{0xE8}, Rel32(at + 5, page.get7()), {0x03, 0x44, 0x24, 0x04, 0xC3}});  // add eax, [esp+4]
     }},
    {"jz rel8 over moved bytes",
     [](auto, auto&) {
       // xor ecx, ecx; jz +3; sub eax, 99 (skipped); mov eax, [esp+4]; add eax, 7; ret
       return Bytes{0x31, 0xC9, 0x74, 0x03, 0x83, 0xE8, 0x63, 0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x07, 0xC3};
     }},
    {"jmp rel32 thunk",
     [](const std::uint8_t* at, const CodePage& page) {
       return Cat({{0xE9}, Rel32(at + 5, page.plus7())});
     }},
};

const Refused kRefused[] = {
    {"shorter than the jump", {0x31, 0xC0, 0xC3}, error::kTooShort},
    {"a branch back into the overwritten bytes", {0x31, 0xC0, 0x40, 0x74, 0xFD, 0xC3}, error::kBranchIntoPatch},
    {"an unknown instruction", {0x55, 0x0F, 0x0B, 0x5D, 0xC3}, error::kUnknownInstruction},
    {"a call reading its own address", {0xE8, 0x00, 0x00, 0x00, 0x00, 0x58, 0xC3}, error::kUnmovable},
};
#endif

// The replacement of whatever function is hooked now: doubles the result of
// the real code, reached through the pointer the engine redirects.
Function volatile realFunction = nullptr;
std::atomic<int> entered{0};

int Replacement(int x) {
  ++entered;
  return realFunction(x) * 2;
}

void** RealPointer() { return reinterpret_cast<void**>(const_cast<Function*>(&realFunction)); }
void* Detour() { return reinterpret_cast<void*>(&Replacement); }

std::int32_t Transact(const std::function<void()>& enlist) {
  if (DetourTransactionBegin() != 0) return -1;
  if (DetourUpdateThread(platform::CurrentThread()) != 0) return -1;
  enlist();
  return DetourTransactionCommit();
}

std::int32_t Attach() {
  return Transact([] { DetourAttach(RealPointer(), Detour()); });
}
std::int32_t Detach() {
  return Transact([] { DetourDetach(RealPointer(), Detour()); });
}

Bytes Snapshot(const std::uint8_t* at) { return Bytes(at, at + 16); }

// Two threads call `target` (x + 7) while the hook goes in and out `rounds`
// times; the calls whose answer was wrong. A replacement that read the real
// pointer just after a detach and calls it just after the next attach goes
// through the hook twice, which is a right answer too. -1 when a transaction failed.
int WrongAnswersWhileHooksComeAndGo(Function target, int rounds) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  auto caller = [&] {
    for (int i = 0; !stop; i = (i + 1) & 0xFFFF) {
      const int r = target(i);
      if (r != i + 7 && r != 2 * (i + 7) && r != 4 * (i + 7)) ++wrong;
    }
  };
  std::thread a(caller), b(caller);
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) failed = Attach() != 0 || Detach() != 0;
  stop = true;
  a.join();
  b.join();
  return failed ? -1 : wrong.load();
}

class HookingTest : public ::testing::Test {
 protected:
  void SetUp() override { entered = 0; }
  CodePage page;
};

TEST_F(HookingTest, HooksEveryPrologueAtEveryAlignmentAndRemovesTheHookCleanly) {
  for (const auto& s : kHookable) {
    for (std::size_t align = 0; align < 8; ++align) {
      SCOPED_TRACE(std::string(s.name) + ", address % 8 = " + std::to_string(align));
      std::uint8_t* at = page.At(64 + align);
      page.Place(64 + align, s.code(at, page));
      const auto target = reinterpret_cast<Function>(at);
      const Bytes before = Snapshot(at);
      const DWORD protection = page.Protection();
      ASSERT_EQ(target(5), 12);

      realFunction = target;
      ASSERT_EQ(Attach(), 0);
      EXPECT_NE(realFunction, target);
      EXPECT_EQ(target(5), 24);  // enters the replacement
      EXPECT_EQ(target(0), 14);
      EXPECT_EQ(realFunction(5), 12);  // the trampoline runs the real code
      EXPECT_EQ(entered.exchange(0), 2);
      EXPECT_EQ(page.Protection(), protection);

      ASSERT_EQ(Detach(), 0);
      EXPECT_EQ(realFunction, target);
      EXPECT_EQ(Snapshot(at), before);
      EXPECT_EQ(target(5), 12);
      EXPECT_EQ(entered.load(), 0);
      EXPECT_EQ(page.Protection(), protection);
    }
  }
}

TEST_F(HookingTest, RefusesFunctionsItCannotMoveWithTheReasonAndChangesNothing) {
  for (const auto& s : kRefused) {
    SCOPED_TRACE(s.name);
    std::uint8_t* at = page.Place(64, s.code);
    const Bytes before = Snapshot(at);
    realFunction = reinterpret_cast<Function>(at);
    std::int32_t attached = 0;
    EXPECT_EQ(Transact([&] { attached = DetourAttach(RealPointer(), Detour()); }), s.error);
    EXPECT_EQ(attached, s.error);
    EXPECT_EQ(realFunction, reinterpret_cast<Function>(at));
    EXPECT_EQ(Snapshot(at), before);
  }
}

TEST_F(HookingTest, APointerToAnImportThunkHooksTheFunctionBehindIt) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  const auto target = reinterpret_cast<Function>(at);
  std::uint8_t* slotAt = page.Place(600, Le(at));
#ifdef _WIN64
  const Bytes thunk = Cat({{0xFF, 0x25}, Rel32(page.At(512 + 6), slotAt)});  // jmp [rip+slot]
#else
  const Bytes thunk = Cat({{0xFF, 0x25}, Le(slotAt)});  // jmp [slot]
#endif
  const auto viaThunk = reinterpret_cast<Function>(page.Place(512, thunk));
  const Bytes before = Snapshot(at), thunkBefore = Snapshot(page.At(512));

  realFunction = viaThunk;
  ASSERT_EQ(Attach(), 0);
  EXPECT_EQ(target(5), 24);
  EXPECT_EQ(viaThunk(5), 24);
  EXPECT_EQ(realFunction(5), 12);
  EXPECT_EQ(Snapshot(page.At(512)), thunkBefore);
  ASSERT_EQ(Detach(), 0);
  EXPECT_EQ(realFunction, target);  // the function's own address
  EXPECT_EQ(Snapshot(at), before);
  EXPECT_EQ(viaThunk(5), 12);
}

// One replacement for each of the synthetic functions, through its own pointer.
constexpr std::size_t kHookableCount = sizeof kHookable / sizeof kHookable[0];
Function reals[kHookableCount];

template <std::size_t i>
int Replace(int x) {
  return reals[i](x) * 2;
}

template <std::size_t... i>
constexpr std::array<Function, sizeof...(i)> ReplacementsOf(std::index_sequence<i...>) {
  return {Replace<i>...};
}

// Several pairs on one page, as the socket functions are: the commit installs
// all or none, and the page ends with its own protection either way.
class ManyPairs : public HookingTest {
 protected:
  static constexpr std::size_t kCount = kHookableCount;
  static int Plain(int x) { return x; }
  static constexpr std::array<Function, kCount> replacements = ReplacementsOf(std::make_index_sequence<kCount>());

  void SetUp() override {
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::size_t offset = 64 + 40 * i + i % 8;
      targets[i] = reinterpret_cast<Function>(page.Place(offset, kHookable[i].code(page.At(offset), page)));
      reals[i] = targets[i];
      before[i] = Snapshot(reinterpret_cast<std::uint8_t*>(targets[i]));
    }
  }
  void EnlistAll(bool attach) {
    for (std::size_t i = 0; i < kCount; ++i) {
      auto* pointer = reinterpret_cast<void**>(&reals[i]);
      auto* detour = reinterpret_cast<void*>(replacements[i]);
      attach ? DetourAttach(pointer, detour) : DetourDetach(pointer, detour);
    }
  }
  void ExpectUntouched() {
    for (std::size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(reals[i], targets[i]) << kHookable[i].name;
      EXPECT_EQ(Snapshot(reinterpret_cast<std::uint8_t*>(targets[i])), before[i]) << kHookable[i].name;
      EXPECT_EQ(targets[i](5), 12) << kHookable[i].name;
    }
  }
  Function targets[kCount];
  Bytes before[kCount];
};

TEST_F(ManyPairs, OneTransactionInstallsAndRemovesThemAll) {
  const DWORD protection = page.Protection();
  ASSERT_EQ(Transact([&] { EnlistAll(true); }), 0);
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(targets[i](5), 24) << kHookable[i].name;
    EXPECT_EQ(reals[i](5), 12) << kHookable[i].name;
  }
  EXPECT_EQ(page.Protection(), protection);
  ASSERT_EQ(Transact([&] { EnlistAll(false); }), 0);
  ExpectUntouched();
  EXPECT_EQ(page.Protection(), protection);
}

TEST_F(ManyPairs, OneRefusedPairLeavesEveryPairUninstalled) {
  std::uint8_t* refused = page.Place(1024, kRefused[2].code);
  Function refusedReal = reinterpret_cast<Function>(refused);
  EXPECT_NE(Transact([&] {
              EnlistAll(true);
              DetourAttach(reinterpret_cast<void**>(&refusedReal), reinterpret_cast<void*>(&Plain));
            }),
            0);
  ExpectUntouched();
  // The failed transaction is closed: the good pairs can still be installed.
  ASSERT_EQ(Transact([&] { EnlistAll(true); }), 0);
  EXPECT_EQ(targets[0](5), 24);
  ASSERT_EQ(Transact([&] { EnlistAll(false); }), 0);
  ExpectUntouched();
}

DWORD WINAPI Idle(void*) { return 0; }

TEST_F(HookingTest, RefusesMisuseOfTheTransaction) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  const auto target = reinterpret_cast<Function>(at);
  realFunction = target;

  EXPECT_NE(DetourAttach(RealPointer(), Detour()), 0);  // no transaction open
  EXPECT_NE(DetourTransactionCommit(), 0);

  ASSERT_EQ(DetourTransactionBegin(), 0);
  EXPECT_NE(DetourTransactionBegin(), 0);  // one at a time
  std::int32_t fromOtherThread = 0;
  std::thread([&] { fromOtherThread = DetourAttach(RealPointer(), Detour()); }).join();
  EXPECT_NE(fromOtherThread, 0);
  EXPECT_NE(DetourAttach(nullptr, Detour()), 0);
  EXPECT_NE(DetourTransactionCommit(), 0);  // the bad attach fails the whole transaction
  EXPECT_EQ(realFunction, target);

  // Another thread cannot be enlisted; the refusal abandons the transaction.
  HANDLE other = CreateThread(nullptr, 0, Idle, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_EQ(DetourTransactionBegin(), 0);
  EXPECT_NE(DetourUpdateThread(other), 0);
  EXPECT_NE(DetourTransactionCommit(), 0);
  ResumeThread(other);
  WaitForSingleObject(other, INFINITE);
  CloseHandle(other);

  // Detaching what was never attached, and attaching twice.
  EXPECT_NE(Detach(), 0);
  ASSERT_EQ(Attach(), 0);
  Function trampoline = realFunction;
  realFunction = target;
  EXPECT_NE(Attach(), 0);
  realFunction = trampoline;
  EXPECT_EQ(target(5), 24);
  ASSERT_EQ(Detach(), 0);
  EXPECT_EQ(target(5), 12);
}

// Threads keep calling while the hook comes and goes. The first instruction
// spans the whole jump, so a thread is either before it or past the bytes
// written; only a torn write can make it run a broken instruction.
TEST_F(HookingTest, ThreadsCallingMeanwhileNeverRunAHalfWrittenJump) {
#ifdef _WIN64
  const Bytes code{0xB8, 0x07, 0x00, 0x00, 0x00, 0x01, 0xC8, 0xC3};  // mov eax, 7; add eax, ecx
#else
  const Bytes code{0xB8, 0x07, 0x00, 0x00, 0x00, 0x03, 0x44, 0x24, 0x04, 0xC3};  // mov eax, 7; add eax, [esp+4]
#endif
  for (std::size_t align : {0, 5, 7}) {  // in one aligned 8-byte window, and straddling two
    SCOPED_TRACE("address % 8 = " + std::to_string(align));
    const auto target = reinterpret_cast<Function>(page.Place(64 + align, code));
    realFunction = target;
    EXPECT_EQ(WrongAnswersWhileHooksComeAndGo(target, 300), 0);
  }
}


// A thread caught in the middle of a call: it single-steps its call of a
// function until it reaches a chosen instruction, where a vectored handler
// keeps its state and parks it on a spin loop. The test then gives it that
// state back while it is suspended, so the commit finds a thread stopped
// exactly there, as if it had been preempted.
struct Stepping {
  static inline std::atomic<DWORD> thread{0};
  static inline const std::uint8_t* stopAt = nullptr;
  static inline const std::uint8_t* spin = nullptr;
  static inline CONTEXT state{};
  static inline std::atomic<bool> parked{false};
};

constexpr DWORD kTrapFlag = 0x100;

std::uintptr_t AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

#ifdef _WIN64
DWORD64& InstructionPointer(CONTEXT& context) { return context.Rip; }
#else
DWORD& InstructionPointer(CONTEXT& context) { return context.Eip; }
#endif

LONG WINAPI StepUntilTheStop(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || GetCurrentThreadId() != Stepping::thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT& context = *e->ContextRecord;
  if (InstructionPointer(context) == AddressOf(Stepping::stopAt)) {
    Stepping::state = context;
    Stepping::state.EFlags &= ~kTrapFlag;
    InstructionPointer(context) = AddressOf(Stepping::spin);
    context.EFlags &= ~kTrapFlag;
    Stepping::parked = true;
  } else {
    context.EFlags |= kTrapFlag;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct Call {
  Function function;
  int result;
};

DWORD WINAPI CallSingleStepping(void* argument) {
  auto* call = static_cast<Call*>(argument);
  Stepping::thread = GetCurrentThreadId();
#ifdef _WIN64
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
  call->result = call->function(5);
  return 0;
}

class StoppedThread : public HookingTest {
 protected:
  void SetUp() override {
    HookingTest::SetUp();
    handler = AddVectoredExceptionHandler(1, StepUntilTheStop);
    Stepping::spin = page.Place(2064, {0xEB, 0xFE});
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(handler);
    if (thread != nullptr) CloseHandle(thread);
  }

  // Starts a call of `function`, and leaves its thread suspended, stopped at
  // `stopAt` with the state it had there.
  void StartCallStoppedAt(Function function, const std::uint8_t* stopAt) {
    Stepping::stopAt = stopAt;
    Stepping::parked = false;
    call = {function, -1};
    thread = CreateThread(nullptr, 0, CallSingleStepping, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int i = 0; !Stepping::parked && i < 5000; ++i) Sleep(1);
    ASSERT_TRUE(Stepping::parked);
    for (;;) {
      SuspendThread(thread);
      if (StoppedAt() == AddressOf(Stepping::spin)) break;
      ResumeThread(thread);
      Sleep(1);
    }
    MoveTo(Stepping::state, AddressOf(stopAt));
  }
  std::uintptr_t StoppedAt() const {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
    return InstructionPointer(context);
  }
  void MoveTo(CONTEXT context, std::uintptr_t at) const {
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    InstructionPointer(context) = at;
    ASSERT_TRUE(SetThreadContext(thread, &context));
  }
  // Lets the call finish; its result.
  int Finish() {
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    return call.result;
  }

  PVOID handler = nullptr;
  HANDLE thread = nullptr;
  Call call{};
};

// Where a thread stopped in a prologue goes on: in the trampoline at the
// same instruction on attach, and back on detach.
const struct {
  std::size_t prologue;  // in kHookable
  std::size_t from;      // offset where the thread stopped
  std::size_t to;        // and where it must go on
} kMoves[] = {
#ifdef _WIN64
    {0, 4, 4},  // Wine, after sub rsp, 40
    {1, 1, 1},  // Wine, after push rbx
    {3, 2, 2},  // after push r15
    {3, 4, 4},  //   and after push r14
    {5, 2, 2},  // jz rel8, which the trampoline holds as jz rel32
    {7, 1, 1},  // after push rbx, before a RIP-relative load
#else
    {0, 1, 1},  // Wine send/recv, after push ebp
    {1, 4, 4},  // Wine connect, after lea ecx, [esp+4]
    {2, 1, 1},  // Wine WSARecv, after push ebp
    {2, 3, 3},  //   and after mov ebp, esp
    {3, 2, 2},  // Windows, after mov edi, edi
    {5, 2, 2},  // jz rel8, which the trampoline holds as jz rel32
#endif
};

TEST_F(StoppedThread, AttachMovesAThreadInsideTheMovedBytesToTheTrampoline) {
  for (const auto& m : kMoves) {
    SCOPED_TRACE(std::string(kHookable[m.prologue].name) + ", stopped at +" + std::to_string(m.from));
    std::uint8_t* at = page.Place(64, kHookable[m.prologue].code(page.At(64), page));
    const auto target = reinterpret_cast<Function>(at);
    realFunction = target;
    StartCallStoppedAt(target, at + m.from);
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(StoppedAt(), AddressOf(reinterpret_cast<void*>(realFunction)) + m.to);
    EXPECT_EQ(Finish(), 12);  // the real code, finished in the trampoline
    EXPECT_EQ(target(5), 24);
    ASSERT_EQ(Detach(), 0);
    CloseHandle(thread);
    thread = nullptr;
  }
}

TEST_F(StoppedThread, DetachMovesAThreadInsideTheTrampolineBackToTheTarget) {
  for (const auto& m : kMoves) {
    SCOPED_TRACE(std::string(kHookable[m.prologue].name) + ", stopped at +" + std::to_string(m.to));
    std::uint8_t* at = page.Place(64, kHookable[m.prologue].code(page.At(64), page));
    realFunction = reinterpret_cast<Function>(at);
    ASSERT_EQ(Attach(), 0);
    const auto* trampoline = reinterpret_cast<const std::uint8_t*>(realFunction);
    StartCallStoppedAt(realFunction, trampoline + m.to);
    ASSERT_EQ(Detach(), 0);
    EXPECT_EQ(StoppedAt(), AddressOf(at + m.from));
    EXPECT_EQ(Finish(), 12);
    CloseHandle(thread);
    thread = nullptr;
  }
}

TEST_F(StoppedThread, AThreadAboutToEnterStaysAndEntersTheReplacement) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  realFunction = reinterpret_cast<Function>(at);
  StartCallStoppedAt(realFunction, at);
  ASSERT_EQ(Attach(), 0);
  EXPECT_EQ(StoppedAt(), AddressOf(at));
  EXPECT_EQ(Finish(), 24);
  EXPECT_EQ(entered.load(), 1);
  ASSERT_EQ(Detach(), 0);
}

TEST_F(StoppedThread, AThreadInsideAnInstructionFailsTheCommitAndNothingChanges) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  const auto target = reinterpret_cast<Function>(at);
  realFunction = target;
  const Bytes before = Snapshot(at);
#ifdef _WIN64
  const std::size_t boundary = 4, inside = 2;  // after sub rsp, 40, and inside it
#else
  const std::size_t boundary = 1, inside = 3;  // after push ebp, and inside mov ecx, 7
#endif
  StartCallStoppedAt(target, at + boundary);
  MoveTo(Stepping::state, AddressOf(at + inside));
  EXPECT_EQ(Attach(), error::kThreadMidInstruction);
  EXPECT_EQ(StoppedAt(), AddressOf(at + inside));
  EXPECT_EQ(realFunction, target);
  EXPECT_EQ(Snapshot(at), before);
  MoveTo(Stepping::state, AddressOf(at + boundary));
  EXPECT_EQ(Finish(), 12);
  ASSERT_EQ(Attach(), 0);  // the engine is ready again
  ASSERT_EQ(Detach(), 0);
}

DWORD WINAPI WaitForEvent(void* event) { return WaitForSingleObject(event, INFINITE); }

TEST_F(HookingTest, AThreadThatCannotBeSuspendedFailsTheCommitAndNothingChanges) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  const auto target = reinterpret_cast<Function>(at);
  realFunction = target;
  const Bytes before = Snapshot(at);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
  int suspensions = 0;
  while (SuspendThread(thread) != static_cast<DWORD>(-1) && suspensions < 1000) ++suspensions;
  ASSERT_LT(suspensions, 1000);  // the suspend count has its limit

  EXPECT_NE(Attach(), 0);
  EXPECT_EQ(realFunction, target);
  EXPECT_EQ(Snapshot(at), before);
  EXPECT_EQ(target(5), 12);

  while (suspensions-- > 0) ResumeThread(thread);
  ASSERT_EQ(Attach(), 0);
  EXPECT_EQ(target(5), 24);
  ASSERT_EQ(Detach(), 0);
  SetEvent(event);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(event);
}

// More threads than the engine's first reservation: the stop makes room
// and starts over, and still catches the callers.
TEST_F(HookingTest, StopsEveryThreadOfAProcessWithMany) {
  std::uint8_t* at = page.Place(64, kHookable[0].code(page.At(64), page));
  const auto target = reinterpret_cast<Function>(at);
  realFunction = target;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> waiting;
  for (int i = 0; i < 150; ++i) waiting.push_back(CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr));
  const int wrong = WrongAnswersWhileHooksComeAndGo(target, 20);
  SetEvent(event);
  for (HANDLE h : waiting) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  CloseHandle(event);
  EXPECT_EQ(wrong, 0);
}

#ifdef _WIN64
// The 64-bit engine's memory: the relay and the trampoline of a target within
// ±2 GiB of it, or a clean refusal. Each case places its target far from
// every module and from the others' pages, where it can fill the space
// around the target.
class FarTarget : public HookingTest {
 protected:
  static constexpr std::uintptr_t kReach = std::uintptr_t{1} << 31;
  static constexpr std::uintptr_t kGranularity = 0x10000;

  // Code at `base`, away from everything else.
  void PlaceAt(std::uintptr_t base, const Bytes& code) {
    at = static_cast<std::uint8_t*>(
        VirtualAlloc(reinterpret_cast<void*>(base), 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_EQ(AddressOf(at), base);
    std::memcpy(at, code.data(), code.size());
    FlushInstructionCache(GetCurrentProcess(), at, code.size());
  }
  // Reserves every free granule within reach of the target but the one at `hole` (0: none).
  void FillAround(std::uintptr_t hole) {
    const std::uintptr_t end = AddressOf(at) + kReach;
    for (std::uintptr_t next = AddressOf(at) - kReach; next < end;) {
      MEMORY_BASIC_INFORMATION info{};
      ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(next), &info, sizeof info), 0u);
      const std::uintptr_t regionEnd = std::min(AddressOf(info.BaseAddress) + info.RegionSize, end);
      if (info.State == MEM_FREE) {
        const std::uintptr_t from = (next + kGranularity - 1) & ~(kGranularity - 1);
        for (std::uintptr_t piece = from; piece < (regionEnd & ~(kGranularity - 1));) {
          const std::uintptr_t stop = hole > piece && hole < regionEnd ? hole : regionEnd & ~(kGranularity - 1);
          if (stop > piece) Reserve(piece, stop - piece);
          piece = stop == hole ? hole + kGranularity : stop;
        }
      }
      next = regionEnd;
    }
  }
  void TearDown() override {
    for (void* r : reserved) VirtualFree(r, 0, MEM_RELEASE);
    if (at != nullptr) VirtualFree(at, 0, MEM_RELEASE);
    HookingTest::TearDown();
  }
  // Where the jump written over the target leads.
  std::uintptr_t Relay() const {
    std::int32_t rel = 0;
    std::memcpy(&rel, at + 1, sizeof rel);
    return AddressOf(at) + 5 + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(rel));
  }

  std::uint8_t* at = nullptr;
  std::vector<void*> reserved;

 private:
  void Reserve(std::uintptr_t from, std::uintptr_t size) {
    void* r = VirtualAlloc(reinterpret_cast<void*>(from), size, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(r, nullptr) << std::hex << from << " " << size;
    reserved.push_back(r);
  }
};

TEST_F(FarTarget, TheRelayAndTrampolineLieInTheOnlyFreeMemoryInReach) {
  const std::uintptr_t base = 0x500000000000, hole = base + (std::uintptr_t{1} << 30);
  PlaceAt(base, kHookable[0].code(nullptr, page));
  FillAround(hole);
  realFunction = reinterpret_cast<Function>(at);
  ASSERT_EQ(Attach(), 0);
  EXPECT_EQ(at[0], 0xE9);
  EXPECT_EQ(Relay() & ~(kGranularity - 1), hole);
  EXPECT_EQ(AddressOf(reinterpret_cast<void*>(realFunction)) & ~(kGranularity - 1), hole);
  const auto* relay = reinterpret_cast<const std::uint8_t*>(Relay());
  const Bytes absolute = Cat({{0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}, Le(Detour())});
  EXPECT_EQ(Bytes(relay, relay + absolute.size()), absolute);
  EXPECT_EQ(reinterpret_cast<Function>(at)(5), 24);
  EXPECT_EQ(realFunction(5), 12);
  ASSERT_EQ(Detach(), 0);
  EXPECT_EQ(reinterpret_cast<Function>(at)(5), 12);
}

TEST_F(FarTarget, NoFreeMemoryInReachRefusesTheWholeTransaction) {
  PlaceAt(0x510000000000, kHookable[0].code(nullptr, page));
  FillAround(0);
  const Bytes before = Snapshot(at);
  std::uint8_t* nearby = page.Place(64, kHookable[0].code(page.At(64), page));
  const Bytes nearbyBefore = Snapshot(nearby);
  realFunction = reinterpret_cast<Function>(nearby);
  Function farReal = reinterpret_cast<Function>(at);
  std::int32_t farAttached = 0;
  EXPECT_EQ(Transact([&] {
              DetourAttach(RealPointer(), Detour());
              farAttached = DetourAttach(reinterpret_cast<void**>(&farReal), Detour());
            }),
            error::kOutOfReach);
  EXPECT_EQ(farAttached, error::kOutOfReach);
  EXPECT_EQ(realFunction, reinterpret_cast<Function>(nearby));
  EXPECT_EQ(farReal, reinterpret_cast<Function>(at));
  EXPECT_EQ(Snapshot(at), before);
  EXPECT_EQ(Snapshot(nearby), nearbyBefore);
  EXPECT_EQ(realFunction(5), 12);
}

TEST_F(FarTarget, AnOperandOutOfTheTrampolinesReachRefusesTheHook) {
  // mov eax, [rip+x] with x just short of 2 GiB back, where the only free
  // memory in reach is 1 GiB ahead: 3 GiB from the operand.
  const std::uintptr_t base = 0x520000000000, hole = base + (std::uintptr_t{1} << 30);
  PlaceAt(base, Cat({{0x8B, 0x05}, Le32(0x80010000u), {0x01, 0xC8, 0xC3}}));
  FillAround(hole);
  const Bytes before = Snapshot(at);
  realFunction = reinterpret_cast<Function>(at);
  EXPECT_EQ(Attach(), error::kOutOfReach);
  EXPECT_EQ(realFunction, reinterpret_cast<Function>(at));
  EXPECT_EQ(Snapshot(at), before);
}
#endif

}  // namespace
