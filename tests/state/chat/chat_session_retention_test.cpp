/*
 * Checks which chat sessions stay retained, which are let go, and what is pinned and counted for
 * them. The tests drive open, close, attach, pin and history calls on a retention object over a
 * real set of pins. They then read back the retained keys, which run from least to most recently
 * used, along with the byte total and the pins. Release callbacks merely count, which tells an
 * eviction from a detach. The order of calls is the real input, since it decides which session is
 * oldest.
 */
#include "state/chat/chat_session_retention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/chat/raw_cache_pins.h"
#include "domain/chat/chat_history_segments.h"
#include "domain/chat/parsing/raw_cache_manifest.h"

namespace vessa {
namespace {

ChatSessionKey session(int n) {
  return {.agent = AgentKind::claude, .filePath = "/home/ada/.claude/projects/p/s" + std::to_string(n) + ".jsonl",
          .hostId = "host-1"};
}

// Has to equal the key under which the retention pins the session, host id included, or the pin
// checks would look at an entry nobody set.
std::string rawKey(int n) { return chatCacheKey(AgentKind::claude, session(n).filePath, "host-1"); }

// Offsets begin at 100, so a total taken from end offsets instead of lengths would come out wrong.
// An odd size keeps its last byte: 1001 splits into 500 and 501.
ChatHistorySegmentsState history(std::int64_t bytes, std::int64_t epoch = 0, std::int64_t generation = 0) {
  ChatHistorySegmentsState state;
  state.epoch = epoch;
  state.generation = generation;
  // Two segments, so the bytes are summed over them.
  state.segments = {ChatSegment{.start = 100, .end = 100 + bytes / 2},
                    ChatSegment{.start = 100 + bytes / 2, .end = 100 + bytes}};
  return state;
}

class ChatSessionRetentionTest : public ::testing::Test {
 protected:
  // Session n with a history notifier whose release is counted in released_[n].
  void attach(int n) {
    // The owner token is not kept, so no test can detach a session attached here.
    retention_.attachHistory(session(n), std::make_shared<int>(n), [this, n] { ++released_[n]; });
  }
  std::vector<ChatSessionKey> keys(std::initializer_list<int> numbers) {
    std::vector<ChatSessionKey> result;
    for (int n : numbers) result.push_back(session(n));
    return result;
  }

  RawCachePins pins_;
  // Declared after pins_ because it is built on it; members are initialised in declaration order.
  ChatSessionRetention retention_{pins_};
  // Twelve slots make 0 to 11 the valid numbers for attach(); the callback indexes without a
  // check.
  std::vector<int> released_ = std::vector<int>(12, 0);
};

TEST_F(ChatSessionRetentionTest, a_ninth_session_releases_the_least_recently_used_closed_one) {
  for (int n = 0; n < 8; ++n) {
    attach(n);
    retention_.open(session(n));
    retention_.close(session(n));
  }
  // Eight closed sessions fill the limit. The ninth pushes out session 0, the oldest.
  retention_.open(session(8));
  EXPECT_EQ(retention_.retainedKeys(), keys({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(released_[0], 1);
  EXPECT_FALSE(pins_.contains(rawKey(0)));
  EXPECT_TRUE(pins_.contains(rawKey(8)));
  EXPECT_EQ(released_[1], 0);
}

TEST_F(ChatSessionRetentionTest, open_sessions_stay_above_the_limit_until_one_closes) {
  for (int n = 0; n < 9; ++n) retention_.open(session(n));
  EXPECT_EQ(retention_.retainedKeys().size(), 9u);
  for (int n = 0; n < 9; ++n) EXPECT_TRUE(pins_.contains(rawKey(n)));

  // Session 4 is now the only closed one, so it goes although 0 to 3 are older.
  retention_.close(session(4));
  EXPECT_EQ(retention_.retainedKeys(), keys({0, 1, 2, 3, 5, 6, 7, 8}));
  EXPECT_FALSE(pins_.contains(rawKey(4)));
}

TEST_F(ChatSessionRetentionTest, history_bytes_above_32_mib_release_even_the_session_just_reported) {
  struct Case {
    std::int64_t bytes;
    std::vector<ChatSessionKey> kept;
  };
  // The limit itself still fits; one byte more does not. Sessions 0 and 1 are open, which leaves
  // session 2, never opened, as the one that can go.
  const std::vector<Case> cases = {{ChatSessionRetention::kMaxRetainedBytes, keys({0, 1, 2})},
                                   {ChatSessionRetention::kMaxRetainedBytes + 1, keys({0, 1})}};
  for (const auto& c : cases) {
    RawCachePins pins;
    ChatSessionRetention retention(pins);
    retention.open(session(0));
    retention.open(session(1));
    retention.retainHistory(session(2), history(c.bytes));
    EXPECT_EQ(retention.retainedKeys(), c.kept) << c.bytes;
    EXPECT_EQ(pins.contains(rawKey(2)), c.kept.size() == 3) << c.bytes;
  }
}

TEST_F(ChatSessionRetentionTest, closing_never_creates_a_session_nor_counts_below_zero) {
  retention_.close(session(0));
  EXPECT_TRUE(retention_.retainedKeys().empty());
  EXPECT_FALSE(pins_.contains(rawKey(0)));

  retention_.open(session(0));
  retention_.close(session(0));
  // A second close without an open. A count of minus one might not pass for closed, and session 0
  // would then outlive the opens below.
  retention_.close(session(0));
  for (int n = 1; n <= 8; ++n) retention_.open(session(n));
  EXPECT_EQ(retention_.retainedKeys(), keys({1, 2, 3, 4, 5, 6, 7, 8})) << "session 0 counted as closed";
}

TEST_F(ChatSessionRetentionTest, a_pin_is_restored_only_for_the_epoch_and_generation_it_was_kept_for) {
  retention_.retainPin(session(0), 3, 1, 4096);
  retention_.retainHistory(session(0), history(1000, 3, 1));
  retention_.retainPin(session(1), 0, 0, std::nullopt);

  EXPECT_EQ(retention_.restorePin(session(0), 3, 1), 4096);
  EXPECT_EQ(retention_.retainedKeys(), keys({1, 0})) << "a restore moves the session to the recent end";
  EXPECT_EQ(retention_.retainedBytes(), 1000);

  EXPECT_EQ(retention_.restorePin(session(1), 3, 2), std::nullopt);
  EXPECT_EQ(retention_.retainedKeys(), keys({1, 0})) << "a changed entry keeps the order";
  // The stored generation is 1, so asking for 2 discards both the start 4096 and the 1000 history
  // bytes.
  EXPECT_EQ(retention_.restorePin(session(0), 3, 2), std::nullopt);
  EXPECT_EQ(retention_.retainedBytes(), 0);
  EXPECT_EQ(retention_.restorePin(session(0), 3, 2), std::nullopt) << "the start was forgotten";
  EXPECT_EQ(retention_.restorePin(session(5), 0, 0), std::nullopt);
  EXPECT_EQ(retention_.retainedKeys(), keys({1, 0})) << "a restore creates no session";
}

TEST_F(ChatSessionRetentionTest, a_pin_for_a_new_generation_drops_the_history_bytes_and_new_history_drops_the_pin) {
  retention_.retainHistory(session(0), history(2000));
  retention_.retainPin(session(0), 0, 0, 10);
  EXPECT_EQ(retention_.retainedBytes(), 2000);
  // Same epoch, but generation 1 instead of 0: the 2000 bytes belong to content that no longer
  // applies.
  retention_.retainPin(session(0), 0, 1, 20);
  EXPECT_EQ(retention_.retainedBytes(), 0);

  retention_.retainHistory(session(0), history(500, 0, 2));
  EXPECT_EQ(retention_.restorePin(session(0), 0, 2), std::nullopt);
  EXPECT_EQ(retention_.retainedBytes(), 500);
}

TEST_F(ChatSessionRetentionTest, only_the_owner_last_attached_detaches_and_its_release_is_not_called) {
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  int releases = 0;
  retention_.attachHistory(session(0), first, [&] { ++releases; });
  // The second attach takes over ownership without calling the first release, so the detach by
  // first below changes nothing.
  retention_.attachHistory(session(0), second, [&] { ++releases; });
  pins_.pin(rawKey(0));  // the chat stream's own pin

  retention_.detachHistory(session(0), first);
  EXPECT_EQ(retention_.retainedKeys(), keys({0}));
  retention_.detachHistory(session(0), second);
  EXPECT_TRUE(retention_.retainedKeys().empty());
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(pins_.contains(rawKey(0))) << "the stream's pin is counted apart";
  pins_.unpin(rawKey(0));
  EXPECT_FALSE(pins_.contains(rawKey(0)));
}

}  // namespace
}  // namespace vessa
