#include "services/agent_control/agent_text_injection.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/shell_quote.h"
#include "core/text/uuid.h"
#include "domain/host_sessions/tmux_launch.h"
#include "services/agent_control/delivery_check.h"
#include "services/host_sessions/duplex_submit.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kPrompt = "Fix the bug in the parser\nand its ✓ tests";

// The fake agent in the private tmux server: over sshd a prompt goes by the
// duplex script, over the local handle by paste and separate captures.
class AgentTextInjectionTest : public test::TmuxHostTest {
 protected:
  struct Agent {
    AgentSessionRef session;
    std::string tmuxName;
    std::filesystem::path prompts;
  };

  // A Claude session whose agent runs in its tmux session, its Claude lines
  // in the session's transcript.
  Agent startAgent(const std::string& arguments = "") {
    Agent agent;
    agent.session.agent = AgentKind::claude;
    agent.session.id = uuidV4();
    agent.session.filePath = (home() / (agent.session.id + ".jsonl")).string();
    agent.tmuxName = agentSessionName(agent.session.id);
    agent.prompts = home() / (agent.session.id + ".prompts");
    tmux().newSession(agent.tmuxName, shellQuote(test::fakeAgentBinary().string()) + " --transcript " +
                                          shellQuote(agent.prompts.string()) + " --claude-transcript " +
                                          shellQuote(agent.session.filePath) + " " + arguments);
    EXPECT_TRUE(tmux().waitForPane(agent.tmuxName, [](const auto& pane) { return contains(pane, "│ ❯"); }));
    return agent;
  }

  InjectTextRequest request(const Agent& agent, std::string text, bool submit = true) {
    InjectTextRequest request;
    request.ensure.launch.handle = sharedHandle();
    request.ensure.session = agent.session;
    request.ensure.sessionInTmux = true;
    request.submit = submit;
    request.text = std::move(text);
    return request;
  }

  // Host streams are not work the loop waits for: move time with real time.
  template <class T>
  Future<T> runReal(Task<T> task) {
    auto future = std::move(task).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }));
    return future;
  }
  AgentInjectOutcome inject(InjectTextRequest request) {
    return runReal(injectAgentTextOverHandle(std::move(request))).value();
  }
};

TEST_P(AgentTextInjectionTest, a_prompt_reaches_the_agent_once) {
  struct Case {
    std::string name;
    std::string arguments;
    // Typed into the composer by hand before the prompt is sent.
    std::string typedBefore;
    std::vector<std::string> prompts;
  };
  const Case cases[] = {
      {"plain", "", "", {kPrompt}},
      // Enter pressed again once the prompt stays in the box.
      {"first Enter missed", "--ignore-enters 1", "", {kPrompt}},
      // A previous attempt left it there: only Enter is missing.
      {"already typed", "", "Fix the bug in the parser and its ✓ tests", {"Fix the bug in the parser and its ✓ tests"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto agent = startAgent(c.arguments);
    if (!c.typedBefore.empty()) {
      tmux().tmuxOrThrow({"send-keys", "-t", agent.tmuxName, "-l", c.typedBefore});
      ASSERT_TRUE(tmux().waitForPane(agent.tmuxName, [&](const auto& pane) { return contains(pane, "✓ tests"); }));
    }
    auto text = c.typedBefore.empty() ? kPrompt : "Fix the bug in the parser\nand its ✓ tests";
    EXPECT_EQ(inject(request(agent, text)), AgentInjectOutcome(InjectDelivered{false, agent.tmuxName, false}));
    EXPECT_EQ(test::fakeAgentPrompts(agent.prompts), c.prompts);
  }
}

TEST_P(AgentTextInjectionTest, a_prompt_is_not_typed_when_nothing_could_show_it_arrived_or_no_agent_takes_it) {
  auto agent = startAgent();
  auto blank = runReal(injectAgentTextOverHandle(request(agent, " \n\t ")));
  const auto refused = blank.error();
  EXPECT_TRUE(errorAs<ArgumentError>(refused));

  // Pasted without Enter, for the terminal's paste command.
  EXPECT_EQ(inject(request(agent, "draft", false)), AgentInjectOutcome(InjectDelivered{false, agent.tmuxName, false}));
  EXPECT_TRUE(contains(tmux().capturePane(agent.tmuxName), "│ ❯ draft"));
  EXPECT_TRUE(test::fakeAgentPrompts(agent.prompts).empty());
  // A prompt whose delivery failed still in the box: Enter would send both
  // as one prompt.
  auto onTop = request(agent, kPrompt);
  onTop.typedBefore = {"Other", "draft"};
  EXPECT_EQ(inject(std::move(onTop)), AgentInjectOutcome(InjectAgentBusy{}));
  EXPECT_TRUE(contains(tmux().capturePane(agent.tmuxName), "│ ❯ draft\n"));
  EXPECT_TRUE(test::fakeAgentPrompts(agent.prompts).empty());

  tmux().newSession("vc-shell", "exec sh");
  Agent shell{agent.session, "vc-shell", {}};
  shell.session.id = "shell-session";
  shell.session.runtimeId = "shell";
  // Only a shell in its session: closing it needs the user's consent.
  EXPECT_TRUE(std::holds_alternative<InjectNeedsBridgeConfirm>(inject(request(shell, kPrompt))));
  EXPECT_FALSE(contains(tmux().capturePane("vc-shell"), "Fix the bug"));
}

TEST_P(AgentTextInjectionTest, a_link_lost_after_typing_reports_the_delivery_as_interrupted) {
  if (GetParam() == test::TmuxHostRoute::local) GTEST_SKIP() << "the local link does not drop";
  // Both Enters missed: the prompt stays in the box while the link goes.
  auto agent = startAgent("--ignore-enters 2");
  auto injection = injectAgentTextOverHandle(request(agent, kPrompt)).start();
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    return injection.isCompleted() || contains(tmux().capturePane(agent.tmuxName), "│ ❯ Fix the bug");
  }));
  sharedHandle()->close();
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return injection.isCompleted(); }));
  const auto error = injection.error();
  const auto* interrupted = errorAs<DeliveryInterrupted>(error);
  ASSERT_TRUE(interrupted) << describeError(error);
  EXPECT_EQ(interrupted->tmuxName(), agent.tmuxName);
  EXPECT_TRUE(interrupted->mayHaveSubmitted()) << "the script presses Enter once it has its answer";
}

TEST_P(AgentTextInjectionTest, a_submit_script_its_client_gave_up_on_cannot_press_enter_after_the_check) {
  if (GetParam() == test::TmuxHostRoute::local) GTEST_SKIP() << "duplex exec is the SSH client's alone";
  auto agent = startAgent();
  const auto startedAt = EventLoop::current().clock().now();
  // A needle the pane never shows keeps the script settling, Enter not yet
  // pressed, for most of a second after the paste.
  auto submit = runReal(DuplexSubmit::start(sessionHandle(), "NeverShown", agent.tmuxName, kPrompt)).value();
  auto pre = runReal(submit->nextFrame());
  ASSERT_EQ(pre.value().kind, DuplexFrameKind::pre);
  submit->decide(DuplexPreDecision::paste);
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    return contains(tmux().capturePane(agent.tmuxName), "│ ❯ Fix the bug");
  }));
  const auto pid = std::stoi(tmux().tmuxOrThrow({"show-buffer", "-b", submit->pidBuffer()}));
  // The client leaves as on a timeout; the script does not read its input again before Enter.
  submit->close();
  const auto verdict =
      runReal(checkDelivery(sharedHandle(), agent.tmuxName, agent.session, kPrompt, startedAt, true,
                            submit->pidBuffer()))
          .value();
  EXPECT_NE(verdict, DeliveryVerdict::unknown);
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return kill(pid, 0) != 0; }));
  // Whatever the check said still holds once the script cannot act any more.
  test::runUntilRealTime(loop(), clock(), [] { return false; }, std::chrono::milliseconds(500));
  const auto taken = test::fakeAgentPrompts(agent.prompts);
  if (verdict == DeliveryVerdict::notDelivered) {
    EXPECT_TRUE(taken.empty()) << "Enter pressed after the check";
    EXPECT_TRUE(contains(tmux().capturePane(agent.tmuxName), "│ ❯ Fix the bug"));
  } else {
    EXPECT_EQ(taken, std::vector<std::string>{kPrompt});
  }
  for (const auto& name : tmux().bufferNames()) EXPECT_FALSE(name.starts_with("vcin")) << name;
}

TEST_P(AgentTextInjectionTest, an_interrupted_delivery_is_settled_by_the_pane_and_the_transcript) {
  auto agent = startAgent();
  const auto startedAt = EventLoop::current().clock().now() - std::chrono::seconds(1);
  auto check = [&](const std::string& text, bool mayHaveSubmitted) {
    return runReal(checkDelivery(sharedHandle(), agent.tmuxName, agent.session, text, startedAt, mayHaveSubmitted,
                                 std::nullopt))
        .value();
  };
  tmux().tmuxOrThrow({"send-keys", "-t", agent.tmuxName, "-l", "sent before the cut"});
  tmux().tmuxOrThrow({"send-keys", "-t", agent.tmuxName, "Enter"});
  ASSERT_TRUE(tmux().waitForPane(agent.tmuxName, [](const auto& pane) { return contains(pane, "• sent before"); }));
  tmux().tmuxOrThrow({"send-keys", "-t", agent.tmuxName, "-l", "left in the box"});
  ASSERT_TRUE(tmux().waitForPane(agent.tmuxName, [](const auto& pane) { return contains(pane, "❯ left in"); }));

  EXPECT_EQ(check("sent before the cut", true), DeliveryVerdict::delivered);
  EXPECT_EQ(check("left in the box", true), DeliveryVerdict::notDelivered);
  // Enter may have been pressed and the agent not yet written it down.
  EXPECT_EQ(check("never typed", true), DeliveryVerdict::unknown);
  EXPECT_EQ(check("never typed", false), DeliveryVerdict::notDelivered);
}

INSTANTIATE_TEST_SUITE_P(Routes, AgentTextInjectionTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
