// What the interception adds to a send/recv pair on a socket whose response
// has been checked, over a loopback connection, and what a table lookup costs
// with 10,000 open sockets. Prints medians of seven rounds.
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "entry/tesmo_factory.h"
#include "intercept/winsock/connection_table.h"
#include "table_entries.h"
#include "intercept/winsock/real_calls.h"
#include "intercept/winsock/replacements.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 7, PairsPerRound = 20000, Lookups = 1000000, OpenSockets = 10000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Nanoseconds per send/recv pair of 64 bytes.
double TimePairs(SOCKET client, SOCKET server) {
  char out[64] = {}, in[64];
  auto start = Clock::now();
  for (int i = 0; i < PairsPerRound; ++i) {
    send(client, out, sizeof out, 0);
    for (int got = 0; got < static_cast<int>(sizeof in);) got += recv(server, in + got, sizeof in - got, 0);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / PairsPerRound;
}

int WSAAPI InstantSend(SOCKET, const char*, int length, int) { return length; }
int WSAAPI InstantRecv(SOCKET, char*, int length, int) { return length; }

// Nanoseconds per send/recv pair of 64 bytes, each call taking no time of its own.
template <class Send, class Recv>
double TimeInstantPairs(Send sendCall, Recv recvCall, SOCKET socket) {
  char buffer[64] = {};
  auto start = Clock::now();
  for (int i = 0; i < PairsPerRound * 50; ++i) {
    sendCall(socket, buffer, sizeof buffer, 0);
    recvCall(socket, buffer, sizeof buffer, 0);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (PairsPerRound * 50);
}

void MarkChecked(SOCKET socket) {
  // As a followed socket is once its response has been recognised: the
  // receive that started the response put the record back to Idle.
  EntryOf(connectionTable, socket)->Update([](ConnectionRecord& record) {
    record.exchange.videoChecked = true;
    record.state = Idle;
  });
}

}  // namespace

int main() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  SOCKET server = accept(listener, nullptr, nullptr);

  TesmoFactory& factory = TesmoFactory::instance();
  std::vector<double> plain, hooked;
  for (int round = 0; round < Rounds; ++round) {
    plain.push_back(TimePairs(client, server));
    factory.StartHook();
    // Checked afresh each round: what a followed request appends to its record stays small.
    connectionTable.Remove(client);
    connectionTable.Remove(server);
    MarkChecked(client);
    MarkChecked(server);
    hooked.push_back(TimePairs(client, server));
    factory.StopHook();
  }
  double plainPair = Median(plain), hookedPair = Median(hooked);
  std::printf("send/recv pair, unhooked: %.0f ns\n", plainPair);
  std::printf("send/recv pair, hooked, checked socket: %.0f ns\n", hookedPair);
  std::printf("added per call: %.0f ns\n", (hookedPair - plainPair) / 2);

  // The loopback's own time varies by far more than the interception costs,
  // so the same pair again with real functions that return at once.
  SendFunction realSend = Real_send;
  RecvFunction realRecv = Real_recv;
  Real_send = InstantSend;
  Real_recv = InstantRecv;
  std::vector<double> instant, intercepted;
  for (int round = 0; round < Rounds; ++round) {
    instant.push_back(TimeInstantPairs(InstantSend, InstantRecv, client));
    MarkChecked(client);
    intercepted.push_back(TimeInstantPairs(Hook_send, Hook_recv, client));
  }
  Real_send = realSend;
  Real_recv = realRecv;
  std::printf("replacements over instant functions, checked socket: %.1f ns added per call\n",
              (Median(intercepted) - Median(instant)) / 2);

  ConnectionTable table;
  for (SOCKET socket = 1; socket <= OpenSockets; ++socket) EntryOf(table, socket * 4);
  std::vector<double> lookups;
  for (int round = 0; round < Rounds; ++round) {
    auto start = Clock::now();
    SOCKET key = 1;
    for (int i = 0; i < Lookups; ++i) {
      key = (key * 7919 + 13) % OpenSockets + 1;
      if (!EntryOf(table, key * 4)) return 1;
    }
    lookups.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / Lookups);
  }
  std::printf("table lookup with %d open sockets: %.1f ns\n", OpenSockets, Median(lookups));

  closesocket(client);
  closesocket(server);
  closesocket(listener);
  WSACleanup();
  return 0;
}
