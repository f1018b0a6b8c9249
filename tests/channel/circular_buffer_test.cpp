#include "channel/circular_buffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/ring_layout.h"
#include "channel/share_memory.h"
#include "channel/threading.h"
#include "child_process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace ring = zublib::ring;
using zublib::WriteOutcome;

constexpr std::int32_t kSignaled = 0;
constexpr std::int32_t kTimeout = 0x102;

// A ring under names of this run, and the reader's view of its block and event.
class CircularBufferTest : public ::testing::Test {
 protected:
  CircularBufferTest()
      : suffix("tesmo_test_ring_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               UniqueTag()),
        block((ring::kBlockPrefix + suffix).c_str(), ring::BlockSizeFor(33)),
        wrote(false, (ring::kWroteEventPrefix + suffix).c_str()) {}

  std::uint32_t Index(std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, Bytes() + offset, 4);
    return value;
  }
  void SetIndex(std::uint32_t offset, std::uint32_t value) { std::memcpy(Bytes() + offset, &value, 4); }
  unsigned char* Bytes() { return static_cast<unsigned char*>(block.Data()); }
  std::vector<unsigned char> Snapshot() { return std::vector<unsigned char>(Bytes(), Bytes() + block.Size()); }

  std::string suffix;
  zublib::ShareMemory block;
  Threading::AutoResetEvent wrote;
};

TEST_F(CircularBufferTest, WriteStoresTextAdvancesIndexAndSignals) {
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  ASSERT_NE(block.Data(), nullptr);
  ASSERT_EQ(buffer.Write("{\"a\":1}"), WriteOutcome::Written);
  EXPECT_EQ(Index(0), 0u);
  EXPECT_EQ(Index(4), 1u);
  EXPECT_EQ(std::memcmp(Bytes() + 12, "{\"a\":1}", 8), 0);
  EXPECT_EQ(wrote.WaitOne(0), kSignaled);
  EXPECT_EQ(wrote.WaitOne(0), kTimeout);
}

TEST_F(CircularBufferTest, FullRingDropsMessageSilently) {
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(buffer.Write(("message " + std::to_string(i)).c_str()), WriteOutcome::Written) << i;
  ASSERT_EQ(wrote.WaitOne(0), kSignaled);
  std::vector<unsigned char> before = Snapshot();
  EXPECT_EQ(buffer.Write("dropped"), WriteOutcome::Full);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(wrote.WaitOne(0), kTimeout);
}

TEST_F(CircularBufferTest, RefusedWritesChangeNothing) {
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  std::string tooLong(4096, 'x');
  std::vector<unsigned char> before = Snapshot();
  EXPECT_EQ(buffer.Write(tooLong.c_str()), WriteOutcome::Refused);
  EXPECT_EQ(buffer.Write(nullptr), WriteOutcome::Refused);
  SetIndex(4, 33);
  EXPECT_EQ(buffer.Write("x"), WriteOutcome::Refused);
  SetIndex(4, 0);
  SetIndex(0, 1000);
  EXPECT_EQ(buffer.Write("x"), WriteOutcome::Refused);
  SetIndex(0, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(wrote.WaitOne(0), kTimeout);
  EXPECT_EQ(buffer.Write(std::string(4095, 'x').c_str()), WriteOutcome::Written);
}

TEST_F(CircularBufferTest, BlockSmallerThanTheRingIsNeverWritten) {
  std::string other = suffix + "_small";
  zublib::ShareMemory small((ring::kBlockPrefix + other).c_str(), 8);
  ASSERT_NE(small.Data(), nullptr);
  zublib::CircularBuffer<tagShareMemData> buffer(32, other.c_str());
  std::uint32_t detail = 0;
  EXPECT_EQ(buffer.State(detail), zublib::status::RingState::TooSmall);
  EXPECT_EQ(detail, small.Size());
  EXPECT_EQ(buffer.Write("x"), WriteOutcome::Refused);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(small.Data()),
                                       static_cast<unsigned char*>(small.Data()) + small.Size()),
            std::vector<unsigned char>(small.Size()));
}

#ifdef _WIN32
// A block whose pages are only reserved would fault on the first write.
TEST_F(CircularBufferTest, BlockWithUncommittedPagesIsNeverWritten) {
  std::string other = suffix + "_reserved";
  std::wstring name;
  for (char c : ring::kBlockPrefix + other) name += static_cast<wchar_t>(c);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                      ring::BlockSizeFor(33), name.c_str());
  ASSERT_NE(mapping, nullptr);
  zublib::CircularBuffer<tagShareMemData> buffer(32, other.c_str());
  EXPECT_EQ(buffer.Write("x"), WriteOutcome::Refused);
  CloseHandle(mapping);
}

// The system refuses a mapping under a name another kind of object holds, and says so.
TEST_F(CircularBufferTest, BlockNameTakenByAnotherObjectSaysWhy) {
  std::string other = suffix + "_taken";
  Threading::AutoResetEvent squatter(false, (ring::kBlockPrefix + other).c_str());
  zublib::CircularBuffer<tagShareMemData> buffer(32, other.c_str());
  std::uint32_t detail = 0;
  EXPECT_EQ(buffer.State(detail), zublib::status::RingState::NoBlock);
  EXPECT_EQ(detail, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(buffer.Write("x"), WriteOutcome::Refused);
}
#endif

TEST_F(CircularBufferTest, UsableRingSaysSo) {
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  std::uint32_t detail = 1;
  EXPECT_EQ(buffer.State(detail), zublib::status::RingState::Usable);
  EXPECT_EQ(detail, 0u);
}

// Holds the ring's write lock on a thread of its own until released.
class LockHolder {
 public:
  explicit LockHolder(const std::string& name) : thread([this, name] { Hold(name); }) {
    std::unique_lock<std::mutex> wait(lock);
    changed.wait(wait, [this] { return holding; });
  }
  ~LockHolder() {
    {
      std::lock_guard<std::mutex> hold(lock);
      released = true;
    }
    changed.notify_all();
    thread.join();
  }

 private:
  void Hold(const std::string& name) {
    Threading::Mutex mutex(name.c_str());
    mutex.Lock();
    std::unique_lock<std::mutex> wait(lock);
    holding = true;
    changed.notify_all();
    changed.wait(wait, [this] { return released; });
    mutex.Unlock();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  std::thread thread;
};

// A stalled holder of the write lock costs one wait: the writes after it only
// try the lock, until one gets it again.
TEST_F(CircularBufferTest, AfterALockWaitTimesOutWritesOnlyTry) {
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  std::vector<unsigned char> before = Snapshot();
  {
    LockHolder holder(ring::kWriteLockPrefix + suffix);
    EXPECT_EQ(buffer.Write("first"), WriteOutcome::LockTimedOut);
    for (int i = 0; i < 99; ++i) ASSERT_EQ(buffer.Write("later"), WriteOutcome::LockSkipped) << i;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(buffer.Write("after release"), WriteOutcome::Written);
  // Got the lock again: the next stall is waited for once more.
  LockHolder holder(ring::kWriteLockPrefix + suffix);
  EXPECT_EQ(buffer.Write("again"), WriteOutcome::LockTimedOut);
  EXPECT_EQ(buffer.Write("again"), WriteOutcome::LockSkipped);
}

TEST_F(CircularBufferTest, RingKeepsIndicesItFinds) {
  SetIndex(0, 30);
  SetIndex(4, 32);
  zublib::CircularBuffer<tagShareMemData> buffer(32, suffix.c_str());
  ASSERT_EQ(buffer.Write("wraps"), WriteOutcome::Written);
  EXPECT_EQ(Index(4), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(Bytes() + 12 + 4096 * 32), "wraps");
}

}  // namespace
