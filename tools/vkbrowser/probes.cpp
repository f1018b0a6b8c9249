#include "probes.h"

#include <winsock2.h>

namespace {

void Print(std::FILE* out, const char* name, int result) {
  int error = WSAGetLastError();
  std::fprintf(out, "probe %s result=%d error=%d\n", name, result, error);
}

sockaddr_in Loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

void RunFailingCalls(unsigned short closedPort, std::FILE* out) {
  sockaddr_in closed = Loopback(closedPort);
  const sockaddr* to = reinterpret_cast<const sockaddr*>(&closed);
  char buffer[64] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  WSASetLastError(0);
  Print(out, "connect-refused", connect(s, to, sizeof closed));
  closesocket(s);

  s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  WSASetLastError(0);
  Print(out, "wsaconnect-refused", WSAConnect(s, to, sizeof closed, nullptr, nullptr, nullptr, nullptr));
  closesocket(s);

  s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  WSASetLastError(0);
  Print(out, "connect-nonblocking", connect(s, to, sizeof closed));
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval limit{5, 0};
  select(0, nullptr, nullptr, &failed, &limit);
  int soError = 0, size = sizeof soError;
  getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
  std::fprintf(out, "probe connect-nonblocking-outcome error=%d\n", soError);
  closesocket(s);

  s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  WSASetLastError(0);
  Print(out, "send-unconnected", send(s, buffer, static_cast<int>(sizeof buffer), 0));
  WSASetLastError(0);
  Print(out, "recv-unconnected", recv(s, buffer, static_cast<int>(sizeof buffer), 0));
  WSABUF wsaBuffer{sizeof buffer, buffer};
  DWORD count = 0, flags = 0;
  WSASetLastError(0);
  Print(out, "wsasend-unconnected", WSASend(s, &wsaBuffer, 1, &count, 0, nullptr, nullptr));
  WSASetLastError(0);
  Print(out, "wsarecv-unconnected", WSARecv(s, &wsaBuffer, 1, &count, &flags, nullptr, nullptr));
  WSASetLastError(0);
  Print(out, "closesocket", closesocket(s));
  WSASetLastError(0);
  Print(out, "closesocket-again", closesocket(s));
  WSASetLastError(0);
  Print(out, "recv-closed-handle", recv(s, buffer, static_cast<int>(sizeof buffer), 0));
  WSASetLastError(0);
  Print(out, "send-closed-handle", send(s, buffer, static_cast<int>(sizeof buffer), 0));
}
