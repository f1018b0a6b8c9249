#pragma once
// Replacements for the seven Winsock functions the product intercepts: each
// counts its calls and calls on through the pointer the engine redirects.
#include <winsock2.h>

#include <atomic>
#include <cstdint>

namespace ws2_hooks {

enum Index { kConnect, kSend, kRecv, kCloseSocket, kWSAConnect, kWSARecv, kWSASend, kCount };
extern const char* const kNames[kCount];

extern std::atomic<int> hits[kCount];

struct Pair {
  void** pointer;
  void* detour;
};
// In the order the interception enlists them.
extern const Pair kPairs[kCount];

// Attaches or detaches all seven in one transaction; 0 when done.
std::int32_t TransactAll(bool attach);

extern decltype(&::closesocket) realCloseSocket;

}  // namespace ws2_hooks
