// Writing into the message ring while a reader drains it: messages per
// second, and what the named write lock costs of each write. Prints the
// median of several rounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "channel/circular_buffer.h"
#include "channel/ring_layout.h"
#include "channel/video_channel.h"
#include "channel/share_memory.h"
#include "channel/threading.h"

#ifdef _WIN32
#include <windows.h>
#define CURRENT_PROCESS_ID static_cast<unsigned long>(GetCurrentProcessId())
#else
#include <unistd.h>
#define CURRENT_PROCESS_ID static_cast<unsigned long>(getpid())
#endif

namespace {

namespace ring = zublib::ring;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kWritesPerRound = 20000;
constexpr int kBatch = 16;
constexpr int kLocksPerRound = 200000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  std::string suffix = "tesmo_bench_" + std::to_string(CURRENT_PROCESS_ID);
  // A record of the usual size.
  std::string message =
      "{\"content_length\":\"1048576\",\"dl\":false,\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
      "\"request\":\"GET /video/clip.mp4 HTTP/1.1\\r\\nHost: media.example\\r\\n"
      "User-Agent: vkbrowser\\r\\nAccept: */*\\r\\n\\r\\n\",\"task\":\"task-1\"}";

  zublib::CircularBuffer<tagShareMemData> buffer(zublib::channel::kVideoCapacity, suffix.c_str());
  zublib::ShareMemory block((ring::kBlockPrefix + suffix).c_str(), ring::BlockSizeFor(33));
  ring::RingView readerView(block.Data(), block.Size(), ring::SlotCountFor(zublib::channel::kVideoCapacity));
  if (!readerView.HoldsAllSlots()) {
    std::fprintf(stderr, "channel_bench: the ring block is not usable\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> taken{0};
  std::thread reader([&] {
    std::string text;
    while (!stop) {
      if (readerView.Take(text) == ring::RingView::TakeResult::Taken)
        ++taken;
      else
        std::this_thread::yield();
    }
  });

  // Batches of half the capacity into a ring the reader has emptied, so
  // every write finds room; only the writes are timed.
  std::vector<double> writeSeconds;
  long refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    double seconds = 0;
    for (int written = 0; written < kWritesPerRound; written += kBatch) {
      while (readerView.ReadIndex() != readerView.WriteIndex()) std::this_thread::yield();
      Clock::time_point start = Clock::now();
      for (int i = 0; i < kBatch; ++i) refused += buffer.Write(message.c_str()) ? 0 : 1;
      seconds += SecondsSince(start);
    }
    writeSeconds.push_back(seconds / kWritesPerRound);
  }
  stop = true;
  reader.join();

  Threading::Mutex lock((ring::kWriteLockPrefix + suffix).c_str());
  std::vector<double> lockSeconds;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kLocksPerRound; ++i) {
      lock.Lock();
      lock.Unlock();
    }
    lockSeconds.push_back(SecondsSince(start) / kLocksPerRound);
  }

  double perWrite = Median(writeSeconds), perLock = Median(lockSeconds);
  std::printf("message of %zu bytes, %d rounds, median\n", message.size(), kRounds);
  std::printf("write into a drained ring: %.0f messages/s, %.2f us per write (%ld of %d refused as full)\n",
              1.0 / perWrite, perWrite * 1e6, refused, kRounds * kWritesPerRound);
  std::printf("named write lock, Lock+Unlock uncontended: %.3f us per write (%.0f%% of a write)\n", perLock * 1e6,
              100.0 * perLock / perWrite);
  return 0;
}
