#include "state/composer/menu_answer.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "support/fake_agent.h"
#include "support/real_time_run.h"

#include "../agent_control/fake_agent_menu_fixture.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kAnswer = "Teal, like the logo";

// The fake agent's picker with a free answer, its cursor moved onto the
// second option.
class SendMenuAnswerTest : public test::FakeAgentMenuFixture {
 protected:
  void SetUp() override {
    FakeAgentMenuFixture::SetUp();
    if (IsSkipped()) return;
    startMenu("Red,Green,Blue,Type something.", "4. Type");
    tmux_->tmuxOrThrow({"send-keys", "-t", tmuxName(), "Down"});
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return shown_->selectedIndex() == 1; }));
  }
  MenuAnswerResult answer(MenuAnswerRequest request, std::function<bool()> mounted = [] { return true; }) {
    auto sent = sendMenuAnswer(*real_, std::move(request), std::move(mounted)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sent.isCompleted(); }));
    return sent.value();
  }
  MenuAnswerRequest requestFor(AgentPromptMenu menu, std::string host = "box") {
    return {std::move(host), std::nullopt, session_, kAnswer, std::move(menu)};
  }
  bool answeredMenuHidden() {
    return real_->read(answeredPromptSuppressionProvider)->contains(agentSessionKeyOf("box", session_));
  }
};

TEST_F(SendMenuAnswerTest, the_cursor_moves_onto_the_free_answer_and_the_text_follows_as_the_answer) {
  EXPECT_EQ(answer(requestFor(*shown_)), MenuAnswerResult::delivered);
  // The first Down is the test's own move onto the second option.
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), (std::vector<std::string>{"Down", "Down", "Down", "Enter"}));
  EXPECT_EQ(test::fakeAgentPrompts(agentLog()), std::vector<std::string>{kAnswer});
  EXPECT_TRUE(answeredMenuHidden());
  EXPECT_TRUE(real_->read(agentSendPulseProvider)->contains(agentSessionKeyOf("box", session_)));
}

TEST_F(SendMenuAnswerTest, a_menu_without_a_free_answer_sends_nothing_and_asks_for_an_option) {
  AgentPromptMenu closed = *shown_;
  closed.options.pop_back();
  EXPECT_EQ(answer(requestFor(closed)), MenuAnswerResult::noFreeAnswer);
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), std::vector<std::string>{"Down"});
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  EXPECT_EQ(menuAnswerNotice(*english, MenuAnswerResult::noFreeAnswer),
            (MenuAnswerNotice{false, "Choose an option above to answer"}));
}

TEST_F(SendMenuAnswerTest, a_composer_closed_during_the_wait_sends_no_text) {
  EXPECT_EQ(answer(requestFor(*shown_), [] { return false; }), MenuAnswerResult::abandoned);
  EXPECT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return contains(pane, "Fake agent ready"); }));
  EXPECT_TRUE(test::fakeAgentPrompts(agentLog()).empty());
  EXPECT_FALSE(contains(tmux_->capturePane(tmuxName()), kAnswer));
  EXPECT_FALSE(answeredMenuHidden());
}

TEST_F(SendMenuAnswerTest, a_host_without_a_link_is_told_and_the_menu_stays) {
  addHost("gone").stop();
  EXPECT_EQ(answer(requestFor(*shown_, "gone")), MenuAnswerResult::notConnected);
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), std::vector<std::string>{"Down"});
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  EXPECT_EQ(menuAnswerNotice(*english, MenuAnswerResult::notConnected)->text,
            "Host not connected — answer not sent. Reconnect and try again.");
}

}  // namespace
}  // namespace vessa
