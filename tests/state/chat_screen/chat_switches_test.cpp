/*
 * Tests switching the model or the permissions of a running agent, from the warning and summary
 * texts up to the restart itself. A switch first asks for confirmation if the agent is writing,
 * then restarts the session with new arguments. Once delivered, it reports the outcome in a snack
 * bar, remembers the choice for new sessions and leaves a pending override for the footer. The
 * restart tests run against the fake host fixture, and the dialogs are answered by a scripted
 * overlay context.
 */
#include "state/chat_screen/chat_switches.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/chat_screen/usage_footer_labels.h"
#include "state/discovery/live_session_activity.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher/new_session_defaults_store.h"
#include "../agent_control/fake_agent_host_fixture.h"

namespace vessa {
namespace {

std::shared_ptr<const AppLocalizations> english() { return lookupAppLocalizations(AppLocale{"en"}); }

TEST(ChatSwitchTexts, outcomes_that_change_nothing_say_what_stayed) {
  const auto& t = *english();
  EXPECT_EQ(modelSwitchWarning(InjectAgentBusy{}, t), "Couldn't reach the agent. The model is unchanged.");
  EXPECT_EQ(modelSwitchWarning(InjectNotConnected{}, t), "Host not connected. The model is unchanged.");
  EXPECT_EQ(permissionSwitchWarning(InjectNotAgentTui{}, t), "Couldn't reach the agent. Permissions are unchanged.");
  // The two kinds of switch share one text for this outcome, unlike the outcomes above that name
  // the model or the permissions.
  EXPECT_EQ(permissionSwitchWarning(InjectHostChannelsBusy{}, t), modelSwitchWarning(InjectHostChannelsBusy{}, t));
  // Success and a pending bridge confirmation are not failures, so neither yields a warning.
  EXPECT_FALSE(modelSwitchWarning(InjectDelivered{}, t));
  EXPECT_FALSE(modelSwitchWarning(InjectNeedsBridgeConfirm{}, t));
}

TEST(ChatSwitchTexts, summaries_by_brand) {
  const auto& t = *english();
  EXPECT_EQ(switchSummary(AgentBrand::codex, "gpt-5", "high", "fast", t), "Codex resumed with GPT 5 · high · fast");
  // Blank parts drop out together with their separators, which leaves only "max" after the brand.
  EXPECT_EQ(switchSummary(AgentBrand::claude, "", "max", "", t), "Claude resumed with max");
  EXPECT_EQ(permissionSummary(AgentBrand::claude, "plan", std::nullopt, t), "Claude resumed with Plan");
  EXPECT_EQ(permissionSummary(AgentBrand::codex, std::nullopt, "danger-full-access", t),
            "Codex resumed with Full access");
  // These two brands get no permission summary even when a mode is given.
  EXPECT_FALSE(permissionSummary(AgentBrand::pi, "yolo", std::nullopt, t));
  EXPECT_FALSE(permissionSummary(AgentBrand::omp, "yolo", std::nullopt, t));
}

// The user's answer to each question, and the questions asked.
class AnsweringDialogs final : public OverlayContext {
 public:
  // Left unset, it stands for a dismissed dialog, so a test that never sets it gets the cancel
  // path.
  std::optional<std::string> answer;
  std::vector<OverlayRequest> asked;
  bool mounted() const override { return true; }
  // The request is recorded before the answer is returned, so a test can inspect the question even
  // when it was dismissed.
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    asked.push_back(std::move(request));
    co_return OverlayResult{answer, false};
  }
};

class ChatSwitchesTest : public test::FakeAgentHostFixture {
 protected:
  // Host and folder repeat the values given to ensureAgentTui and agentSessionKeyOf in the tests.
  // They must stay equal, or the switch would look up another session than the one that was
  // started.
  ChatSwitchTarget target() { return {"box", "/w", session_, false, std::nullopt, {}}; }
  AnsweringDialogs dialogs_;
  SnackBarSlot bars_;
};

TEST_F(ChatSwitchesTest, a_switch_while_the_agent_writes_asks_first_and_cancel_changes_nothing) {
  ChatSwitches switches(*real_, english(), dialogs_, bars_);
  EXPECT_TRUE(run(switches.confirmIfWorking(target()))) << "an idle agent is not asked about";
  EXPECT_TRUE(dialogs_.asked.empty());

  // The activity is published under the same host and session as target(), which is how the check
  // finds it. It carries the fixture's current time, so it counts as fresh.
  real_->read(liveSessionActivityProvider.notifier())
      ->publish(agentSessionKeyOf("box", session_), SessionActivity{SessionActivityState::working, clock().now()});
  EXPECT_FALSE(run(switches.confirmIfWorking(target())));
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Switch while running?");
  EXPECT_EQ(dialogs_.asked[0].description,
            "Claude is still writing. Switching restarts it and drops this reply, but the conversation stays.");
  EXPECT_TRUE(startsOf("claude").empty()) << "nothing was started";
  EXPECT_TRUE(real_->read(pendingModelOverridesProvider)->empty());

  // The agent is still marked as working, so this yes comes from the answer and not from an idle
  // agent.
  dialogs_.answer = "switch";
  EXPECT_TRUE(run(switches.confirmIfWorking(target())));
}

TEST_F(ChatSwitchesTest, a_delivered_model_switch_restarts_the_agent_and_the_footer_shows_it_first) {
  // The wait is set up before the agent is started and awaited afterwards, so the start cannot
  // slip past it. The restart below waits for number 2, because this first start already counts.
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));

  ChatSwitches switches(*real_, english(), dialogs_, bars_);
  int changes = 0;
  std::vector<std::string> delivered;
  switches.setOnSwitchingChanged([&] { ++changes; });
  switches.setOnModelDelivered([&](const std::string& model, const std::string& effort) {
    delivered = {model, effort};
  });
  auto restarted = holdClockUntilResumeStarts(2);
  // The choice lists the effort first and the model second, while the delivery callback gets the
  // model first. The expected arguments below confirm it: opus goes to --model and high to
  // --effort.
  await(switches.applyModel(target(), {"high", "opus", ""}).start());
  EXPECT_TRUE(await(restarted));
  EXPECT_EQ(resumeStarts().back(),
            (std::vector<std::string>{"--resume", kSessionId, "--model", "opus", "--effort", "high"}));
  EXPECT_EQ(delivered, (std::vector<std::string>{"opus", "high"}));
  // One change for switching on and one for switching off, which is why switching() is false again
  // afterwards.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(switches.switching());
  ASSERT_TRUE(bars_.current());
  EXPECT_EQ(bars_.current()->message, "Claude resumed with Opus · high");
  const auto remembered = *real_->read(newSessionDefaultsProvider);
  EXPECT_EQ(remembered.claudeModel, "opus") << "the next new Claude session starts with the switched model";
  EXPECT_EQ(remembered.claudeEffort, "high");

  ChatSessionData transcript;
  transcript.agent = AgentKind::claude;
  transcript.sessionId = kSessionId;
  // The transcript still names the old model, as it would before the restarted agent writes again.
  // The label must therefore come from the pending override, giving "Opus (high)" instead of
  // Sonnet.
  transcript.model = "claude-sonnet-4-6";
  const auto pending = real_->read(pendingModelOverridesProvider);
  const auto shown = chatUsageModelSelection(transcript, std::nullopt, &pending->at(agentSessionKeyOf("box", session_)));
  EXPECT_EQ(chatUsageModelLabel(shown.data, *english()), "Opus (high)");
}

TEST_F(ChatSwitchesTest, a_delivered_permission_switch_becomes_the_brands_default_for_new_sessions) {
  auto started = holdClockUntilResumeStarts(1);
  ASSERT_EQ(await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start()),
            AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  ASSERT_TRUE(await(started));

  ChatSwitches switches(*real_, english(), dialogs_, bars_);
  auto restarted = holdClockUntilResumeStarts(2);
  // Only the permission mode is given, so the remembered model and the Codex sandbox must both
  // keep their blank defaults.
  await(switches.applyPermissions(target(), {.permissionMode = "plan"}).start());
  EXPECT_TRUE(await(restarted));
  const auto remembered = *real_->read(newSessionDefaultsProvider);
  EXPECT_EQ(remembered.claudePermissionMode, "plan");
  EXPECT_EQ(remembered.codexSandbox, "") << "only the switched brand's fields change";
  EXPECT_EQ(remembered.claudeModel, "");
}

}  // namespace
}  // namespace vessa
