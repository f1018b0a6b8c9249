// The Windows hook engine on the real ws2_32.dll functions, over loopback
// connections the test makes itself.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hooking.h"
#include "ws2_32_hooks.h"

namespace {

using namespace ws2_hooks;

std::vector<std::uint8_t> Snapshot(const void* at) {
  const auto* bytes = static_cast<const std::uint8_t*>(at);
  return {bytes, bytes + 16};
}

class Ws2Hooking : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ws2 = GetModuleHandleA("ws2_32.dll");
    ASSERT_NE(ws2, nullptr);
    for (int i = 0; i < kCount; ++i) {
      exported[i] = reinterpret_cast<void*>(GetProcAddress(ws2, kNames[i]));
      ASSERT_NE(exported[i], nullptr) << kNames[i];
      before[i] = Snapshot(exported[i]);
      hits[i] = 0;
    }
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  }
  void TearDown() override {
    realCloseSocket(listener);
    WSACleanup();
  }

  template <typename F>
  F Exported(Index i) const {
    return reinterpret_cast<F>(exported[i]);
  }
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&address); }
  SOCKET Accept() { return accept(listener, nullptr, nullptr); }

  HMODULE ws2 = nullptr;
  void* exported[kCount] = {};
  std::vector<std::uint8_t> before[kCount];
  SOCKET listener = INVALID_SOCKET;
  sockaddr_in address{};
};

TEST_F(Ws2Hooking, EveryCallEntersTheReplacementAndTheTrampolinesReachWinsock) {
  ASSERT_EQ(TransactAll(true), 0);
  for (int i = 0; i < kCount; ++i) EXPECT_NE(*kPairs[i].pointer, exported[i]) << kNames[i];

  // Each function once directly and once through the address taken before the attach.
  const auto preConnect = Exported<decltype(&::connect)>(kConnect);
  const auto preSend = Exported<decltype(&::send)>(kSend);
  const auto preRecv = Exported<decltype(&::recv)>(kRecv);
  const auto preCloseSocket = Exported<decltype(&::closesocket)>(kCloseSocket);
  const auto preWSAConnect = Exported<decltype(&::WSAConnect)>(kWSAConnect);
  const auto preWSARecv = Exported<decltype(&::WSARecv)>(kWSARecv);
  const auto preWSASend = Exported<decltype(&::WSASend)>(kWSASend);

  SOCKET clients[4], servers[4];
  for (auto& c : clients) c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(clients[0], Address(), sizeof address), 0);
  servers[0] = Accept();
  ASSERT_EQ(preConnect(clients[1], Address(), sizeof address), 0);
  servers[1] = Accept();
  ASSERT_EQ(WSAConnect(clients[2], Address(), sizeof address, nullptr, nullptr, nullptr, nullptr), 0);
  servers[2] = Accept();
  ASSERT_EQ(preWSAConnect(clients[3], Address(), sizeof address, nullptr, nullptr, nullptr, nullptr), 0);
  servers[3] = Accept();
  for (auto s : servers) ASSERT_NE(s, INVALID_SOCKET);

  char in[2];
  ASSERT_EQ(send(clients[0], "ab", 2, 0), 2);
  ASSERT_EQ(recv(servers[0], in, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(in, 2), "ab");
  ASSERT_EQ(preSend(clients[0], "cd", 2, 0), 2);
  ASSERT_EQ(preRecv(servers[0], in, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(in, 2), "cd");

  auto wsaSend = [](decltype(&::WSASend) f, SOCKET s, const char* text) {
    WSABUF buffer{2, const_cast<char*>(text)};
    DWORD sent = 0;
    return f(s, &buffer, 1, &sent, 0, nullptr, nullptr) == 0 ? static_cast<int>(sent) : -1;
  };
  auto wsaRecv = [](decltype(&::WSARecv) f, SOCKET s) {
    char bytes[2];
    WSABUF buffer{2, bytes};
    DWORD got = 0, flags = MSG_WAITALL;
    return f(s, &buffer, 1, &got, &flags, nullptr, nullptr) == 0 ? std::string(bytes, got) : std::string("error");
  };
  ASSERT_EQ(wsaSend(&WSASend, clients[1], "ef"), 2);
  EXPECT_EQ(wsaRecv(&WSARecv, servers[1]), "ef");
  ASSERT_EQ(wsaSend(preWSASend, clients[1], "gh"), 2);
  EXPECT_EQ(wsaRecv(preWSARecv, servers[1]), "gh");

  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(closesocket(clients[i]), 0);
    EXPECT_EQ(preCloseSocket(servers[i]), 0);
  }
  EXPECT_EQ(send(clients[0], "x", 1, 0), SOCKET_ERROR);  // really closed
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  // Wine's WSAConnect calls connect itself, so connect is entered once more for each.
  const int expected[kCount] = {4, 3, 2, 8, 2, 2, 2};
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(hits[i].load(), expected[i]) << kNames[i];

  ASSERT_EQ(TransactAll(false), 0);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(*kPairs[i].pointer, exported[i]) << kNames[i];
    EXPECT_EQ(Snapshot(exported[i]), before[i]) << kNames[i];
    hits[i] = 0;
  }
  EXPECT_EQ(preSend(INVALID_SOCKET, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(hits[i].load(), 0) << kNames[i];
}

TEST_F(Ws2Hooking, AttachAndDetachRepeatLeavingTheSameBytes) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(TransactAll(true), 0);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);  // the trampoline's real closesocket
    ASSERT_EQ(TransactAll(false), 0);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(Snapshot(exported[i]), before[i]) << kNames[i];
  }
  EXPECT_EQ(hits[kCloseSocket].load(), 3);
}

}  // namespace
