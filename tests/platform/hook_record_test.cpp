#include <gtest/gtest.h>

#include <thread>

#include "platform/hooking.h"
#include "platform/posix/hook_record.h"

namespace {

namespace record = platform::hook_record;
using record::Operation;

int Target() { return 1; }
int Replacement() { return 2; }

class HookRecord : public ::testing::Test {
 protected:
  void SetUp() override { record::Clear(); }
  void TearDown() override { record::Clear(); }
};

TEST_F(HookRecord, RecordsEveryCallWithItsArgumentsAndChangesNoPointer) {
  void* pointer = reinterpret_cast<void*>(&Target);
  void* detour = reinterpret_cast<void*>(&Replacement);
  EXPECT_EQ(DetourTransactionBegin(), 0);
  EXPECT_EQ(DetourUpdateThread(platform::CurrentThread()), 0);
  EXPECT_EQ(DetourAttach(&pointer, detour), 0);
  EXPECT_EQ(DetourDetach(&pointer, detour), 0);
  EXPECT_EQ(DetourTransactionCommit(), 0);
  EXPECT_EQ(pointer, reinterpret_cast<void*>(&Target));

  const auto calls = record::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].operation, Operation::Begin);
  EXPECT_EQ(calls[1].operation, Operation::UpdateThread);
  EXPECT_EQ(calls[1].thread, platform::CurrentThread());
  EXPECT_EQ(calls[2].operation, Operation::Attach);
  EXPECT_EQ(calls[2].pointer, &pointer);
  EXPECT_EQ(calls[2].detour, detour);
  EXPECT_EQ(calls[3].operation, Operation::Detach);
  EXPECT_EQ(calls[3].pointer, &pointer);
  EXPECT_EQ(calls[3].detour, detour);
  EXPECT_EQ(calls[4].operation, Operation::Commit);
  for (const auto& call : calls) EXPECT_EQ(call.result, 0);
}

TEST_F(HookRecord, AnArmedFailureHitsOnlyTheNextCallOfItsOperation) {
  record::FailNext(Operation::Commit, 5);
  EXPECT_EQ(DetourTransactionBegin(), 0);
  EXPECT_EQ(DetourTransactionCommit(), 5);
  EXPECT_EQ(DetourTransactionCommit(), 0);

  record::FailNext(Operation::Begin, 8);
  record::FailNext(Operation::UpdateThread, 6);
  EXPECT_EQ(DetourUpdateThread(platform::CurrentThread()), 6);
  EXPECT_EQ(DetourTransactionBegin(), 8);

  const auto calls = record::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1].result, 5);
  EXPECT_EQ(calls[2].result, 0);
  EXPECT_EQ(calls[3].result, 6);
  EXPECT_EQ(calls[4].result, 8);
}

TEST_F(HookRecord, ClearForgetsCallsAndArmedFailures) {
  record::FailNext(Operation::Commit, 5);
  DetourTransactionBegin();
  record::Clear();
  EXPECT_TRUE(record::Calls().empty());
  EXPECT_EQ(DetourTransactionCommit(), 0);
}

TEST(CurrentThread, TellsThreadsApart) {
  void* mine = platform::CurrentThread();
  void* other = nullptr;
  std::thread([&] { other = platform::CurrentThread(); }).join();
  EXPECT_NE(mine, nullptr);
  EXPECT_EQ(mine, platform::CurrentThread());
  EXPECT_NE(mine, other);
}

}  // namespace
