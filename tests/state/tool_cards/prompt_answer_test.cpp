#include "state/tool_cards/prompt_answer.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "services/ssh/ssh_handle.h"
#include "core/shell_quote.h"
#include "state/app/app_visibility.h"
#include "state/diagnostics/client_events.h"
#include "state/observation/agent_prompt_queue.h"
#include "support/fake_agent.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

#include "../agent_control/fake_agent_host_fixture.h"
#include "../agent_control/recorded_client_events.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RunPromptAnswerTest : public test::LoopTest {};

TEST_F(RunPromptAnswerTest, the_chat_hears_of_an_answer_only_once_it_was_delivered) {
  struct Case {
    std::string name;
    std::function<Task<bool>()> send;
    bool told;
  };
  const Case cases[] = {
      {"delivered", []() -> Task<bool> { co_return true; }, true},
      {"no link", []() -> Task<bool> { co_return false; }, false},
      {"the host failed", []() -> Task<bool> { throw SshChannelError("channel closed"); }, false},
  };
  AgentPromptMenu menu;
  menu.options = {{0, "Yes", true, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AgentPromptMenu> told;
    run(runPromptAnswer(c.send, menu, [&](const AgentPromptMenu& answered) { told.push_back(answered); }));
    EXPECT_EQ(told, c.told ? std::vector<AgentPromptMenu>{menu} : std::vector<AgentPromptMenu>{});
  }
  // Neither a missing listener nor one that fails ends the answer with an error.
  run(runPromptAnswer(cases[0].send, menu, nullptr));
  run(runPromptAnswer(cases[0].send, menu, [](const AgentPromptMenu&) { throw StateError("timeline gone"); }));
}

// The fake agent's picker in the Claude session's tmux session on "box".
class SendPromptAnswerTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(std::make_shared<test::RecordedClientEvents>()));
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    FakeAgentHostFixture::SetUp();
    if (IsSkipped()) return;
    auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
    tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --menu-options Red,Green,Blue --resume " +
                                      shellQuote(kSessionId));
    ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return contains(pane, "3. Blue"); }));
    queue_ = real_->listen(
        agentPromptQueueProvider(questionLiveKey("box", session_)),
        [this](const auto&, const AsyncValue<std::vector<AgentPromptMenu>>& next) {
          if (const auto* menus = next.valueOrNull(); menus && !menus->empty()) shown_ = menus->front();
        },
        true);
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return shown_.has_value(); }));
  }
  void TearDown() override {
    queue_.close();
    FakeAgentHostFixture::TearDown();
  }
  bool send(AgentPromptMenu drawn, PromptTapAnswer answer) {
    auto sent = sendPromptAnswer(*real_, {"box", session_, std::move(drawn), std::nullopt}, std::move(answer)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sent.isCompleted(); }));
    return sent.value();
  }

  ProviderSubscription queue_;
  std::optional<AgentPromptMenu> shown_;
};

TEST_F(SendPromptAnswerTest, keys_reach_the_menu_the_card_shows) {
  ASSERT_EQ(shown_->options.size(), 3u);
  EXPECT_TRUE(send(*shown_, promptTapAnswer(*shown_, shown_->options[2])));
  EXPECT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return contains(pane, "Fake agent ready"); }));
  EXPECT_EQ(test::fakeAgentMenuKeys(agentLog()), (std::vector<std::string>{"Down", "Down", "Enter"}));
}

TEST_F(SendPromptAnswerTest, nothing_is_typed_into_a_menu_other_than_the_one_drawn) {
  AgentPromptMenu stale = *shown_;
  stale.question = "Another question";
  EXPECT_FALSE(send(stale, SendMenuKeys{{"Down", "Enter"}}));
  EXPECT_FALSE(send(*shown_, SendMenuKeys{{"Escape"}})) << "only cursor keys and Enter";
  EXPECT_FALSE(send(*shown_, FocusComposer{}));
  EXPECT_TRUE(test::fakeAgentMenuKeys(agentLog()).empty());
  EXPECT_TRUE(contains(tmux_->capturePane(tmuxName()), "3. Blue"));
}

}  // namespace
}  // namespace vessa
