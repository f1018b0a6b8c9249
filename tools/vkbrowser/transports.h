#pragma once
// The ways the host drives a socket: each is one family of Winsock calls, so
// that every intercepted function is exercised the way a browser calls it.
#include <winsock2.h>

#include <memory>

#include "options.h"

// How often the calls did not complete at once.
struct CallCounts {
  int connectWouldBlock = 0;
  int sendWouldBlock = 0;
  int sendPending = 0;
  int recvPending = 0;
};

class Transport {
 public:
  virtual ~Transport();
  // 0, or the Winsock error number of the call that failed.
  virtual int Connect(const sockaddr_in& address) = 0;
  // Sends all `length` bytes; the total the send calls reported (which may
  // differ from `length` if something in between rewrites the bytes), or -1.
  virtual int SendAll(const char* bytes, int length, int& error) = 0;
  // Bytes received (above 0), 0 when the peer closed, or -1.
  virtual int Receive(char* buffer, int length, int& error) = 0;
  void Close();

 protected:
  SOCKET socket_ = INVALID_SOCKET;
};

std::unique_ptr<Transport> MakeTransport(Client client, CallCounts& counts);
