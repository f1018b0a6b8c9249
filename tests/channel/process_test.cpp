// Named objects and the ring between processes. The program starts itself
// again in a child mode (first argument "--child") to play the other process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/circular_buffer.h"
#include "channel/ring_layout.h"
#include "channel/video_channel.h"
#include "channel/share_memory.h"
#include "channel/threading.h"
#include "child_process.h"
#include "platform/sync.h"

namespace {

using namespace std::chrono_literals;
namespace ring = zublib::ring;

constexpr std::uint32_t kChildTimeout = 60000;

std::string Name(const char* what) { return std::string("tesmo_process_") + what + "_" + UniqueTag(); }

std::unique_ptr<ChildProcess> StartChild(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"--child"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return ChildProcess::Start(SelfPath(), all);
}

// The text writer `writer`'s thread `thread` sends as its message `number`:
// a length and filler that depend on all three, so a torn slot shows.
std::string MessageText(int writer, int thread, int number) {
  std::string head = std::to_string(writer) + ":" + std::to_string(thread) + ":" + std::to_string(number) + ":";
  std::size_t length = (number * 131 + thread * 17) % 4000;
  return head + std::string(length, static_cast<char>('a' + (writer * 7 + thread * 3 + number) % 26));
}

// Child modes ---------------------------------------------------------------

int WaitForEvent(const std::string& name, const std::string& ready) {
  Threading::AutoResetEvent event(false, name.c_str());
  Threading::AutoResetEvent(false, ready.c_str()).Set();
  return event.WaitOne(30000) == 0 ? 0 : 1;
}

int HoldMutexAndEnd(const std::string& name) {
  Threading::Mutex mutex(name.c_str());
  // Ends at once, as a crash would: no unlock, no close, no clean-up.
  std::_Exit(mutex.Lock() == 1 ? 0 : 1);
}

int LockMutexUntilTold(const std::string& name, const std::string& taken, const std::string& finish) {
  Threading::Mutex mutex(name.c_str());
  if (mutex.Lock() != 1) return 1;
  Threading::AutoResetEvent(false, taken.c_str()).Set();
  Threading::AutoResetEvent finished(false, finish.c_str());
  int result = finished.WaitOne(30000) == 0 ? 0 : 2;
  mutex.Unlock();
  return result;
}

int WriteMessages(const std::string& suffix, int writer, int threads, int perThread) {
  zublib::CircularBuffer<tagShareMemData> buffer(zublib::channel::kVideoCapacity, suffix.c_str());
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&buffer, writer, t, perThread] {
      for (int n = 0; n < perThread; ++n) {
        std::string text = MessageText(writer, t, n);
        // A full ring drops the message; this writer tries again until it is taken.
        while (buffer.Write(text.c_str()) != zublib::WriteOutcome::Written) std::this_thread::sleep_for(1ms);
      }
    });
  for (auto& worker : workers) worker.join();
  return 0;
}

int RunChild(int argc, char** argv) {
  std::vector<std::string> a(argv + 2, argv + argc);
  if (a.size() == 3 && a[0] == "wait-event") return WaitForEvent(a[1], a[2]);
  if (a.size() == 2 && a[0] == "hold-mutex") return HoldMutexAndEnd(a[1]);
  if (a.size() == 4 && a[0] == "lock-mutex") return LockMutexUntilTold(a[1], a[2], a[3]);
  if (a.size() == 5 && a[0] == "write") return WriteMessages(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
  return 64;
}

// Tests ---------------------------------------------------------------------

TEST(ProcessTest, OneSetReleasesExactlyOneWaitingProcess) {
  std::string name = Name("event");
  Threading::AutoResetEvent event(false, name.c_str());
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const char* ready : {"ready1", "ready2"}) {
    std::string readyName = name + ready;
    Threading::AutoResetEvent readyEvent(false, readyName.c_str());
    children.push_back(StartChild({"wait-event", name, readyName}));
    ASSERT_TRUE(children.back());
    ASSERT_EQ(readyEvent.WaitOne(kChildTimeout), 0);
  }
  std::this_thread::sleep_for(100ms);  // both are in their wait now
  ASSERT_TRUE(event.Set());
  auto deadline = std::chrono::steady_clock::now() + 20s;
  int ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
    for (auto& child : children) ended += child->Running() ? 0 : 1;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(ended, 1);
  std::this_thread::sleep_for(200ms);
  ended = 0;
  for (auto& child : children) ended += child->Running() ? 0 : 1;
  EXPECT_EQ(ended, 1);
  ASSERT_TRUE(event.Set());
  for (auto& child : children) EXPECT_EQ(child->WaitFor(kChildTimeout), 0);
  EXPECT_EQ(event.WaitOne(0), 0x102);
}

TEST(ProcessTest, MutexOfAProcessThatEndedIsTakenByTheNextLock) {
  std::string name = Name("mutex");
  Threading::Mutex mutex(name.c_str());  // keeps the name alive between the children
  auto holder = StartChild({"hold-mutex", name});
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->WaitFor(kChildTimeout), 0);

  std::string taken = name + "_taken", finish = name + "_finish";
  Threading::AutoResetEvent takenEvent(false, taken.c_str());
  Threading::AutoResetEvent finishEvent(false, finish.c_str());
  auto next = StartChild({"lock-mutex", name, taken, finish});
  ASSERT_TRUE(next);
  ASSERT_EQ(takenEvent.WaitOne(20000), 0);
  // Held by the other process now.
  platform::Handle probe = platform::CreateMutexObject(std::wstring(name.begin(), name.end()));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(platform::WaitForObject(probe, 0), platform::kWaitTimeout);
  finishEvent.Set();
  EXPECT_EQ(next->WaitFor(kChildTimeout), 0);
  EXPECT_EQ(platform::WaitForObject(probe, 5000), platform::kWaitSignaled);
  platform::ReleaseMutexObject(probe);
  platform::CloseObject(probe);
}

// Another process that holds the ring's write lock keeps a writer waiting a
// bounded time only: the record is dropped, and the next one gets through once
// the lock is free, also when its holder ended without unlocking.
TEST(ProcessTest, WriteLockHeldElsewhereDropsTheRecordAndNoMore) {
  const std::string suffix = Name("held_ring");
  zublib::CircularBuffer<tagShareMemData> buffer(zublib::channel::kVideoCapacity, suffix.c_str());
  const std::uint32_t slotCount = ring::SlotCountFor(zublib::channel::kVideoCapacity);
  zublib::ShareMemory block((ring::kBlockPrefix + suffix).c_str(), ring::BlockSizeFor(slotCount));
  ring::RingView view(block.Data(), block.Size(), slotCount);
  const std::string lockName = ring::kWriteLockPrefix + suffix;

  std::string taken = lockName + "_taken", finish = lockName + "_finish";
  Threading::AutoResetEvent takenEvent(false, taken.c_str());
  Threading::AutoResetEvent finishEvent(false, finish.c_str());
  auto holder = StartChild({"lock-mutex", lockName, taken, finish});
  ASSERT_TRUE(holder);
  ASSERT_EQ(takenEvent.WaitOne(20000), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(buffer.Write("dropped"), zublib::WriteOutcome::Written);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // returned, not stuck behind the holder
  EXPECT_EQ(view.WriteIndex(), 0u);
  finishEvent.Set();
  ASSERT_EQ(holder->WaitFor(kChildTimeout), 0);
  EXPECT_EQ(buffer.Write("after release"), zublib::WriteOutcome::Written);

  auto crashed = StartChild({"hold-mutex", lockName});
  ASSERT_TRUE(crashed);
  ASSERT_EQ(crashed->WaitFor(kChildTimeout), 0);
  EXPECT_EQ(buffer.Write("after abandon"), zublib::WriteOutcome::Written);

  std::string text;
  ASSERT_EQ(view.Take(text), ring::RingView::TakeResult::Taken);
  EXPECT_EQ(text, "after release");
  ASSERT_EQ(view.Take(text), ring::RingView::TakeResult::Taken);
  EXPECT_EQ(text, "after abandon");
  EXPECT_EQ(view.Take(text), ring::RingView::TakeResult::Empty);
}

// Two writer processes (`writers`: this program or another build's, each
// in its child mode), four threads each, and one ring reader (`reader`):
// every message arrives once, whole, in each writer thread's order.
void ExchangeThroughOneRing(const std::string& reader, const std::string& writers) {
  const int kThreads = 4, kPerThread = 150, kTotal = 2 * kThreads * kPerThread;
  std::string suffix = Name("ring");
  std::string output = "ring_readout_" + UniqueTag() + ".txt";
  auto readerProcess =
      ChildProcess::Start(reader, {"--suffix", suffix, "--count", std::to_string(kTotal), "--wait", "120"}, output);
  ASSERT_TRUE(readerProcess) << reader;
  std::vector<std::unique_ptr<ChildProcess>> writerProcesses;
  for (int w = 0; w < 2; ++w) {
    writerProcesses.push_back(ChildProcess::Start(
        writers, {"--child", "write", suffix, std::to_string(w), std::to_string(kThreads), std::to_string(kPerThread)}));
    ASSERT_TRUE(writerProcesses.back()) << writers;
  }
  for (auto& writer : writerProcesses) EXPECT_EQ(writer->WaitFor(120000), 0);
  ASSERT_EQ(readerProcess->WaitFor(120000), 0);

  std::istringstream lines(ReadFile(output));
  std::remove(output.c_str());
  std::map<std::pair<int, int>, int> nextNumber;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int writer = -1, thread = -1, number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:%d:", &writer, &thread, &number), 3) << line.substr(0, 40);
    // In each writer thread's order, none missing or twice, none torn.
    int& expected = nextNumber[std::make_pair(writer, thread)];
    ASSERT_EQ(number, expected++) << writer << ":" << thread;
    ASSERT_EQ(line, MessageText(writer, thread, number));
    ++count;
  }
  EXPECT_EQ(count, kTotal);
}

TEST(ProcessTest, ManyWritersInTwoProcessesOneReader) { ExchangeThroughOneRing(ProgramPath(RINGREADER_PATH), SelfPath()); }

#ifdef PEER_BUILD
// One ring for both architectures: this build's writers and the other
// build's reader, and the other way round, in one Wine prefix (32-bit
// programs of a 64-bit prefix run through WoW64).
class OtherArchitecture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {PEER_RINGREADER_PATH, PEER_PROCESS_TESTS_PATH}) {
      ASSERT_FALSE(ReadFile(path).empty()) << path << " is missing: build " PEER_BUILD " first";
    }
  }
};

TEST_F(OtherArchitecture, ItsReaderTakesOurRecords) {
  ExchangeThroughOneRing(ProgramPath(PEER_RINGREADER_PATH), SelfPath());
}

TEST_F(OtherArchitecture, OurReaderTakesItsRecords) {
  ExchangeThroughOneRing(ProgramPath(RINGREADER_PATH), ProgramPath(PEER_PROCESS_TESTS_PATH));
}
#endif

std::string RunReader(const std::vector<std::string>& arguments, int& exitCode) {
  std::string output = "ring_reader_" + UniqueTag() + ".txt";
  auto reader = ChildProcess::Start(ProgramPath(RINGREADER_PATH), arguments, output);
  exitCode = reader ? reader->WaitFor(kChildTimeout) : -2;
  std::string text = ReadFile(output);
  std::remove(output.c_str());
  return text;
}

TEST(RingReaderTest, OncePrintsWaitingMessagesOneLineEach) {
  std::string suffix = Name("reader_once");
  zublib::CircularBuffer<tagShareMemData> buffer(zublib::channel::kVideoCapacity, suffix.c_str());
  for (const char* text : {"{\"first\":1}", "two\nlines\r", "\xE9t\xE9"}) ASSERT_EQ(buffer.Write(text), zublib::WriteOutcome::Written);
  int exitCode = -1;
  EXPECT_EQ(RunReader({"--suffix", suffix, "--once"}, exitCode), "{\"first\":1}\ntwo lines \n\xE9t\xE9\n");
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(RunReader({"--suffix", suffix, "--once"}, exitCode), "");
  EXPECT_EQ(exitCode, 0);
  // The reader freed the slots: the ring takes 32 messages again.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer.Write("again"), zublib::WriteOutcome::Written) << i;
}

TEST(RingReaderTest, UrlsPrintsEachMessagesUrl) {
  std::string suffix = Name("reader_urls");
  zublib::CircularBuffer<tagShareMemData> buffer(zublib::channel::kVideoCapacity, suffix.c_str());
  const char* texts[] = {
      "{\"DownloadUrl\":\"GET /v/a.mp4?x=1 HTTP/1.1\\r\\nHost: cdn.example.com\\r\\n\\r\\n\",\"FileSize\":\"5\","
      "\"SearchResult\":false,\"TaskID\":\"t\",\"UUID\":\"u\"}\n",
      "{\"DownloadUrl\":\"GET /b HTTP/1.1\\r\\nHost: h:8443\\r\\n\\r\\n\",\"FileSize\":\"-1\",\"Scheme\":\"https\","
      "\"SearchResult\":false,\"TaskID\":\"t\",\"UUID\":\"u\"}\n",
      "not a record", "{\"DownloadUrl\":\"GET /c HTTP/1.1\\r\\n\\r\\n\",\"FileSize\":\"5\",\"SearchResult\":false,"
      "\"TaskID\":\"t\",\"UUID\":\"u\"}\n"};
  for (const char* text : texts) ASSERT_EQ(buffer.Write(text), zublib::WriteOutcome::Written);
  int exitCode = -1;
  EXPECT_EQ(RunReader({"--suffix", suffix, "--once", "--urls"}, exitCode),
            "http://cdn.example.com/v/a.mp4?x=1\nhttps://h:8443/b\n-\n-\n");
  EXPECT_EQ(exitCode, 0);
}

TEST(RingReaderTest, WaitEndsBeforeCountIsReached) {
  int exitCode = -1;
  EXPECT_EQ(RunReader({"--suffix", Name("reader_wait"), "--wait", "1", "--count", "1"}, exitCode), "");
  EXPECT_EQ(exitCode, 3);
}

TEST(RingReaderTest, CorruptHeaderIsReported) {
  std::string suffix = Name("reader_corrupt");
  zublib::ShareMemory block((ring::kBlockPrefix + suffix).c_str(), ring::BlockSizeFor(33));
  ASSERT_NE(block.Data(), nullptr);
  static_cast<unsigned char*>(block.Data())[4] = 200;  // writeIndex 200
  int exitCode = -1;
  EXPECT_EQ(RunReader({"--suffix", suffix, "--once"}, exitCode), "");
  EXPECT_EQ(exitCode, 1);
}

TEST(RingReaderTest, BadUsageIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--wait", "abc"},         {"--wait", "-1"}, {"--wait", "86401"}, {"--count", "0"},
      {"--once", "--wait", "1"}, {"--suffix"},     {"--bogus"},         {"--suffix", ""}};
  for (const auto& arguments : cases) {
    int exitCode = -1;
    RunReader(arguments, exitCode);
    EXPECT_EQ(exitCode, 2) << arguments[0];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--child") return RunChild(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
