#include "intercept/gate_index.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::uint32_t kBoth = gate::kUntracked | gate::kResponseSettled;

// A socket other than `socket` that lands on the same place of the index.
SOCKET SharingAPlaceWith(SOCKET socket) {
  for (SOCKET other = socket + 1;; ++other)
    if (SocketPlace(other, 1023) == SocketPlace(socket, 1023)) return other;
}

TEST(GateIndex, AnswersOnlyForThePublishedSocketAndItsFlags) {
  GateIndex index;
  EXPECT_FALSE(index.Skips(40, kBoth));
  index.Publish(40, gate::kResponseSettled);
  EXPECT_TRUE(index.Skips(40, kBoth));
  EXPECT_TRUE(index.Skips(40, gate::kResponseSettled));
  EXPECT_FALSE(index.Skips(40, gate::kUntracked));
  EXPECT_FALSE(index.Skips(41, kBoth));
  // A gate published again replaces the earlier one.
  index.Publish(40, gate::kUntracked);
  EXPECT_FALSE(index.Skips(40, gate::kResponseSettled));
  EXPECT_TRUE(index.Skips(40, gate::kUntracked));
}

TEST(GateIndex, ClearAndForgetTouchOnlyTheSocketsOwnValue) {
  GateIndex index;
  const SOCKET first = 100, second = SharingAPlaceWith(first);
  index.Publish(first, kBoth);
  index.Clear(first, gate::kUntracked);
  EXPECT_FALSE(index.Skips(first, gate::kUntracked));
  EXPECT_TRUE(index.Skips(first, gate::kResponseSettled));

  // The later socket takes the place; the earlier one then answers nothing
  // (its calls go the locked way), and neither its clear nor its forget
  // touches the later one's flags.
  index.Publish(second, kBoth);
  EXPECT_FALSE(index.Skips(first, kBoth));
  index.Clear(first, kBoth);
  index.Forget(first);
  EXPECT_TRUE(index.Skips(second, kBoth));
  index.Forget(second);
  EXPECT_FALSE(index.Skips(second, kBoth));
}

TEST(GateIndex, SocketsTooLargeToShareAPlaceWithAGateAreNeverIndexed) {
  GateIndex index;
  const SOCKET largest = static_cast<SOCKET>(std::numeric_limits<std::uint64_t>::max() >> gate::kBits);
  index.Publish(largest, kBoth);
  EXPECT_TRUE(index.Skips(largest, kBoth));
  if (sizeof(SOCKET) == 8) {
    const SOCKET tooLarge = static_cast<SOCKET>(std::uint64_t{largest} + 1);
    index.Publish(tooLarge, kBoth);
    EXPECT_FALSE(index.Skips(tooLarge, kBoth));
  }
}

}  // namespace
