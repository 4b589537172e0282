/*
 * Drives the audio player with two outputs: one that cannot play, and one whose start stays
 * pending until the test completes it. The pending one lets a test place a stop between the start
 * request and its answer. The last test speaks to the player from the platform end of the engine's
 * messengers.
 */
#include "state/virtual_display/vd_audio_player.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/future.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// An output whose start answers only when the test says so.
class HeldOutput final : public VdAudioOutput {
 public:
  bool canPlay() const override { return true; }
  // Suspends on the completer, so a start stays open until the test completes `answer`.
  Task<bool> start(VdAudioFormat) override { co_return co_await answer.future(); }
  Task<void> stop() override { co_return; }
  void play(std::span<const std::uint8_t>, std::int64_t) override {}
  Completer<bool> answer;
};

class VdAudioPlayerTest : public test::LoopTest {
 protected:
  engine::Engine engine_;
};

TEST_F(VdAudioPlayerTest, this_builds_player_starts_nothing) {
  VdAudioPlayer player(std::make_shared<VdNoAudioOutput>(), &engine_.appMessenger());
  EXPECT_FALSE(player.canPlay());
  EXPECT_FALSE(await(player.start(VdAudioFormat{48000, 2, {0x11, 0x90}, {}})));
  EXPECT_FALSE(player.started());
  await(player.stop());
  // The stop is counted even though no start succeeded before it.
  EXPECT_EQ(player.stopCount(), 1u);
}

TEST_F(VdAudioPlayerTest, a_stop_while_the_platform_starts_wins) {
  struct Case {
    const char* name;
    bool stopFirst;
    bool started;
  };
  for (const Case& c : {Case{"start answered", false, true}, Case{"stopped while starting", true, false}}) {
    SCOPED_TRACE(c.name);
    auto output = std::make_shared<HeldOutput>();
    VdAudioPlayer player(output);
    auto starting = player.start(VdAudioFormat{48000, 2, {0x11}, {}});
    // With `stopFirst` the stop arrives before the platform's answer. The start still returns the
    // platform's true, yet `started()` has to stay false.
    if (c.stopFirst) (void)player.stop();
    output->answer.complete(true);
    EXPECT_TRUE(await(starting));
    EXPECT_EQ(player.started(), c.started);
  }
}

TEST_F(VdAudioPlayerTest, the_platforms_takeover_call_reaches_the_handler_and_nothing_else_is_answered) {
  VdAudioPlayer player(std::make_shared<VdNoAudioOutput>(), &engine_.appMessenger());
  int suspensions = 0;
  player.setSuspensionHandler([&] { ++suspensions; });
  engine::MethodChannel platform(engine_.platformMessenger(), kVdAudioOutChannel);
  std::optional<engine::MethodResponse> other;
  platform.invokeMethod("onSuspended");
  // This call needs a reply callback because its not-implemented answer is what gets checked;
  // `onSuspended` is judged by the counter.
  platform.invokeMethod("onResumed", {}, [&](engine::MethodResponse response) { other = std::move(response); });
  ASSERT_TRUE(runUntil([&] { return suspensions == 1 && other.has_value(); }));
  EXPECT_TRUE(other->isNotImplemented());
}

}  // namespace
}  // namespace vessa
