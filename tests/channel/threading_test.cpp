#include "channel/threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "eventually.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kSignaled = 0;
constexpr std::int32_t kTimeout = 0x102;

std::string Name(const char* what) { return std::string("tesmo_test_") + what + "_" + UniqueTag(); }

TEST(EventTest, TwoObjectsOfOneNameAreOneAutoResetEvent) {
  std::string name = Name("one_event");
  Threading::AutoResetEvent first(false, name.c_str());
  Threading::AutoResetEvent second(false, name.c_str());
  EXPECT_EQ(first.WaitOne(0), kTimeout);
  EXPECT_TRUE(first.Set());
  EXPECT_EQ(second.WaitOne(0), kSignaled);
  EXPECT_EQ(first.WaitOne(0), kTimeout);
  EXPECT_EQ(second.WaitOne(20), kTimeout);
}

TEST(EventTest, OneSetReleasesExactlyOneWaiter) {
  std::string name = Name("one_waiter");
  Threading::AutoResetEvent setter(false, name.c_str());
  std::atomic<int> released{0};
  for (int i = 0; i < 2; ++i) {
    std::thread([name, &released] {
      Threading::AutoResetEvent waiter(false, name.c_str());
      if (waiter.WaitOne(10000) == kSignaled) ++released;
    }).detach();
  }
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(setter.Set());
  ASSERT_TRUE(Eventually([&] { return released == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(released, 1);
  ASSERT_TRUE(setter.Set());
  EXPECT_TRUE(Eventually([&] { return released == 2; }));
  EXPECT_EQ(setter.WaitOne(0), kTimeout);
}

TEST(EventTest, FirstCreatorFixesStateAndMode) {
  std::string signalled = Name("signalled");
  Threading::AutoResetEvent creator(true, signalled.c_str());
  Threading::AutoResetEvent opener(false, signalled.c_str());
  EXPECT_EQ(opener.WaitOne(0), kSignaled);
  EXPECT_EQ(opener.WaitOne(0), kTimeout);

  std::string manual = Name("manual");
  Threading::EventWaitHandle manualCreator(false, 1, manual.c_str());
  Threading::AutoResetEvent autoOpener(false, manual.c_str());
  EXPECT_TRUE(autoOpener.Set());
  EXPECT_EQ(autoOpener.WaitOne(0), kSignaled);
  EXPECT_EQ(manualCreator.WaitOne(0), kSignaled);
  EXPECT_TRUE(manualCreator.SetState(false));
  EXPECT_EQ(autoOpener.WaitOne(0), kTimeout);
}

TEST(EventTest, ManualResetSetReleasesEveryWaiter) {
  Threading::EventWaitHandle event(false, 1, nullptr);
  // The unnamed event is reached through a pointer shared with the waiters.
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (event.WaitOne(10000) == kSignaled) ++released;
    });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(event.Set());
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(event.WaitOne(0), kSignaled);
}

TEST(EventTest, ObjectsWhoseCreationFailedAnswerAtOnce) {
  // A name that belongs to an object of another kind cannot be created.
  std::string name = Name("taken_name");
  Threading::Mutex mutex(name.c_str());
  Threading::AutoResetEvent event(false, name.c_str());
  EXPECT_EQ(event.WaitOne(), -1);
  EXPECT_EQ(event.WaitOne(10), -1);
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.SetState(false));

  std::string eventName = Name("event_name");
  Threading::AutoResetEvent realEvent(false, eventName.c_str());
  Threading::Mutex failed(eventName.c_str());
  EXPECT_EQ(failed.Lock(), -1);
  EXPECT_EQ(failed.Unlock(), -1);
}

TEST(EventTest, CloseTwiceClosesOnce) {
  Threading::AutoResetEvent event(true, nullptr);
  event.Close();
  // A handle made now may reuse the value just freed; a second close must not reach it.
  Threading::AutoResetEvent other(true, nullptr);
  event.Close();
  EXPECT_EQ(event.WaitOne(0), -1);
  EXPECT_EQ(other.WaitOne(0), kSignaled);
}

TEST(MutexTest, ObjectsOfOneNameExcludeEachOther) {
  std::string name = Name("exclusion");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Threading::Mutex mutex(name.c_str());
      for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(mutex.Lock(), 1);
        int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        EXPECT_EQ(mutex.Unlock(), 1);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 8000);
}

TEST(MutexTest, MutexOfAThreadThatEndedIsTakenByNextLock) {
  std::string name = Name("abandoned");
  std::thread([&] {
    Threading::Mutex owner(name.c_str());
    owner.Lock();
  }).join();
  // Shared with detached threads, so that a hang fails the test instead of stopping it.
  auto next = std::make_shared<Threading::Mutex>(name.c_str());
  auto step = std::make_shared<std::atomic<int>>(0);
  std::thread([next, step] {
    if (next->Lock() != 1) return;
    *step = 1;
    while (*step != 2) std::this_thread::sleep_for(1ms);
    next->Unlock();
  }).detach();
  ASSERT_TRUE(Eventually([&] { return *step == 1; }));
  // Held by that thread now: a contender waits until it lets go.
  auto contenderDone = std::make_shared<std::atomic<bool>>(false);
  std::thread([name, contenderDone] {
    Threading::Mutex contender(name.c_str());
    contender.Lock();
    *contenderDone = true;
    contender.Unlock();
  }).detach();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(*contenderDone);
  *step = 2;
  EXPECT_TRUE(Eventually([&] { return contenderDone->load(); }));
}

}  // namespace
