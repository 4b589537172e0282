/*
 * Pins the timing rules for following a chat: how often the store is re-read, how long a host read
 * may run, and when a full round is due. Times are passed in, so no test sleeps.
 */
#include "domain/chat/chat_stream_rounds.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ChatStreamRoundsTest, the_store_is_re_read_a_second_per_mib_shown_between_half_a_second_and_three) {
  struct Case {
    std::int64_t characters;
    Duration pace;
  };
  // 524287 characters come to just under 500 ms and 50000000 to about 47.7 s, so both are clamped.
  const Case cases[] = {
      {0, milliseconds(500)},        {524287, milliseconds(500)},  {1048576, milliseconds(1000)},
      {1572864, milliseconds(1500)}, {3145728, milliseconds(3000)}, {50000000, milliseconds(3000)},
  };
  for (const auto& c : cases) EXPECT_EQ(chatRefreshPace(c.characters), c.pace) << c.characters;
}

TEST(ChatStreamRoundsTest, host_reads_get_15_seconds_and_one_more_per_whole_64_KiB) {
  EXPECT_EQ(chatPollRunTimeout(0), seconds(15));
  EXPECT_EQ(chatPollRunTimeout(65535), seconds(15));
  // 524288 / 65536 = 8, and 15 + 8 = 23.
  EXPECT_EQ(chatPollRunTimeout(524288), seconds(23));
  EXPECT_EQ(chatPollRunTimeout(16777216), seconds(271));
}

TEST(ChatStreamRoundsTest, a_full_round_is_due_at_its_time_and_waits_never_pass_it) {
  const MonoTime next = MonoTime{} + seconds(100);
  EXPECT_FALSE(chatFullRoundDue(next - milliseconds(1), next));
  EXPECT_TRUE(chatFullRoundDue(next, next));
  EXPECT_TRUE(chatFullRoundDue(next + seconds(1), next));
  // The result is the smaller of the cap and the time left, and zero once the round is late.
  EXPECT_EQ(chatWaitUntilFullRound(next - seconds(30), next, seconds(20)), seconds(20));
  EXPECT_EQ(chatWaitUntilFullRound(next - seconds(2), next, seconds(3)), seconds(2));
  EXPECT_EQ(chatWaitUntilFullRound(next, next, seconds(3)), Duration::zero());
  EXPECT_EQ(chatWaitUntilFullRound(next + seconds(5), next, seconds(3)), Duration::zero());
}

}  // namespace
}  // namespace vessa
