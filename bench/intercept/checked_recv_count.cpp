// Instructions the interception adds to a recv on a socket whose response has
// been checked, for callgrind to count:
//   valgrind --tool=callgrind --callgrind-out-file=out checked_recv_count [open sockets]
//   callgrind_annotate --inclusive=yes out | grep -E 'Bare|Hooked'
// (Hooked - Bare) / Calls is the price of one checked recv.
#include <cstdio>
#include <cstdlib>

#include "intercept/winsock/connection_table.h"
#include "table_entries.h"
#include "intercept/winsock/real_calls.h"
#include "intercept/winsock/replacements.h"

namespace {

constexpr int Calls = 100000;
constexpr SOCKET Checked = 4;

int WSAAPI InstantRecv(SOCKET, char*, int length, int) { return length; }

__attribute__((noinline)) long BareRecvs() {
  char buffer[64];
  long total = 0;
  for (int i = 0; i < Calls; ++i) total += Real_recv(Checked, buffer, sizeof buffer, 0);
  return total;
}

__attribute__((noinline)) long HookedRecvs() {
  char buffer[64];
  long total = 0;
  for (int i = 0; i < Calls; ++i) total += Hook_recv(Checked, buffer, sizeof buffer, 0);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const long open = argc > 1 ? std::atol(argv[1]) : 100;
  Real_recv = InstantRecv;
  // Handles as Windows hands them out: multiples of four.
  for (long i = 1; i < open; ++i) EntryOf(connectionTable, Checked + 4 * static_cast<SOCKET>(i));
  EntryRef entry = EntryOf(connectionTable, Checked);
  entry->Update([](ConnectionRecord& record) { record.exchange.videoChecked = true; });
  long total = BareRecvs() + HookedRecvs();
  std::printf("%ld open sockets, %d calls each, %ld bytes\n", open, Calls, total);
  return 0;
}
