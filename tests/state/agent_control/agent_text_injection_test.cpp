/*
 * Sends prompts and keys to a fake agent in tmux over a real sshd and checks what arrives. A
 * prompt must arrive once and whole, or not be typed at all when a menu or a bare shell is in the
 * way. The fake agent's log shows what it received, the pane shows what was typed, and the
 * recorded client events show what was counted as a submit or an approval. Since host streams run
 * outside the loop, the tests wait in real time for results.
 */
#include "state/agent_control/agent_text_injection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "state/diagnostics/client_events.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/app_core/app_visibility.h"
#include "state/agent_control/agent_tui.h"
#include "domain/observation/agent_prompt_detect.h"
#include "support/real_time_run.h"
#include "fake_agent_host_fixture.h"
#include "recorded_client_events.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using test::RecordedClientEvents;

// The newline matters: typed as a plain Enter it would submit the first line by itself, and the
// log would hold two prompts instead of one.
const std::string kPrompt = "Rename the parser\nand run its tests";

class AgentTextInjectionTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    // Both overrides have to be in the list before the base SetUp, since starting a run copies the
    // list. Added later, they would not reach this run and events_ would stay empty.
    runOverrides_.push_back(clientEventsProvider.overrideWithValue(events_));
    runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    FakeAgentHostFixture::SetUp();
  }

  InjectTextArgs argsFor(std::string text, bool bridgeConfirmed = false) {
    InjectTextArgs args;
    args.bridgeConfirmed = bridgeConfirmed;
    args.hostId = "box";
    args.projectPath = "/w";
    args.session = session_;
    args.text = std::move(text);
    return args;
  }
  // Host streams are not work the loop waits for: time moves with real time.
  AgentInjectOutcome inject(InjectTextArgs args) {
    auto future = injectAgentText(*real_, std::move(args)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }));
    return future.value();
  }
  // The fake agent as `claude` in the session's tmux session.
  void runAgent(const std::string& arguments) {
    // The path and the session id are quoted for the shell. The arguments are not, so that a
    // string such as "--ignore-enters 1" splits into two words.
    auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
    tmux_->newSession(tmuxName(), shellQuote(agent) + " " + arguments + " --resume " + shellQuote(kSessionId));
  }
  bool paneShows(const std::string& text) {
    return tmux_->waitForPane(tmuxName(), [&](const std::string& pane) { return contains(pane, text); });
  }

  std::shared_ptr<RecordedClientEvents> events_ = std::make_shared<RecordedClientEvents>();
};

TEST_F(AgentTextInjectionTest, a_prompt_reaches_the_agent_once_or_is_not_typed_at_all) {
  struct Case {
    std::string name;
    // Puts the host in its state; empty: the agent is not running.
    std::function<void()> prepare;
    bool bridgeConfirmed;
    std::function<bool(const AgentInjectOutcome&)> ends;
    bool delivered;
  };
  // Accepts a delivery with any flags, because the stopped agent is resumed first and the running
  // one is not. The busy case compares the whole outcome instead.
  const auto delivered = [](const AgentInjectOutcome& outcome) {
    return std::holds_alternative<InjectDelivered>(outcome);
  };
  // The ASSERT_TRUE calls return from their own lambda, not from the test. If a preparation fails,
  // the failure is recorded and the case still runs.
  const Case cases[] = {
      {"stopped agent resumed first", [] {}, true, delivered, true},
      // Enter pressed again once the prompt stays in the box.
      {"first Enter missed", [&] { runAgent("--ignore-enters 1"); ASSERT_TRUE(paneShows("│ ❯")); }, false,
       delivered, true},
      {"a menu in the way",
       [&] { runAgent("--menu"); ASSERT_TRUE(paneShows("Select a model")); }, false,
       [](const AgentInjectOutcome& outcome) { return outcome == AgentInjectOutcome(InjectAgentBusy{}); }, false},
      // The session's pane holds a shell only: nothing is typed into it.
      {"a bare shell", [&] { tmux_->newSession(tmuxName(), "exec sh"); }, false,
       [](const AgentInjectOutcome& outcome) { return std::holds_alternative<InjectNeedsBridgeConfirm>(outcome); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one host, so the traces of the previous one have to go. The server is
    // stopped before the log is removed, as its agent writes that log. A missing log is no error
    // for remove.
    tmux_->killServer();
    std::filesystem::remove(agentLog());
    events_->logged.clear();
    c.prepare();
    auto outcome = inject(argsFor(kPrompt, c.bridgeConfirmed));
    EXPECT_TRUE(c.ends(outcome)) << outcome.index();
    using Logged = std::vector<std::pair<std::string, Json>>;
    if (c.delivered) {
      // Comparing the whole list catches a lost prompt, a split one and one sent twice, for
      // example by the second Enter in the "first Enter missed" case.
      EXPECT_EQ(test::fakeAgentPrompts(agentLog()), std::vector<std::string>{kPrompt});
      // The event may be logged after the injection has completed, so it is waited for rather than
      // read at once.
      EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !events_->logged.empty(); }));
      EXPECT_EQ(events_->logged, (Logged{{"core_action", Json{{"kind", "submit"}}}}));
    } else {
      EXPECT_TRUE(test::fakeAgentPrompts(agentLog()).empty());
      // Looks for the opening words alone, which lie before the newline. An empty log would not be
      // enough here, because text could be typed into the pane without being submitted.
      EXPECT_FALSE(contains(tmux_->capturePane(tmuxName()), "Rename the parser"));
      EXPECT_TRUE(events_->logged.empty());
    }
  }
}

TEST_F(AgentTextInjectionTest, prompts_sent_together_to_one_session_arrive_one_after_the_other) {
  runAgent("");
  ASSERT_TRUE(paneShows("│ ❯"));
  // The second prompt starts while the first is still under way. Without a queue for the session
  // their keys could mix in the one input box; the log must show two whole prompts in the order of
  // the calls.
  auto first = injectAgentText(*real_, argsFor("first prompt")).start();
  auto second = injectAgentText(*real_, argsFor("second prompt")).start();
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return first.isCompleted() && second.isCompleted(); }));
  EXPECT_TRUE(std::holds_alternative<InjectDelivered>(first.value()));
  EXPECT_TRUE(std::holds_alternative<InjectDelivered>(second.value()));
  EXPECT_EQ(test::fakeAgentPrompts(agentLog()), (std::vector<std::string>{"first prompt", "second prompt"}));
}

TEST_F(AgentTextInjectionTest, a_host_that_cannot_be_reached_is_not_connected) {
  // The host is saved, so it can be looked up, but its server no longer answers. A host that was
  // never saved is tried in the key test below.
  addHost("gone").stop();
  auto args = argsFor(kPrompt);
  args.hostId = "gone";
  EXPECT_EQ(inject(std::move(args)), AgentInjectOutcome(InjectNotConnected{}));
}

TEST_F(AgentTextInjectionTest, keys_answer_the_agents_menu_and_an_enter_on_it_counts_as_an_approval) {
  runAgent("--menu");
  ASSERT_TRUE(paneShows("Select a model"));
  // The chat's prompt queue, as an open chat keeps it.
  const AgentLiveKey live{agentSessionKeyOf("box", session_), session_.id};
  bool asked = false;
  const auto queue = real_->listen(
      agentPromptProvider(live),
      [&](const auto&, const auto& next) { asked = next->hasValue() && next->valueOrNull()->has_value(); }, true);
  // The keys wait until the queue knows of the menu. Sent earlier, the Enter could not be matched
  // to a prompt and counted as an approval.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return asked; }));

  auto sent = injectAgentKeys(*real_, "box", keysToSelect(0, 1), session_).start();
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sent.isCompleted(); }));
  EXPECT_TRUE(sent.value());
  EXPECT_TRUE(paneShows("Fake agent ready")) << "the menu was not answered";
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !events_->logged.empty(); }));
  EXPECT_EQ(events_->logged, (std::vector<std::pair<std::string, Json>>{{"core_action", Json{{"kind", "approval"}}}}));

  // Cleared so that the final check covers the Escape and the unknown host alone.
  events_->logged.clear();
  auto escape = injectAgentKeys(*real_, "box", {"Escape"}, session_).start();
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return escape.isCompleted(); }));
  // True means that the keys were sent, whether or not they count as an approval.
  EXPECT_TRUE(escape.value());
  auto nowhere = injectAgentKeys(*real_, "nowhere", {"Enter"}, session_).start();
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return nowhere.isCompleted(); }));
  EXPECT_FALSE(nowhere.value()) << "a host without a link";
  // Gives an event that is still on its way the chance to be logged, since an empty log read too
  // early would prove nothing.
  runUntilIdle();
  EXPECT_TRUE(events_->logged.empty()) << "keys without an Enter on a menu are no approval";
}

}  // namespace
}  // namespace vessa
