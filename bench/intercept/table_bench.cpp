// One lookup of an open socket's entry with 1, 100 and 10,000 sockets open:
// an ordered map of counted references under a critical section, the same map
// and a hash map under a reader-writer lock, and the connection table. "Copy"
// gets the entry as a call that works on the record does (a counted reference
// from a map, the table's EntryRef); "Gate" reads the gate only, as a call
// with nothing to do does.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "intercept/winsock/connection_table.h"
#include "table_entries.h"

namespace {

constexpr SOCKET First = 4;

// Handles as Windows hands them out: multiples of four; the one looked up is in the middle.
SOCKET Looked(std::int64_t open) { return First + 4 * static_cast<SOCKET>(open / 2); }

template <class Map, class Lock, class Guard>
struct Locked {
  Map map;
  Lock lock;
  explicit Locked(std::int64_t open) {
    for (std::int64_t i = 0; i < open; ++i) map.emplace(First + 4 * i, std::make_shared<ConnectionEntry>(0, Scheme::Http));
  }
  std::shared_ptr<ConnectionEntry> Copy(SOCKET socket) {
    Guard guard(lock);
    auto found = map.find(socket);
    return found == map.end() ? nullptr : found->second;
  }
  std::uint32_t Gate(SOCKET socket) {
    Guard guard(lock);
    auto found = map.find(socket);
    return found == map.end() ? 0 : found->second->Gate();
  }
};

using MapUnderSection = Locked<std::map<SOCKET, std::shared_ptr<ConnectionEntry>>, Threading::CriticalSection, Threading::SectionGuard>;
using MapUnderReadLock = Locked<std::map<SOCKET, std::shared_ptr<ConnectionEntry>>, Threading::ReadWriteLock, Threading::SharedGuard>;
using HashUnderReadLock =
    Locked<std::unordered_map<SOCKET, std::shared_ptr<ConnectionEntry>>, Threading::ReadWriteLock, Threading::SharedGuard>;

template <class Table>
void Copy(benchmark::State& state) {
  Table table(state.range(0));
  const SOCKET socket = Looked(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(table.Copy(socket));
}

template <class Table>
void Gate(benchmark::State& state) {
  Table table(state.range(0));
  const SOCKET socket = Looked(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(table.Gate(socket));
}

// The connection table, with the gate closed for GateSettled.
struct OpenAddressing {
  ConnectionTable table;
  explicit OpenAddressing(std::int64_t open) {
    for (std::int64_t i = 0; i < open; ++i)
      EntryOf(table, First + 4 * i)->Update([](ConnectionRecord& record) { record.exchange.videoChecked = true; });
  }
  EntryRef Copy(SOCKET socket) { return table.EntryAfterCall(socket, table.MarkBeforeCall()); }
  EntryRef Gate(SOCKET socket) {
    if (table.Skips(socket, gate::kResponseSettled)) return EntryRef();
    return table.EntryAfterCall(socket, table.MarkBeforeCall(), gate::kResponseSettled);
  }
};

#define TABLE_BENCHMARKS(Table)                       \
  BENCHMARK_TEMPLATE(Copy, Table)->Arg(1)->Arg(100)->Arg(10000); \
  BENCHMARK_TEMPLATE(Gate, Table)->Arg(1)->Arg(100)->Arg(10000);
TABLE_BENCHMARKS(MapUnderSection)
TABLE_BENCHMARKS(MapUnderReadLock)
TABLE_BENCHMARKS(HashUnderReadLock)
TABLE_BENCHMARKS(OpenAddressing)

}  // namespace
