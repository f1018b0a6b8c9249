#include "intercept/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "eventually.h"

namespace {

using namespace std::chrono_literals;

TEST(CriticalSectionTest, OwnerMayEnterAgainAndOthersWait) {
  Threading::CriticalSection section;
  EXPECT_EQ(section.Lock(), 1);
  EXPECT_EQ(section.Lock(), 1);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    section.Lock();
    entered = true;
    section.Unlock();
  });
  EXPECT_EQ(section.Unlock(), 1);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(entered);
  EXPECT_EQ(section.Unlock(), 1);
  other.join();
  EXPECT_TRUE(entered);
}

TEST(ReadWriteLockTest, ReadersShareAndAWriterWaitsForAllOfThem) {
  Threading::ReadWriteLock lock;
  lock.LockShared();
  std::atomic<bool> secondReaderIn{false}, writerIn{false};
  std::thread reader([&] {
    Threading::SharedGuard shared(lock);
    secondReaderIn = true;
  });
  EXPECT_TRUE(Eventually([&] { return secondReaderIn.load(); }));
  reader.join();
  std::thread writer([&] {
    Threading::ExclusiveGuard exclusive(lock);
    writerIn = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(writerIn);
  lock.UnlockShared();
  writer.join();
  EXPECT_TRUE(writerIn);
}

TEST(ReadWriteLockTest, AWriterKeepsReadersAndWritersOut) {
  Threading::ReadWriteLock lock;
  lock.Lock();
  std::atomic<int> entered{0};
  std::vector<std::thread> others;
  others.emplace_back([&] {
    Threading::SharedGuard shared(lock);
    ++entered;
  });
  others.emplace_back([&] {
    Threading::ExclusiveGuard exclusive(lock);
    ++entered;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(entered, 0);
  lock.Unlock();
  for (std::thread& other : others) other.join();
  EXPECT_EQ(entered, 2);
}

TEST(LaterGuardTest, HoldsTheSectionFromTakeToItsEndOnly) {
  Threading::CriticalSection section;
  std::atomic<bool> entered{false};
  {
    Threading::LaterGuard untaken(section);
  }
  std::thread other;
  {
    Threading::LaterGuard guard(section);
    guard.Take();
    other = std::thread([&] {
      Threading::SectionGuard inside(section);
      entered = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered);
  }
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
