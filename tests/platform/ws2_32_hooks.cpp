#include "ws2_32_hooks.h"

#include <ws2tcpip.h>

#include "platform/hooking.h"

namespace ws2_hooks {

const char* const kNames[kCount] = {"connect", "send", "recv", "closesocket", "WSAConnect", "WSARecv", "WSASend"};

std::atomic<int> hits[kCount];

namespace {

decltype(&::connect) realConnect = ::connect;
decltype(&::send) realSend = ::send;
decltype(&::recv) realRecv = ::recv;
decltype(&::WSAConnect) realWSAConnect = ::WSAConnect;
decltype(&::WSARecv) realWSARecv = ::WSARecv;
decltype(&::WSASend) realWSASend = ::WSASend;

int WSAAPI HookConnect(SOCKET s, const sockaddr* a, int l) {
  ++hits[kConnect];
  return realConnect(s, a, l);
}
int WSAAPI HookSend(SOCKET s, const char* b, int l, int f) {
  ++hits[kSend];
  return realSend(s, b, l, f);
}
int WSAAPI HookRecv(SOCKET s, char* b, int l, int f) {
  ++hits[kRecv];
  return realRecv(s, b, l, f);
}
int WSAAPI HookCloseSocket(SOCKET s) {
  ++hits[kCloseSocket];
  return realCloseSocket(s);
}
int WSAAPI HookWSAConnect(SOCKET s, const sockaddr* a, int l, LPWSABUF in, LPWSABUF out, LPQOS q, LPQOS g) {
  ++hits[kWSAConnect];
  return realWSAConnect(s, a, l, in, out, q, g);
}
int WSAAPI HookWSARecv(SOCKET s, LPWSABUF b, DWORD n, LPDWORD got, LPDWORD f, LPWSAOVERLAPPED o,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE r) {
  ++hits[kWSARecv];
  return realWSARecv(s, b, n, got, f, o, r);
}
int WSAAPI HookWSASend(SOCKET s, LPWSABUF b, DWORD n, LPDWORD sent, DWORD f, LPWSAOVERLAPPED o,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE r) {
  ++hits[kWSASend];
  return realWSASend(s, b, n, sent, f, o, r);
}

template <typename F>
Pair PairOf(F* pointer, F detour) {
  return {reinterpret_cast<void**>(pointer), reinterpret_cast<void*>(detour)};
}

}  // namespace

decltype(&::closesocket) realCloseSocket = ::closesocket;

const Pair kPairs[kCount] = {
    PairOf(&realConnect, &HookConnect),
    PairOf(&realSend, &HookSend),
    PairOf(&realRecv, &HookRecv),
    PairOf(&realCloseSocket, &HookCloseSocket),
    PairOf(&realWSAConnect, &HookWSAConnect),
    PairOf(&realWSARecv, &HookWSARecv),
    PairOf(&realWSASend, &HookWSASend),
};

std::int32_t TransactAll(bool attach) {
  if (DetourTransactionBegin() != 0) return -1;
  if (DetourUpdateThread(platform::CurrentThread()) != 0) return -1;
  for (const auto& p : kPairs) attach ? DetourAttach(p.pointer, p.detour) : DetourDetach(p.pointer, p.detour);
  return DetourTransactionCommit();
}

}  // namespace ws2_hooks
