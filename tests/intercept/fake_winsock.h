#pragma once
// Test doubles behind the Real_ pointers: a scripted Winsock that records
// what went out and delivers chosen bytes, results and error numbers.
// It allocates nothing while it runs, so allocation-failure tests count only
// the interception's own allocations.
#include <cstddef>
#include <functional>
#include <string>

#include "intercept/winsock/real_calls.h"

class FakeWinsock {
 public:
  FakeWinsock();
  ~FakeWinsock();
  FakeWinsock(const FakeWinsock&) = delete;
  FakeWinsock& operator=(const FakeWinsock&) = delete;

  // Script for the following calls.
  int failWith = 0;                        // non-zero: every call returns -1 with this error number
  int errorAfterSuccess = 0;               // the error number Winsock reports after a call that worked
  int sendLimit = -1;                      // the most bytes one send takes; -1 takes all
  void Deliver(const std::string& bytes);  // what the next receives hand out, in order
  // Runs once, inside the next call, after its bytes moved and before it returns: what other
  // threads do while a call is in flight. Calls it makes are not given it again.
  std::function<void()> duringNextCall;

  // What happened.
  int calls = 0;
  std::string Peer() const { return std::string(peer, peerSize); }
  void ClearPeer() { peerSize = 0; }
  SOCKET lastSocket = 0;
  const void* lastBuffer = nullptr;
  int lastLength = 0;
  DWORD lastCount = 0;

  // Internals for the doubles.
  static FakeWinsock* current;
  int Finish(int result);
  int TakeOut(const char* bytes, int length);
  // A peek hands out the same bytes again on the next receive.
  int HandOut(char* buffer, int length, bool peek);

 private:
  char peer[8192];
  std::size_t peerSize = 0;
  char incoming[8192];
  std::size_t incomingSize = 0, incomingTaken = 0;
  ConnectFunction savedConnect;
  SendFunction savedSend;
  RecvFunction savedRecv;
  CloseSocketFunction savedCloseSocket;
  WSAConnectFunction savedWSAConnect;
  WSASendFunction savedWSASend;
  WSARecvFunction savedWSARecv;
};
