#include "intercept/gate_index.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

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
  index.Publish(40, 7, gate::kResponseSettled);
  EXPECT_TRUE(index.Skips(40, kBoth));
  EXPECT_TRUE(index.Skips(40, gate::kResponseSettled));
  EXPECT_FALSE(index.Skips(40, gate::kUntracked));
  EXPECT_FALSE(index.Skips(41, kBoth));
  // A gate published again replaces the earlier one.
  index.Publish(40, 7, gate::kUntracked);
  EXPECT_FALSE(index.Skips(40, gate::kResponseSettled));
  EXPECT_TRUE(index.Skips(40, gate::kUntracked));
  // No tag, however large, reads as a flag.
  index.Publish(40, GateIndex::kTagMask, 0);
  EXPECT_FALSE(index.Skips(40, ~0u));
}

TEST(GateIndex, ClearAndForgetTouchOnlyTheSocketsOwnValue) {
  GateIndex index;
  const SOCKET first = 100, second = SharingAPlaceWith(first);
  index.Publish(first, 1, kBoth);
  index.Clear(first, 1, gate::kUntracked);
  EXPECT_FALSE(index.Skips(first, gate::kUntracked));
  EXPECT_TRUE(index.Skips(first, gate::kResponseSettled));

  // The later socket takes the place; the earlier one then answers nothing
  // (its calls go the locked way), and neither its clear nor its forget
  // touches the later one's flags.
  index.Publish(second, 2, kBoth);
  EXPECT_FALSE(index.Skips(first, kBoth));
  index.Clear(first, 1, kBoth);
  index.Forget(first);
  EXPECT_TRUE(index.Skips(second, kBoth));
  index.Forget(second);
  EXPECT_FALSE(index.Skips(second, kBoth));
}

// A connection changes its gate in place only while the place shows its socket
// and its tag: never once the place was emptied at a close, nor when it shows
// another socket or a later connection of the same socket value.
TEST(GateIndex, ReplaceAndClearChangeOnlyTheConnectionsOwnPlace) {
  GateIndex index;
  const SOCKET socket = 40, other = SharingAPlaceWith(socket);
  EXPECT_FALSE(index.Replace(socket, 1, kBoth));  // an empty place is given under the table's lock only
  EXPECT_FALSE(index.Skips(socket, kBoth));

  index.Publish(socket, 1, gate::kNoHeaderBlockOpen);
  EXPECT_TRUE(index.Replace(socket, 1, gate::kResponseSettled));
  EXPECT_TRUE(index.Skips(socket, gate::kResponseSettled));
  EXPECT_FALSE(index.Skips(socket, gate::kNoHeaderBlockOpen));
  EXPECT_TRUE(index.Replace(socket, 1, gate::kResponseSettled));  // the same gate again

  // The socket closed and its value came back for a new connection: the
  // earlier connection's changes leave the new one's place alone.
  index.Forget(socket);
  EXPECT_FALSE(index.Replace(socket, 1, kBoth));
  EXPECT_FALSE(index.Skips(socket, kBoth));
  index.Publish(socket, 2, gate::kNoHeaderBlockOpen);
  EXPECT_FALSE(index.Replace(socket, 1, kBoth));
  index.Clear(socket, 1, gate::kNoHeaderBlockOpen);
  EXPECT_FALSE(index.Skips(socket, kBoth));
  EXPECT_TRUE(index.Skips(socket, gate::kNoHeaderBlockOpen));
  // Nor does a tag that differs only above the bits it keeps.
  EXPECT_FALSE(index.Replace(socket, 1 + (GateIndex::kTagMask + 1), kBoth));

  // A socket that shares the place and holds it now.
  index.Publish(other, 3, 0);
  EXPECT_FALSE(index.Replace(socket, 2, kBoth));
  EXPECT_FALSE(index.Skips(socket, kBoth));
  EXPECT_FALSE(index.Skips(other, kBoth));
}

// A followed idle tail moves on only from the place as it was looked at, and
// its length comes back once, under the connection's lock; another socket
// does not take its place meanwhile.
TEST(GateIndex, AFollowedTailMovesOnFromWhatWasSeenAndComesBackOnce) {
  GateIndex index;
  const SOCKET socket = 40, other = SharingAPlaceWith(socket);
  constexpr std::uint32_t kNoStart = gate::kIdleHoldingNoStart | gate::kNoHeaderBlockOpen;
  EXPECT_FALSE(index.TakeTail(socket, 1));
  index.Publish(socket, 1, gate::kResponseSettled | kNoStart | idle_tail::kFollowed);
  const std::uint64_t look = index.Look(socket);
  EXPECT_EQ(index.Look(other), 0u);
  ASSERT_TRUE(index.FollowTail(socket, look, 2));
  // A start of a "GET " at its end: the tail no longer tells that no start is held.
  EXPECT_EQ(index.Shown(socket), gate::kResponseSettled | idle_tail::kFollowed | 2u << idle_tail::kShift);
  EXPECT_FALSE(index.FollowTail(socket, look, 3));  // the place changed since that look
  ASSERT_TRUE(index.FollowTail(socket, index.Look(socket), 0));
  EXPECT_EQ(index.Shown(socket), gate::kResponseSettled | kNoStart | idle_tail::kFollowed);
  ASSERT_TRUE(index.FollowTail(socket, index.Look(socket), 3));

  // Another socket's connection is not given the place while it follows the tail.
  index.Publish(other, 5, gate::kResponseSettled);
  EXPECT_EQ(index.Shown(other), 0u);
  EXPECT_FALSE(index.TakeTail(socket, 2));  // another connection of the socket: not its tail
  EXPECT_EQ(index.TakeTail(socket, 1), std::optional<std::uint32_t>(3));
  EXPECT_EQ(index.Shown(socket), gate::kResponseSettled);
  EXPECT_FALSE(index.TakeTail(socket, 1));
  EXPECT_FALSE(index.FollowTail(socket, look, 1));
  // Once it follows no tail, the place may go to the other socket.
  index.Publish(other, 5, gate::kResponseSettled);
  EXPECT_EQ(index.Shown(other), gate::kResponseSettled);
}

TEST(GateIndex, SocketsTooLargeToShareAPlaceWithAGateAreNeverIndexed) {
  GateIndex index;
  const SOCKET largest = static_cast<SOCKET>(std::numeric_limits<std::uint32_t>::max());
  index.Publish(largest, GateIndex::kTagMask, kBoth);
  EXPECT_TRUE(index.Skips(largest, kBoth));
  EXPECT_TRUE(index.Replace(largest, GateIndex::kTagMask, gate::kUntracked));
  EXPECT_TRUE(index.Skips(largest, gate::kUntracked));
  if (sizeof(SOCKET) == 8) {
    const SOCKET tooLarge = static_cast<SOCKET>(std::uint64_t{largest} + 1);
    index.Publish(tooLarge, 1, kBoth);
    EXPECT_FALSE(index.Skips(tooLarge, kBoth));
    EXPECT_FALSE(index.Replace(tooLarge, 1, kBoth));
  }
}

}  // namespace
