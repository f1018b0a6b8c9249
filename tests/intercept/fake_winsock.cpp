#include "fake_winsock.h"

#include <algorithm>
#include <cstring>

#include "platform/readable_memory.h"

FakeWinsock* FakeWinsock::current = nullptr;

namespace {

int WSAAPI FakeConnect(SOCKET socket, const sockaddr*, int length) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastLength = length;
  return fake.Finish(0);
}

int WSAAPI FakeSend(SOCKET socket, const char* buffer, int length, int) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastBuffer = buffer;
  fake.lastLength = length;
  if (fake.failWith != 0) return fake.Finish(0);
  // As Winsock: bytes it cannot read are a fault of the caller's, answered with an error.
  if (length > 0 && !platform::IsReadable(buffer, static_cast<std::size_t>(length))) {
    WSASetLastError(10014);
    ++fake.calls;
    return -1;
  }
  return fake.Finish(fake.TakeOut(buffer, length));
}

int WSAAPI FakeRecv(SOCKET socket, char* buffer, int length, int flags) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastBuffer = buffer;
  fake.lastLength = length;
  if (fake.failWith != 0) return fake.Finish(0);
  return fake.Finish(fake.HandOut(buffer, length, (flags & MSG_PEEK) != 0));
}

int WSAAPI FakeCloseSocket(SOCKET socket) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  return fake.Finish(0);
}

int WSAAPI FakeWSAConnect(SOCKET socket, const sockaddr*, int length, LPWSABUF, LPWSABUF, LPQOS, LPQOS) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastLength = length;
  return fake.Finish(0);
}

int WSAAPI FakeWSASend(SOCKET socket, LPWSABUF buffers, DWORD count, DWORD* sent, DWORD, LPWSAOVERLAPPED,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastBuffer = buffers;
  fake.lastCount = count;
  if (fake.failWith != 0) return fake.Finish(0);
  DWORD total = 0;
  for (DWORD i = 0; i < count; ++i) total += fake.TakeOut(buffers[i].buf, static_cast<int>(buffers[i].len));
  if (sent) *sent = total;
  return fake.Finish(0);
}

int WSAAPI FakeWSARecv(SOCKET socket, LPWSABUF buffers, DWORD count, DWORD* received, DWORD* flags,
                       LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  FakeWinsock& fake = *FakeWinsock::current;
  fake.lastSocket = socket;
  fake.lastBuffer = buffers;
  fake.lastCount = count;
  if (fake.failWith != 0) return fake.Finish(0);
  const bool peek = flags && (*flags & MSG_PEEK);
  // Winsock rewrites the flags on the way out: only the ones given on entry tell a peek.
  if (flags) *flags = 0;
  DWORD total = 0;
  for (DWORD i = 0; i < count; ++i) {
    total += fake.HandOut(buffers[i].buf, static_cast<int>(buffers[i].len), peek);
    if (peek) break;  // the double peeks into the first buffer only
  }
  if (received) *received = total;
  return fake.Finish(0);
}

}  // namespace

FakeWinsock::FakeWinsock()
    : savedConnect(Real_connect),
      savedSend(Real_send),
      savedRecv(Real_recv),
      savedCloseSocket(Real_closesocket),
      savedWSAConnect(Real_WSAConnect),
      savedWSASend(Real_WSASend),
      savedWSARecv(Real_WSARecv) {
  current = this;
  Real_connect = FakeConnect;
  Real_send = FakeSend;
  Real_recv = FakeRecv;
  Real_closesocket = FakeCloseSocket;
  Real_WSAConnect = FakeWSAConnect;
  Real_WSASend = FakeWSASend;
  Real_WSARecv = FakeWSARecv;
}

FakeWinsock::~FakeWinsock() {
  Real_connect = savedConnect;
  Real_send = savedSend;
  Real_recv = savedRecv;
  Real_closesocket = savedCloseSocket;
  Real_WSAConnect = savedWSAConnect;
  Real_WSASend = savedWSASend;
  Real_WSARecv = savedWSARecv;
  current = nullptr;
}

void FakeWinsock::Deliver(const std::string& bytes) {
  incomingSize = std::min(bytes.size(), sizeof incoming);
  std::memcpy(incoming, bytes.data(), incomingSize);
  incomingTaken = 0;
}

int FakeWinsock::Finish(int result) {
  if (duringNextCall) {
    std::function<void()> during = std::move(duringNextCall);
    duringNextCall = nullptr;
    during();
  }
  ++calls;
  if (failWith != 0) {
    WSASetLastError(failWith);
    return SOCKET_ERROR;
  }
  WSASetLastError(errorAfterSuccess);
  return result;
}

int FakeWinsock::TakeOut(const char* bytes, int length) {
  std::size_t taken = length < 0 ? 0 : static_cast<std::size_t>(length);
  if (sendLimit >= 0) taken = std::min(taken, static_cast<std::size_t>(sendLimit));
  taken = std::min(taken, sizeof peer - peerSize);
  std::memcpy(peer + peerSize, bytes, taken);
  peerSize += taken;
  return static_cast<int>(taken);
}

int FakeWinsock::HandOut(char* buffer, int length, bool peek) {
  std::size_t given = std::min(length < 0 ? 0 : static_cast<std::size_t>(length), incomingSize - incomingTaken);
  std::memcpy(buffer, incoming + incomingTaken, given);
  if (!peek) incomingTaken += given;
  return static_cast<int>(given);
}
