/*
 * Follows one question from a tmux pane to a desktop notification. The test first has the
 * transcript and the agent's menu in place, then listens to the notifier's provider, and runs the
 * loop until the recording service has been handed a notice whose id, text and payload it can
 * check.
 */
#include "state/session_list/prompt_notifications.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "database/app_database.h"
#include "state/app_core/notification_service_provider.h"
#include "state/navigation/nav_context.h"
#include "support/claude_transcript_lines.h"

#include "../agent_control/fake_agent_host_fixture.h"
#include "recording_notifications.h"

namespace vessa {
namespace {

// The whole road: a host's session list, its runtime probe of the agent's
// pane and the notifier, over sshd and tmux with the fake agent.
class PromptNotificationsHostTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    // Added before the base SetUp, so that it is in the list when the base runs.
    runOverrides_.push_back(notificationServiceProvider.overrideWithValue(desktop_));
    FakeAgentHostFixture::SetUp();
    if (IsSkipped()) return;
    run(database()->upsertProject(ProjectConfig{.name = "w", .hostId = "box", .path = "/w"}, "user-1", false));
    // Whole seconds: the prompt lies two minutes back and the reply follows ten seconds after it.
    const long long now = clock().now().microsecondsSinceEpoch() / 1000000;
    std::ofstream(transcriptPath()) << test::claudePromptLine("Switch the model", now - 120)
                                    << test::claudeReplyLine("Pick one below", now - 110);
  }
  void TearDown() override {
    // Both listeners close before the base takes its own parts down.
    watching_.close();
    navigation_.close();
    FakeAgentHostFixture::TearDown();
  }

  std::shared_ptr<test::RecordingNotifications> desktop_ = std::make_shared<test::RecordingNotifications>();
  ProviderSubscription watching_;
  ProviderSubscription navigation_;
};

TEST_F(PromptNotificationsHostTest, an_agent_asking_in_its_pane_raises_a_needs_input_notification_for_its_session) {
  const auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
  tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --resume " + shellQuote(kSessionId));
  // Waits for the menu to be drawn, so a notification missing later is not just the agent being
  // slow to start.
  ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) {
    return pane.find("Select a model") != std::string::npos;
  }));

  navigation_ = real_->listen(navFinalProvider, [](const auto&, const auto&) {});
  watching_ = real_->listen(
      promptNotificationsProvider({.body = "Needs your input", .title = "Agent session"}),
      [](const auto&, const auto&) {});
  // The pane lives in real time, so the wait does too, for up to 60 seconds; on failure the pane's
  // text is printed.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !desktop_->shown.empty(); },
                                     std::chrono::seconds(60)))
      << "no notification; the pane:\n"
      << tmux_->capturePane(tmuxName());

  const NeedsInputNotice& notice = desktop_->shown.front();
  // The start and the session id at the end are checked; the part between them is left open.
  EXPECT_TRUE(notice.id.starts_with("needs-input:") && notice.id.ends_with(":" + kSessionId)) << notice.id;
  EXPECT_EQ(notice.body, "Needs your input\nSelect a model") << "the question the pane shows";
  const auto payload = parseJson(notice.payload);
  EXPECT_EQ(payload["hostId"], "box");
  EXPECT_EQ(payload["sessionId"], kSessionId);
}

}  // namespace
}  // namespace vessa
