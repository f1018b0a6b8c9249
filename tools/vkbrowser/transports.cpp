#include "transports.h"

namespace {

// connect, send and recv on a blocking socket.
class PlainTransport : public Transport {
 public:
  int Connect(const sockaddr_in& address) override {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return WSAGetLastError();
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return WSAGetLastError();
    return 0;
  }
  int SendAll(const char* bytes, int length, int& error) override {
    int total = 0;
    while (total < length) {
      int sent = send(socket_, bytes + total, length - total, 0);
      if (sent <= 0) {
        error = WSAGetLastError();
        return -1;
      }
      total += sent;
    }
    return total;
  }
  int Receive(char* buffer, int length, int& error) override {
    int got = recv(socket_, buffer, length, 0);
    if (got < 0) error = WSAGetLastError();
    return got;
  }
};

// WSAConnect, WSASend and WSARecv without an overlapped record: each call
// completes before it returns.
class WsaTransport : public Transport {
 public:
  int Connect(const sockaddr_in& address) override {
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    if (socket_ == INVALID_SOCKET) return WSAGetLastError();
    if (WSAConnect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address, nullptr, nullptr, nullptr,
                   nullptr) != 0) {
      return WSAGetLastError();
    }
    return 0;
  }
  int SendAll(const char* bytes, int length, int& error) override {
    int total = 0;
    while (total < length) {
      WSABUF buffer{static_cast<ULONG>(length - total), const_cast<char*>(bytes + total)};
      DWORD sent = 0;
      if (WSASend(socket_, &buffer, 1, &sent, 0, nullptr, nullptr) != 0 || sent == 0) {
        error = WSAGetLastError();
        return -1;
      }
      total += static_cast<int>(sent);
    }
    return total;
  }
  int Receive(char* buffer, int length, int& error) override {
    WSABUF wsaBuffer{static_cast<ULONG>(length), buffer};
    DWORD got = 0, flags = 0;
    if (WSARecv(socket_, &wsaBuffer, 1, &got, &flags, nullptr, nullptr) != 0) {
      error = WSAGetLastError();
      return -1;
    }
    return static_cast<int>(got);
  }
};

// WSASend and WSARecv with an overlapped record and an event: a call either
// completes at once or is pending (997) and is waited for.
class OverlappedTransport : public Transport {
 public:
  explicit OverlappedTransport(CallCounts& counts) : counts_(counts) {}
  ~OverlappedTransport() override {
    if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
  }
  int Connect(const sockaddr_in& address) override {
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (socket_ == INVALID_SOCKET) return WSAGetLastError();
    event_ = WSACreateEvent();
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return WSAGetLastError();
    return 0;
  }
  int SendAll(const char* bytes, int length, int& error) override {
    int total = 0;
    while (total < length) {
      WSABUF buffer{static_cast<ULONG>(length - total), const_cast<char*>(bytes + total)};
      WSAOVERLAPPED overlapped{};
      overlapped.hEvent = event_;
      DWORD sent = 0;
      if (WSASend(socket_, &buffer, 1, &sent, 0, &overlapped, nullptr) != 0) {
        if (WSAGetLastError() != WSA_IO_PENDING) {
          error = WSAGetLastError();
          return -1;
        }
        ++counts_.sendPending;
      }
      if (!Complete(overlapped, sent, error) || sent == 0) return -1;
      total += static_cast<int>(sent);
    }
    return total;
  }
  int Receive(char* buffer, int length, int& error) override {
    WSABUF wsaBuffer{static_cast<ULONG>(length), buffer};
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    DWORD got = 0, flags = 0;
    if (WSARecv(socket_, &wsaBuffer, 1, &got, &flags, &overlapped, nullptr) != 0) {
      if (WSAGetLastError() != WSA_IO_PENDING) {
        error = WSAGetLastError();
        return -1;
      }
      ++counts_.recvPending;
    }
    if (!Complete(overlapped, got, error)) return -1;
    return static_cast<int>(got);
  }

 private:
  // Waits for the operation (also one that completed at once, which still
  // signals the event) and takes its transferred count.
  bool Complete(WSAOVERLAPPED& overlapped, DWORD& transferred, int& error) {
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(socket_, &overlapped, &transferred, TRUE, &flags)) {
      error = WSAGetLastError();
      return false;
    }
    WSAResetEvent(event_);
    return true;
  }
  CallCounts& counts_;
  WSAEVENT event_ = WSA_INVALID_EVENT;
};

// connect, send and recv on a non-blocking socket, waiting in select
// whenever a call answers 10035.
class NonBlockingTransport : public Transport {
 public:
  explicit NonBlockingTransport(CallCounts& counts) : counts_(counts) {}
  int Connect(const sockaddr_in& address) override {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return WSAGetLastError();
    u_long on = 1;
    ioctlsocket(socket_, FIONBIO, &on);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
    ++counts_.connectWouldBlock;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_, &writable);
    FD_SET(socket_, &failed);
    if (select(0, nullptr, &writable, &failed, nullptr) <= 0) return WSAGetLastError();
    int soError = 0, size = sizeof soError;
    getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
    return soError;
  }
  int SendAll(const char* bytes, int length, int& error) override {
    int total = 0;
    while (total < length) {
      int sent = send(socket_, bytes + total, length - total, 0);
      if (sent > 0) {
        total += sent;
        continue;
      }
      if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        error = sent == 0 ? WSAECONNRESET : WSAGetLastError();
        return -1;
      }
      ++counts_.sendWouldBlock;
      if (!Wait(false, error)) return -1;
    }
    return total;
  }
  int Receive(char* buffer, int length, int& error) override {
    for (;;) {
      int got = recv(socket_, buffer, length, 0);
      if (got >= 0) return got;
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        error = WSAGetLastError();
        return -1;
      }
      if (!Wait(true, error)) return -1;
    }
  }

 private:
  bool Wait(bool forReading, int& error) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    if (select(0, forReading ? &set : nullptr, forReading ? nullptr : &set, nullptr, nullptr) <= 0) {
      error = WSAGetLastError();
      return false;
    }
    return true;
  }
  CallCounts& counts_;
};

}  // namespace

Transport::~Transport() { Close(); }

void Transport::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

std::unique_ptr<Transport> MakeTransport(Client client, CallCounts& counts) {
  switch (client) {
    case Client::Wsa:
      return std::make_unique<WsaTransport>();
    case Client::Overlapped:
      return std::make_unique<OverlappedTransport>(counts);
    case Client::NonBlocking:
      return std::make_unique<NonBlockingTransport>(counts);
    default:
      return std::make_unique<PlainTransport>();
  }
}
