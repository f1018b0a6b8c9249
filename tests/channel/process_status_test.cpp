#include "channel/process_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "channel/share_memory.h"
#include "platform/shared_memory.h"
#include "child_process.h"

namespace {

namespace status = zublib::status;
using zublib::ProcessStatus;
using zublib::WriteOutcome;

std::uint32_t Code(status::HookState state) { return static_cast<std::uint32_t>(state); }

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The block as another process reads it.
std::vector<std::uint32_t> Fields(std::uint32_t processId) {
  std::vector<std::uint32_t> fields(status::kBlockSize / 4);
  platform::Handle mapping = platform::OpenMappingForReading(Wide(status::BlockNameOf(processId)));
  const void* view = mapping ? platform::MapViewForReading(mapping) : nullptr;
  if (view) std::memcpy(fields.data(), view, status::kBlockSize);
  if (view) platform::UnmapView(view);
  if (mapping) platform::CloseObject(mapping);
  return fields;
}

TEST(ProcessStatusTest, NewBlockHoldsItsLayoutAndNoCounts) {
  const std::uint32_t id = UnusedProcessId();
  {
    // What an earlier process of the same id left is written over.
    zublib::ShareMemory stale(status::BlockNameOf(id).c_str(), status::kBlockSize);
    ASSERT_NE(stale.Data(), nullptr);
    std::memset(stale.Data(), 0xAB, status::kBlockSize);
    ProcessStatus block(id, status::PackVersion(1, 2, 3));
    ASSERT_TRUE(block.Published());
    std::vector<std::uint32_t> fields = Fields(id);
    std::vector<std::uint32_t> expected(status::kBlockSize / 4, 0);
    expected[status::kLayout / 4] = status::kLayoutVersion;
    expected[status::kSize / 4] = status::kBlockSize;
    expected[status::kVersion / 4] = 0x010203;
    expected[status::kProcessId / 4] = id;
    EXPECT_EQ(fields, expected);
  }
}

class PublishedStatusTest : public ::testing::Test {
 protected:
  PublishedStatusTest() : id(UnusedProcessId()), block(id, 1) { status::Publish(&block); }
  ~PublishedStatusTest() override { status::Publish(nullptr); }
  std::uint32_t id;
  ProcessStatus block;
};

TEST_F(PublishedStatusTest, EveryOutcomeHasItsCount) {
  struct {
    WriteOutcome outcome;
    std::vector<status::Field> counted;
  } cases[] = {
      {WriteOutcome::Written, {status::kWritten}},
      {WriteOutcome::Full, {status::kDroppedFull}},
      {WriteOutcome::LockTimedOut, {status::kDroppedLockHeld, status::kLockTimeouts}},
      {WriteOutcome::LockSkipped, {status::kDroppedLockHeld}},
      {WriteOutcome::Refused, {status::kDroppedRefused}},
      {WriteOutcome::NotBuilt, {status::kDroppedNotBuilt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    std::vector<std::uint32_t> before = Fields(id);
    status::CountRecord(c.outcome);
    std::vector<std::uint32_t> expected = before;
    for (status::Field field : c.counted) ++expected[field / 4];
    EXPECT_EQ(Fields(id), expected);
  }
}

TEST_F(PublishedStatusTest, HookStatesAndCodes) {
  using status::Hooks;
  status::HooksWaiting(Hooks::Tls);
  EXPECT_EQ(block.Get(status::kTlsHooks), Code(status::HookState::Waiting));
  status::HooksAttached(Hooks::Tls, 0);
  EXPECT_EQ(block.Get(status::kTlsHooks), Code(status::HookState::In));
  // Waiting never overwrites what a transaction gave.
  status::HooksWaiting(Hooks::Tls);
  EXPECT_EQ(block.Get(status::kTlsHooks), Code(status::HookState::In));
  status::HooksRemoved(Hooks::Tls);
  EXPECT_EQ(block.Get(status::kTlsHooks), Code(status::HookState::Removed));

  status::HooksAttached(Hooks::Winsock, 0x20000002);
  EXPECT_EQ(block.Get(status::kWinsockHooks), Code(status::HookState::Refused));
  EXPECT_EQ(block.Get(status::kWinsockError), 0x20000002u);
  EXPECT_EQ(block.Get(status::kTlsError), 0u);
}

TEST_F(PublishedStatusTest, CountsFromManyThreadsAddUp) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i) status::CountRecord(i % 2 ? WriteOutcome::Written : WriteOutcome::Full);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(block.Get(status::kWritten), 40000u);
  EXPECT_EQ(block.Get(status::kDroppedFull), 40000u);
}

TEST(ProcessStatusUnpublished, CallsDoNothing) {
  status::Publish(nullptr);
  status::CountRecord(WriteOutcome::Written);
  status::HooksAttached(status::Hooks::Winsock, 0);
  status::HooksWaiting(status::Hooks::Tls);
  status::HooksRemoved(status::Hooks::Tls);
  ProcessStatus block(UnusedProcessId(), 1);
  EXPECT_EQ(block.Get(status::kWritten), 0u);
  EXPECT_EQ(block.Get(status::kWinsockHooks), 0u);
}

#ifdef _WIN32
// Other processes can map the block only for reading.
TEST(ProcessStatusTest, OthersMayOnlyRead) {
  const std::uint32_t id = UnusedProcessId();
  ProcessStatus block(id, 1);
  ASSERT_TRUE(block.Published());
  std::wstring name = Wide(status::BlockNameOf(id));
  HANDLE writable = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name.c_str());
  EXPECT_EQ(writable, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (writable) CloseHandle(writable);
  HANDLE readable = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_NE(readable, nullptr);
  CloseHandle(readable);
}
#endif

}  // namespace
