#include "state/agent_control/bridge_takeover.h"

#include <gtest/gtest.h>

#include "core/async/future.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

// Confirms or dismisses each dialog as the test chose; confirming presses
// the action that is not the cancel one and closes with its value.
class AnsweringOverlayContext final : public OverlayContext {
 public:
  bool mounted() const override { return true; }
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    OverlayResult result;
    for (const auto& action : request.actions) {
      if (confirm && !action.cancel) result.value = action.value;
    }
    shown.push_back(std::move(request));
    co_return result;
  }

  bool confirm = false;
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

  overlay_.confirm = true;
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
  EXPECT_EQ(driver.run(confirmBridgeDialog(overlay, *texts, {41, 42})), std::nullopt);
  EXPECT_NE(overlay.shown[0].description.find("(PID 41, 42)"), std::string::npos);
  overlay.confirm = true;
  EXPECT_EQ(driver.run(confirmBridgeDialog(overlay, *texts, {})), true);
  EXPECT_EQ(overlay.shown[1].title, "Move session into Vessa Link?");
  EXPECT_TRUE(overlay.shown[1].asDialog);
  EXPECT_EQ(overlay.shown[1].actionsAlignment, ActionsAlignment::end);
  // The kit's pair: a cancel that closes without a value, then the confirm.
  ASSERT_EQ(overlay.shown[1].actions.size(), 2u);
  EXPECT_TRUE(overlay.shown[1].actions[0].cancel);
  EXPECT_EQ(overlay.shown[1].actions[0].label, "Cancel");
  EXPECT_EQ(overlay.shown[1].actions[1].label, "Continue");
  EXPECT_EQ(overlay.shown[1].actions[1].style, ActionStyle::primary);
}

TEST(TakeoverNotice, every_outcome_but_a_bridge_question_is_told) {
  auto texts = lookupAppLocalizations(AppLocale{"en"});
  const std::pair<AgentInjectOutcome, std::optional<TakeoverNotice>> cases[] = {
      {InjectDelivered{.bridged = true, .tmuxName = "vc-1"}, TakeoverNotice{true, "Session resumed in tmux."}},
      {InjectNotAgentTui{},
       TakeoverNotice{false, "Couldn't resume the session because the agent didn't start. Try again."}},
      {InjectAgentBusy{}, TakeoverNotice{false, "The agent is busy. Try again shortly."}},
      {InjectHostChannelsBusy{},
       TakeoverNotice{false,
                      "This computer is at its SSH session limit — message not sent. Close a session and try again."}},
      {InjectNotConnected{}, TakeoverNotice{false, "Host not connected"}},
      {InjectNeedsBridgeConfirm{{41}}, std::nullopt},
  };
  for (const auto& [outcome, notice] : cases) {
    EXPECT_EQ(takeoverNotice(*texts, outcome), notice) << outcome.index();
  }
}

}  // namespace
}  // namespace vessa
