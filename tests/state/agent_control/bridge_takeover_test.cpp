#include "state/agent_control/bridge_takeover.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/future.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlay_context.h"
#include "state/kit/snack_bars.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

// Answers each dialog with the value the test chose, or dismisses it.
class AnsweringOverlayContext final : public OverlayContext {
 public:
  bool mounted() const override { return true; }
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    shown.push_back(std::move(request));
    co_return OverlayResult{answer};
  }

  std::optional<std::string> answer;
  std::vector<OverlayRequest> shown;
};

class BridgeTakeoverTest : public test::FakeAgentHostFixture {
 protected:
  TakeoverResult takeOver() {
    return await(takeOverAgentSession(overlay_, *real_, *texts_, "box", "/w", std::nullopt, session_).start());
  }
  std::string notice() {
    auto bar = real_->read(snackBarSlotProvider)->current();
    return bar ? bar->message : std::string();
  }

  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  AnsweringOverlayContext overlay_;
};

TEST_F(BridgeTakeoverTest, a_holder_outside_tmux_is_closed_only_after_the_user_agrees) {
  auto holder = startHolder();
  overlay_.answer = std::nullopt;
  EXPECT_EQ(takeOver(), TakeoverResult{});
  ASSERT_EQ(overlay_.shown.size(), 1u);
  EXPECT_EQ(overlay_.shown[0].title, "Session is open elsewhere");
  EXPECT_EQ(overlay_.shown[0].description,
            "This session is still running in another process on the host (PID " + std::to_string(holder) +
                "). Continuing will close that process and resume the same session inside a managed tmux session — "
                "the conversation carries over.");
  EXPECT_EQ(overlay_.shown[0].actions.back().label, "Close and move");
  EXPECT_EQ(notice(), "");
  EXPECT_EQ(kill(holder, 0), 0) << "closed although the dialog was dismissed";

  overlay_.answer = "true";
  auto started = holdClockUntilResumeStarts(1);
  EXPECT_EQ(takeOver(), (TakeoverResult{true, tmuxName()}));
  EXPECT_TRUE(await(started));
  EXPECT_EQ(notice(), "Session resumed in tmux.");
  EXPECT_TRUE(holderEnded(holder));
}

TEST_F(BridgeTakeoverTest, without_a_known_holder_the_session_moves_at_once) {
  auto started = holdClockUntilResumeStarts(1);
  EXPECT_EQ(takeOver(), (TakeoverResult{true, tmuxName()}));
  EXPECT_TRUE(await(started));
  EXPECT_TRUE(overlay_.shown.empty());
}

TEST(BridgeDialog, several_holders_are_named_together_and_none_asks_to_move) {
  test::LoopDriver driver;
  auto texts = lookupAppLocalizations(AppLocale{"en"});
  AnsweringOverlayContext overlay;
  overlay.answer = "false";
  EXPECT_EQ(driver.run(confirmBridgeDialog(overlay, *texts, {41, 42})), false);
  EXPECT_NE(overlay.shown[0].description.find("(PID 41, 42)"), std::string::npos);
  overlay.answer = "true";
  EXPECT_EQ(driver.run(confirmBridgeDialog(overlay, *texts, {})), true);
  EXPECT_EQ(overlay.shown[1].title, "Move session into Vessa Link?");
  EXPECT_EQ(overlay.shown[1].actions.back().label, "Continue");
  EXPECT_TRUE(overlay.shown[1].asDialog);
}

}  // namespace
}  // namespace vessa
