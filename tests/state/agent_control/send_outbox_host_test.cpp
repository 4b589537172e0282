/*
 * Sends prompts through the real outbox and delivery path to a fake agent in tmux on an sshd host.
 * Each test puts the pane in a known state, enqueues, and waits for the attempt to end. It then
 * compares two records: the attempt's status in the outbox and the prompts the agent logged. The
 * second matters because a failed attempt must also have submitted nothing. Processes here run in
 * real time, so waits go through runUntilRealTime.
 */
#include "state/agent_control/send_outbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_control/agent_tui.h"
#include "support/real_time_run.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

// Two lines, so a newline mistaken for Enter would show up in the agent's log as split prompts.
const std::string kPrompt = "Rename the parser\nand run its tests";

// The chat's whole send road: the outbox, the delivery path and the fake
// agent in tmux on an sshd host.
class SendOutboxHostTest : public test::FakeAgentHostFixture {
 protected:
  SendContext context() const {
    return SendContext{.hostId = "box", .projectPath = "/w", .session = session_, .sessionInTmux = true};
  }
  void runAgent(const std::string& arguments) {
    const auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
    // The path and the session id are quoted, but the arguments are left bare so that the shell
    // splits "--ignore-enters 1" into two words.
    tmux_->newSession(tmuxName(), shellQuote(agent) + " " + arguments + " --resume " + shellQuote(kSessionId));
  }
  bool paneShows(const std::string& text) {
    return tmux_->waitForPane(tmuxName(),
                              [&](const std::string& pane) { return pane.find(text) != std::string::npos; });
  }
  // The attempt once delivered or failed; none once gone from the list.
  std::optional<SendAttempt> attemptEnd(SendOutboxNotifier& outbox, const AgentSessionKey& key,
                                        const std::string& id) {
    // Looks the attempt up afresh on each poll, since its status changes and a delivered one may
    // leave the list.
    const auto attempt = [&]() -> std::optional<SendAttempt> {
      for (const SendAttempt& each : *outbox.attemptsFor(key)) {
        if (each.id == id) return each;
      }
      return std::nullopt;
    };
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
      const auto now = attempt();
      return !now || now->status == SendAttemptStatus::delivered || now->status == SendAttemptStatus::failed;
    }, std::chrono::seconds(60)));
    return attempt();
  }
};

TEST_F(SendOutboxHostTest, a_sent_prompt_reaches_the_agent_once_or_is_shown_failed_with_its_reason) {
  struct Case {
    // Runs after the cleanup of the case before and ahead of the enqueue.
    std::string name;
    // Puts the pane in its state.
    std::function<void()> prepare;
    SendAttemptStatus ends;
    std::optional<SendFailureKind> failure;
    std::string hostId = "box";
    // The failure names the copy started with --hold as what must be closed.
    bool namesHolder = false;
  };
  // Builds a prepare step. Both strings are captured by value because the step runs long after
  // this call has returned.
  const auto agentShowing = [this](std::string arguments, std::string shown) {
    return [this, arguments, shown] {
      runAgent(arguments);
      ASSERT_TRUE(paneShows(shown));
    };
  };
  // Filled by the prepare step of the holder case and compared with the reported pids afterwards.
  pid_t holder = 0;
  // Channels held open on "tight", whose sshd allows two sessions.
  std::vector<std::shared_ptr<ExecStream>> held;
  const auto channelsTaken = [&] {
    runAgent("");
    ASSERT_TRUE(paneShows("│ ❯"));
    // Shares the tmux home and socket directory with the fixture, so a session on "tight" reaches
    // the same tmux server and the agent started above.
    addHost("tight", test::SshdOptions{.maxSessions = 2, .sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    auto handle = handleOf("tight");
    ASSERT_NE(handle, nullptr);
    // Two open streams use up maxSessions = 2, leaving no channel for the delivery.
    for (int i = 0; i < 2; ++i) held.push_back(await(handle->openExecStream("exec sleep 60").start()));
  };
  const Case cases[] = {
      {"an agent at its prompt", agentShowing("", "│ ❯"), SendAttemptStatus::delivered, std::nullopt},
      {"an agent that misses the first Enter", agentShowing("--ignore-enters 1", "│ ❯"), SendAttemptStatus::delivered,
       std::nullopt},
      {"an agent showing a menu", agentShowing("--menu", "Select a model"), SendAttemptStatus::failed,
       SendFailureKind::agentBusy},
      // Closing what runs in the pane needs the user's consent.
      {"a shell in the session's pane", [this] { tmux_->newSession(tmuxName(), "exec sh"); },
       SendAttemptStatus::failed, SendFailureKind::needsBridgeConfirm},
      {"a copy of the agent running outside tmux", [&] { holder = startHolder(); }, SendAttemptStatus::failed,
       SendFailureKind::needsBridgeConfirm, "box", true},
      {"a host whose sessions are all taken", channelsTaken, SendAttemptStatus::failed,
       SendFailureKind::hostChannelsBusy, "tight"},
      {"a host with no link", [] {}, SendAttemptStatus::failed, SendFailureKind::unreachable, "nowhere"},
  };
  const auto outbox = real_->read(sendOutboxProvider.notifier());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left: holders, open channels, the tmux server and the prompt
    // log. Without the last, an earlier delivery would count against this case.
    endHolders();
    for (const auto& channel : held) channel->close();
    held.clear();
    tmux_->killServer();
    std::filesystem::remove(agentLog());
    c.prepare();

    SendContext sent = context();
    sent.hostId = c.hostId;
    // Cases on the same host share this key and therefore one attempt list.
    const AgentSessionKey key = agentSessionKeyOf(c.hostId, session_);
    const std::string id = outbox->enqueue(sent, key, kPrompt);
    const auto ended = attemptEnd(*outbox, key, id);
    if (c.ends == SendAttemptStatus::delivered) {
      // A delivered attempt may already be gone from the list.
      EXPECT_TRUE(!ended || ended->status == SendAttemptStatus::delivered);
      // Exactly one entry is expected, so the case that misses the first Enter also proves that
      // pressing it again does not submit the prompt twice.
      EXPECT_EQ(test::fakeAgentPrompts(agentLog()), std::vector<std::string>{kPrompt});
    } else {
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->status, SendAttemptStatus::failed);
      EXPECT_EQ(ended->failure, c.failure);
      if (c.namesHolder) {
        EXPECT_EQ(outbox->bridgePidsFor(id), std::vector<long long>{holder});
      }
      EXPECT_TRUE(test::fakeAgentPrompts(agentLog()).empty()) << "typed into the pane";
      // Takes the failed attempt off the list that the next case on this host will use.
      outbox->drop(key, id);
    }
    // The stored list lands before the next case or the database closes.
    const Future<void> stored = outbox->persisted(key);
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return stored.isCompleted(); }));
  }
}

TEST_F(SendOutboxHostTest, a_prompt_a_failed_delivery_left_typed_is_never_submitted_with_the_next) {
  const auto outbox = real_->read(sendOutboxProvider.notifier());
  const AgentSessionKey key = agentSessionKeyOf("box", session_);
  // The menu makes the first attempt fail before its text is typed; the steps below then place
  // that text in the box by hand.
  runAgent("--menu");
  ASSERT_TRUE(paneShows("Select a model"));
  const std::string first = outbox->enqueue(context(), key, kPrompt);
  ASSERT_EQ(attemptEnd(*outbox, key, first)->failure, SendFailureKind::agentBusy);
  // The menu closes and the prompt sits in the box, as a delivery cut off
  // between its paste and its Enter leaves it.
  tmux_->tmuxOrThrow({"send-keys", "-t", tmuxName(), "Enter"});
  tmux_->tmuxOrThrow({"set-buffer", "-b", "typed", kPrompt});
  // With -p tmux brackets the paste for a program that asked for it, so the newline inside the
  // prompt is text and not an Enter. The -d deletes the buffer afterwards.
  tmux_->tmuxOrThrow({"paste-buffer", "-p", "-d", "-b", "typed", "-t", tmuxName()});
  // Seeing the second line means the whole prompt is in the box.
  ASSERT_TRUE(paneShows("│   and run its tests"));

  const std::string second = outbox->enqueue(context(), key, "Then commit it");
  const auto blocked = attemptEnd(*outbox, key, second);
  ASSERT_TRUE(blocked);
  // Text already in the box ends the delivery as agentBusy, even though the agent is at its
  // prompt.
  EXPECT_EQ(blocked->failure, SendFailureKind::agentBusy);
  EXPECT_TRUE(test::fakeAgentPrompts(agentLog()).empty()) << "submitted along with the typed prompt";

  // Sent again in order, each arrives on its own.
  outbox->retry(key, first);
  // The box still holds this prompt's own text, and the log below shows it submitted once, not
  // doubled.
  const auto resent = attemptEnd(*outbox, key, first);
  EXPECT_TRUE(!resent || resent->status == SendAttemptStatus::delivered);
  // Retried only after the first has ended, when the box no longer holds the earlier prompt.
  outbox->retry(key, second);
  const auto next = attemptEnd(*outbox, key, second);
  EXPECT_TRUE(!next || next->status == SendAttemptStatus::delivered);
  EXPECT_EQ(test::fakeAgentPrompts(agentLog()), (std::vector<std::string>{kPrompt, "Then commit it"}));
  const Future<void> stored = outbox->persisted(key);
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return stored.isCompleted(); }));
}

}  // namespace
}  // namespace vessa
