/*
 * Checks what lies between a tapped prompt option and the chat hearing about it. The first test
 * hands runPromptAnswer ready-made send tasks and records the listener's calls. The other tests
 * run sendPromptAnswer against a fake agent's menu in tmux, then read the agent's log and the pane
 * to see which keys arrived. SetUp starts that menu, so those tests begin with three options on
 * screen.
 */
#include "state/tool_cards/prompt_answer.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "services/ssh/ssh_handle.h"
#include "support/fake_agent.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

#include "../agent_control/fake_agent_menu_fixture.h"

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
  // The last lambda has no co_ keyword, so it is a plain function that throws while being called,
  // before a Task exists. runPromptAnswer therefore has to catch errors from calling send as well
  // as from awaiting it.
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
    // Collecting the menus in a vector, rather than setting a flag, also makes a second call of
    // the listener fail the comparison.
    run(runPromptAnswer(c.send, menu, [&](const AgentPromptMenu& answered) { told.push_back(answered); }));
    EXPECT_EQ(told, c.told ? std::vector<AgentPromptMenu>{menu} : std::vector<AgentPromptMenu>{});
  }
  // Neither a missing listener nor one that fails ends the answer with an error.
  run(runPromptAnswer(cases[0].send, menu, nullptr));
  run(runPromptAnswer(cases[0].send, menu, [](const AgentPromptMenu&) { throw StateError("timeline gone"); }));
}

// The fake agent's picker in the Claude session's tmux session on "box".
class SendPromptAnswerTest : public test::FakeAgentMenuFixture {
 protected:
  void SetUp() override {
    FakeAgentMenuFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the menu
    // would be started in a skipped test.
    if (IsSkipped()) return;
    startMenu("Red,Green,Blue", "3. Blue");
  }
  // Takes the drawn menu apart from the answer, so a test can pass one that differs from what the
  // terminal shows.
  bool send(AgentPromptMenu drawn, PromptTapAnswer answer) {
    auto sent = sendPromptAnswer(*real_, {"box", session_, std::move(drawn), std::nullopt}, std::move(answer)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sent.isCompleted(); }));
    return sent.value();
  }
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
  // The keys are allowed ones and only the question differs, so the refusal must come from
  // comparing the menus. The next send turns this round: the menu is current and the key is at
  // fault.
  EXPECT_FALSE(send(stale, SendMenuKeys{{"Down", "Enter"}}));
  EXPECT_FALSE(send(*shown_, SendMenuKeys{{"Escape"}})) << "only cursor keys and Enter";
  EXPECT_FALSE(send(*shown_, FocusComposer{}));
  // A false result alone would not prove that nothing was typed, so the agent's key log and the
  // pane are checked too.
  EXPECT_TRUE(test::fakeAgentMenuKeys(agentLog()).empty());
  EXPECT_TRUE(contains(tmux_->capturePane(tmuxName()), "3. Blue"));
}

}  // namespace
}  // namespace vessa
