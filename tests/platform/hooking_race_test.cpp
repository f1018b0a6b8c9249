// Hooks go in and out, again and again, while threads run inside the hooked
// functions. A thread that has run a target's first instruction when
// the jump is written would run into the middle of the jump; the commit stops
// every other thread and moves such a thread to its copy of the instruction.
//
// By hand only, never in CTest: `hooking_race_tests.exe --no-thread-stop`
// runs the same with the stop turned off, where a crash is the expected end.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/hooking.h"
#include "ws2_32_hooks.h"

namespace {

// A crash ends the program with the exception's code, without Wine's
// debugger (which may leave the exit code 0).
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* e) {
  std::printf("crash: exception %08lx at %p\n", e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
const auto kCrashFilter = SetUnhandledExceptionFilter(EndOnCrash);


class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& argument : platform::ProcessArguments()) {
      if (argument == L"--no-thread-stop") {
        std::printf("the commit does not stop other threads: a crash is expected\n");
        platform::hook_testing::StopOtherThreads(false);
      }
    }
  }
  void TearDown() override { platform::hook_testing::StopOtherThreads(true); }
};

// Runs `work` on `count` threads, each given its index, until `cycle` has
// run `cycles` times on this thread.
void RaceCycles(int cycles, int count, const std::function<void(int, const std::atomic<bool>&)>& work,
                const std::function<void()>& cycle) {
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      ++started;
      work(i, stop);
    });
  }
  // Without the stop the cycles are quick: they start once every thread is
  // well into its calls.
  while (started < count) Sleep(1);
  Sleep(100);
  for (int i = 0; i < cycles; ++i) cycle();
  stop = true;
  for (auto& t : threads) t.join();
}

// Synthetic functions with the prologues of Wine's ws2_32, each returning
// its argument plus one.
using Bytes = std::vector<std::uint8_t>;
using Function = int (*)(int);

constexpr std::size_t kOne = 1024;  // where the page holds the number 1

const struct {
  const char* name;
  Bytes code;
  std::size_t offset;    // in its page: inside one aligned 8-byte window, or across two
  std::size_t readsOne;  // where a RIP-relative disp32 to the page's 1 goes; 0 when none
} kPrologues[] = {
#ifdef _WIN64
    {"sub rsp, 40", {0x48, 0x83, 0xEC, 0x28, 0x8D, 0x41, 0x01, 0x48, 0x83, 0xC4, 0x28, 0xC3}, 64 + 1, 0},
    {"push rbx; sub rsp, 32",
     {0x53, 0x48, 0x83, 0xEC, 0x20, 0x8D, 0x41, 0x01, 0x48, 0x83, 0xC4, 0x20, 0x5B, 0xC3}, 128 + 5, 0},
    {"push rbx; mov eax, [rip+x]", {0x53, 0x8B, 0x05, 0, 0, 0, 0, 0x01, 0xC8, 0x5B, 0xC3}, 192 + 6, 3},
#else
    {"push ebp; mov ecx, 1", {0x55, 0xB9, 0x01, 0x00, 0x00, 0x00, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x01, 0xC8, 0x5D, 0xC3},
     64 + 1, 0},
    {"lea ecx, [esp+4]; and esp, -16",
     {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89, 0xE5,
      0x51, 0x8B, 0x01, 0x83, 0xC0, 0x01, 0x59, 0x5D, 0x8D, 0x61, 0xFC, 0xC3},
     128 + 5, 0},
    {"push ebp; mov ebp, esp; and esp, -16",
     {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20, 0x8B, 0x45, 0x08, 0x83, 0xC0, 0x01, 0xC9, 0xC3},
     192 + 6, 0},
#endif
};
constexpr int kFunctions = 3;

Function reals[kFunctions];
int Replace0(int x) { return reals[0](x) * 2; }
int Replace1(int x) { return reals[1](x) * 2; }
int Replace2(int x) { return reals[2](x) * 2; }
const Function kReplacements[kFunctions] = {Replace0, Replace1, Replace2};

std::int32_t TransactSynthetic(bool attach) {
  if (DetourTransactionBegin() != 0 || DetourUpdateThread(platform::CurrentThread()) != 0) return -1;
  for (int i = 0; i < kFunctions; ++i) {
    auto* pointer = reinterpret_cast<void**>(&reals[i]);
    auto* detour = reinterpret_cast<void*>(kReplacements[i]);
    attach ? DetourAttach(pointer, detour) : DetourDetach(pointer, detour);
  }
  return DetourTransactionCommit();
}

// A replacement that read the real pointer just after one detach and calls
// it just after the next attach goes through the hook twice: 4 (x + 1).
// Counted per thread, so that the loops spend their time in the calls.
struct Counts {
  long long plain = 0, hooked = 0, twice = 0, wrong = 0;
  int Check(int x, int r) {
    r == x + 1 ? ++plain : r == 2 * (x + 1) ? ++hooked : r == 4 * (x + 1) ? ++twice : ++wrong;
    return r;
  }
  void Add(const Counts& c) {
    plain += c.plain;
    hooked += c.hooked;
    twice += c.twice;
    wrong += c.wrong;
  }
};

class SyntheticRace : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    page = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(page, nullptr);
    page[kOne] = 1;
    for (int i = 0; i < kFunctions; ++i) {
      std::uint8_t* at = page + kPrologues[i].offset;
      std::memcpy(at, kPrologues[i].code.data(), kPrologues[i].code.size());
      if (const std::size_t field = kPrologues[i].readsOne) {
        const auto rel = static_cast<std::int32_t>(page + kOne - (at + field + 4));
        std::memcpy(at + field, &rel, sizeof rel);
      }
      targets[i] = reals[i] = reinterpret_cast<Function>(at);
    }
    std::memcpy(original, page, sizeof original);
    DWORD old = 0;
    VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old);
  }
  void TearDown() override {
    VirtualFree(page, 0, MEM_RELEASE);
    RaceTest::TearDown();
  }

  // A tight loop over one target: always about to enter, or just inside, its prologue.
  void CallInALoop(int index, const std::atomic<bool>& stop, long long calls = -1) {
    Counts counts;
    const Function f = targets[index % kFunctions];
    for (int x = 0; calls-- != 0 && !stop.load(std::memory_order_relaxed); x = (x + 1) & 0xFFFF) {
      counts.Check(x, f(x));
    }
    Merge(counts);
  }
  void Merge(const Counts& c) {
    std::lock_guard<std::mutex> hold(lock);
    total.Add(c);
  }
  void Cycles(int cycles, int threads, const std::function<void(int, const std::atomic<bool>&)>& work) {
    RaceCycles(cycles, threads, work, [&] {
      failedCommits += TransactSynthetic(true) != 0;
      failedCommits += TransactSynthetic(false) != 0;
    });
    std::printf("%lld plain, %lld hooked, %lld hooked twice\n", total.plain, total.hooked, total.twice);
    EXPECT_EQ(failedCommits, 0);
    EXPECT_EQ(total.wrong, 0);
    EXPECT_GT(total.plain, 0);
    EXPECT_GT(total.hooked, 0);
    for (int i = 0; i < kFunctions; ++i) {
      EXPECT_EQ(reals[i], targets[i]) << kPrologues[i].name;
      EXPECT_EQ(std::memcmp(page + kPrologues[i].offset, original + kPrologues[i].offset, kPrologues[i].code.size()), 0)
          << kPrologues[i].name;
    }
  }

  std::uint8_t* page = nullptr;
  std::uint8_t original[2048];  // the page's code as placed
  Function targets[kFunctions] = {};
  std::mutex lock;
  Counts total;
  int failedCommits = 0;
};

TEST_F(SyntheticRace, WineProloguesWithThreadsInsideThem) {
  Cycles(500, 8, [&](int index, const std::atomic<bool>& stop) {
    if (index < 6) return CallInALoop(index, stop);
    // Real work between calls: a running sum over a buffer, through all three.
    Counts counts;
    std::vector<int> buffer(256);
    for (int round = 0; !stop; ++round) {
      long long sum = 0;
      for (int i = 0; i < 256; ++i) {
        buffer[i] = counts.Check(i, targets[(i + round) % kFunctions](i));
        sum += buffer[i] % (i + 2);
      }
      if (sum < 0) ++counts.wrong;
    }
    Merge(counts);
  });
}

// Threads that start and end during the commits are stopped too, or have
// ended: neither fails a commit.
TEST_F(SyntheticRace, ThreadsStartingAndEndingMeanwhile) {
  Cycles(300, 8, [&](int index, const std::atomic<bool>& stop) {
    if (index < 4) return CallInALoop(index, stop);
    while (!stop) {
      std::thread([&] { CallInALoop(index, stop, 20000); }).join();
    }
  });
}

// The real ws2_32: loopback exchanges on four threads, four more calling
// recv and WSARecv on an empty non-blocking socket as fast as they can, and
// six more calling closesocket on a non-socket or WSASend without buffers. Under
// Wine only these last calls never wait for the server: they enter a prologue
// every few tens of nanoseconds, and make the race sharp.
class Loopback {
 public:
  Loopback() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    address_ = address;
  }
  ~Loopback() { closesocket(listener_); }
  // A connected pair: client first.
  std::pair<SOCKET, SOCKET> Connect() {
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(client, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    return {client, accept(listener_, nullptr, nullptr)};
  }

 private:
  SOCKET listener_;
  sockaddr_in address_{};
};

bool SendAll(SOCKET s, const std::string& text, bool wsa) {
  if (!wsa) return send(s, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
  WSABUF buffer{static_cast<ULONG>(text.size()), const_cast<char*>(text.data())};
  DWORD sent = 0;
  return WSASend(s, &buffer, 1, &sent, 0, nullptr, nullptr) == 0 && sent == text.size();
}

std::string ReceiveExactly(SOCKET s, std::size_t count, bool wsa) {
  std::string got(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    int n = 0;
    if (!wsa) {
      n = recv(s, &got[have], static_cast<int>(count - have), 0);
    } else {
      WSABUF buffer{static_cast<ULONG>(count - have), &got[have]};
      DWORD received = 0, flags = 0;
      n = WSARecv(s, &buffer, 1, &received, &flags, nullptr, nullptr) == 0 ? static_cast<int>(received) : -1;
    }
    if (n <= 0) return got.substr(0, have);
    have += static_cast<std::size_t>(n);
  }
  return got;
}

TEST_F(RaceTest, RealWinsockWithExchangesAndEmptyNonBlockingReads) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  for (auto& h : ws2_hooks::hits) h = 0;
  const std::string request = "GET /clip.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 4\r\n\r\nabcd";
  Loopback loopback;
  std::vector<std::pair<SOCKET, SOCKET>> pairs;
  for (int i = 0; i < 8; ++i) pairs.push_back(loopback.Connect());
  for (const auto& p : pairs) ASSERT_NE(p.second, INVALID_SOCKET);

  std::atomic<int> wrong{0}, exchanges{0}, emptyReads{0}, quickFailures{0};
  int failedCommits = 0;
  RaceCycles(
      1000, 14,  // real calls are slower: more cycles, for as many threads caught
      [&](int index, const std::atomic<bool>& stop) {
        if (index >= 8) {
          int count = 0, bad = 0;
          for (; !stop.load(std::memory_order_relaxed); ++count) {
            const bool close = index < 10;
            const int r = close ? closesocket(INVALID_SOCKET) : WSASend(pairs[0].first, nullptr, 0, nullptr, 0, nullptr, nullptr);
            if (r != SOCKET_ERROR || WSAGetLastError() != (close ? WSAENOTSOCK : WSAEFAULT)) ++bad;
          }
          quickFailures += count;
          wrong += bad;
          return;
        }
        const auto [client, server] = pairs[index];
        if (index < 4) {
          for (int round = 0; !stop; ++round) {
            const bool wsa = (round + index) % 2 == 1;
            if (!SendAll(client, request, wsa) || ReceiveExactly(server, request.size(), !wsa) != request ||
                !SendAll(server, response, !wsa) || ReceiveExactly(client, response.size(), wsa) != response) {
              ++wrong;
              return;
            }
            ++exchanges;
          }
          return;
        }
        u_long nonBlocking = 1;
        ioctlsocket(client, FIONBIO, &nonBlocking);
        char byte;
        WSABUF buffer{1, &byte};
        for (int round = 0; !stop; ++round) {
          DWORD received = 0, flags = 0;
          const int r = round % 2 == 0 ? recv(client, &byte, 1, 0)
                                       : WSARecv(client, &buffer, 1, &received, &flags, nullptr, nullptr);
          if (r != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) ++wrong;
          ++emptyReads;
        }
      },
      [&] {
        failedCommits += ws2_hooks::TransactAll(true) != 0;
        failedCommits += ws2_hooks::TransactAll(false) != 0;
      });

  EXPECT_EQ(failedCommits, 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(exchanges.load(), 0);
  EXPECT_GT(emptyReads.load(), 0);
  EXPECT_GT(quickFailures.load(), 0);
  EXPECT_GT(ws2_hooks::hits[ws2_hooks::kRecv].load(), 0);
  EXPECT_GT(ws2_hooks::hits[ws2_hooks::kWSARecv].load(), 0);
  std::printf("%d exchanges, %d empty reads, %d quick failures; %d recv and %d WSARecv hooked\n",
              exchanges.load(), emptyReads.load(), quickFailures.load(), ws2_hooks::hits[ws2_hooks::kRecv].load(),
              ws2_hooks::hits[ws2_hooks::kWSARecv].load());
  for (const auto& p : pairs) {
    closesocket(p.first);
    closesocket(p.second);
  }
  WSACleanup();
}

}  // namespace
