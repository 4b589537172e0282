/*
 * Runs a terminal session controller against a real sshd and a private tmux server, and follows
 * its status through attach, release, exit, reconnect and takeover. Network and process events
 * happen in real time, while back-off and time limits run on the loop's virtual clock, so a test
 * picks the wait that fits the event. What the controller claims is checked from the other side as
 * well, by asking tmux how many clients a session has. SetUp leaves a connected host connection
 * behind, and each test makes its own controller on top of it.
 */
#include "state/terminal/terminal_session_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "domain/host_sessions/tmux_session_control.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/intercepting_link.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/text_terminal_model.h"
#include "support/tmux_fixture.h"
#include "terminal/terminal_model.h"

namespace vessa {
namespace {

// A real connection to sshd on loopback, whose sessions reach a private tmux
// server; the controller attaches through it as a tab would.
class TerminalSessionControllerTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    tmux_ = std::make_unique<test::TmuxFixture>();
    // Shells started by this sshd get the tmux fixture's home and socket directory, so they reach
    // the same server that the tests query through tmux_.
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    auto connector =
        std::make_shared<SshSessionConnector>(HostKeyFiles{keys_.path() / "user_known_hosts", keys_.path() / "known_hosts"});
    connection_ = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
                                                   connector, nullptr, sshd_->hostConfig(), nullptr,
                                                   sshd_->privateKey());
    connection_->start();
    ASSERT_TRUE(reach([&] { return connected(); }));
  }
  void TearDown() override {
    // Controller and connection go first and the loop then settles, so their channels close while
    // sshd and tmux still exist. Both pointers can be null after a skip.
    if (controller_) controller_->dispose();
    if (connection_) connection_->dispose();
    runUntilIdle();
    sshd_.reset();
    tmux_.reset();
  }

  bool connected() const { return connection_->currentState().phase == ConnPhase::connected; }
  // Real I/O decides when links come and go; back-off waits run on the
  // virtual clock and are skipped over.
  bool reach(const std::function<bool()>& done) {
    // Each round waits up to 10 s of real time for the condition or a back-off. A retry due in 2 s
    // then costs no real waiting, because the virtual clock is moved on by those 2 s.
    for (int step = 0; step < 40; ++step) {
      const auto waiting = [&] { return connection_->currentState().nextRetryIn.has_value(); };
      test::runUntilReal(loop(), [&] { return done() || waiting(); }, std::chrono::seconds(10));
      if (done()) return true;
      // Neither done nor backing off means that the real-time limit ran out.
      if (!waiting()) return false;
      advance(*connection_->currentState().nextRetryIn);
    }
    return false;
  }
  bool waitReal(const std::function<bool()>& done) { return test::runUntilReal(loop(), done); }

  // The controller is kept in the fixture so that TearDown disposes it and the status and screen
  // helpers can read it.
  std::shared_ptr<TerminalSessionController> attach(const std::string& session, bool immediately = true) {
    controller_ = std::make_shared<TerminalSessionController>(command(session), connection_, immediately,
                                                              std::make_unique<test::TextTerminalModel>());
    controller_->start();
    return controller_;
  }
  std::string command(const std::string& session) { return attachShellCommand(tmux_->home().string(), session); }
  // The cast holds for controllers made by attach(), which passes in a TextTerminalModel. Tests
  // that build their own controller must not call this.
  const std::string& screen() { return static_cast<test::TextTerminalModel&>(controller_->terminal()).received(); }
  TabStatus status() { return controller_->status().value(); }
  int clientsOf(const std::string& session) {
    // The "=" asks tmux for an exact name; without it a target may also match by prefix.
    const auto listed = tmux_->tmux({"list-clients", "-t", "=" + session});
    // A missing session counts as no clients, so zero can mean either detached or gone.
    if (listed.exitCode != 0) return 0;
    return static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
  }

  test::LogCapture quiet_;
  test::TempDir keys_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<TerminalSessionController> controller_;
};

TEST_F(TerminalSessionControllerTest, typed_input_runs_in_the_session_and_its_output_reaches_the_model) {
  attach("vc-term");
  EXPECT_EQ(status(), TabStatus::attaching);
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-term") == 1; }));
  EXPECT_EQ(tmux_->tmuxOrThrow({"display-message", "-p", "-t", "=vc-term:", "#{window_width}x#{window_height}"}),
            "80x24\n")
      << "the pseudo-terminal has the model's size";

  // This hands input to the controller the way the terminal model does. The shell joins the quoted
  // pieces, so "typed-through" appears in the command's output but not in the echo of the typed
  // line.
  controller_->terminal().onOutput("echo typed''-through\r");
  ASSERT_TRUE(waitReal([&] { return screen().find("typed-through") != std::string::npos; })) << screen();
  EXPECT_EQ(controller_->error().value(), std::nullopt);
}

TEST_F(TerminalSessionControllerTest, a_session_whose_name_begins_another_gets_its_own_session) {
  // This session must exist first: a loose match for "vc-x" would then find it and attach there.
  tmux_->newSession("vc-xy");
  attach("vc-x");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached && clientsOf("vc-x") == 1; }));
  EXPECT_EQ(clientsOf("vc-xy"), 0) << "not attached to the session its name is a prefix of";
}

TEST_F(TerminalSessionControllerTest, a_slot_released_during_attach_waits_and_closes_the_late_channel) {
  // Counted beforehand because the connection may already have started sessions of its own.
  const auto sessionsBefore = sshd_->sessionsStarted();
  attach("vc-late");
  ASSERT_EQ(status(), TabStatus::attaching);
  controller_->releaseAttachSlot();
  EXPECT_EQ(status(), TabStatus::waiting);
  EXPECT_FALSE(controller_->holdsAttachSlot());

  // The channel still opens, and is closed as it arrives.
  ASSERT_TRUE(waitReal([&] { return sshd_->sessionsStarted() > sessionsBefore; }));
  runUntilIdle();
  // Zero clients is also true before the attach gets anywhere, so this check means something only
  // after the session count has risen.
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-late") == 0; }));
  EXPECT_EQ(status(), TabStatus::waiting);
  EXPECT_EQ(controller_->error().value(), std::nullopt);

  // Activated again with the same command, it attaches.
  controller_->setAttachCommand(command("vc-late"));
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-late") == 1; }));
}

TEST_F(TerminalSessionControllerTest, a_command_changed_during_attach_attaches_the_new_session_only) {
  attach("vc-old");
  ASSERT_EQ(status(), TabStatus::attaching);
  controller_->updateAttachCommand(command("vc-new"));
  // The sequence erases the display and the scrollback and moves the cursor home. Nothing else can
  // have been received, since the loop has not run since the attach began.
  EXPECT_EQ(screen(), "\x1b[2J\x1b[3J\x1b[H") << "the old screen is cleared";
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached && clientsOf("vc-new") == 1; }));
  // Waited for separately, because the new session can be attached before the old client has left
  // tmux.
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-old") == 0; })) << "the old command's channel was closed";

  // No command: the channel closes and the tab waits.
  controller_->updateAttachCommand(std::nullopt);
  // Status and slot change within the call; only the client's departure on the server takes time.
  EXPECT_EQ(status(), TabStatus::waiting);
  EXPECT_FALSE(controller_->holdsAttachSlot());
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-new") == 0; }));
}

TEST_F(TerminalSessionControllerTest, a_session_that_exits_ends_the_tab_until_it_is_reattached) {
  attach("vc-exit");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  controller_->reattach();
  EXPECT_EQ(status(), TabStatus::attached) << "reattach does nothing while attached";

  // Ending the shell closes the session's last window, and with it the session, which is what ends
  // the tab.
  controller_->write("exit\r");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::ended; }));
  controller_->write("dropped\r");

  controller_->reattach();
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  // The old session is gone by now, so one client proves that the attach command creates a session
  // when there is none.
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-exit") == 1; })) << "a new session was made for the tab";
}

TEST_F(TerminalSessionControllerTest, a_prepared_attach_makes_its_session_once_and_not_again_after_it_ended) {
  // A second session keeps the tmux server alive, as tmux by default exits with its last session.
  tmux_->newSession("vc-keep", "sleep 600");
  const TmuxAgentBinding binding{.agent = "claude", .sessionId = "s-1"};
  auto commands = agentAttachCommand("sh", binding, tmux_->home().string(), "", std::nullopt, "vc-prep");
  controller_ = std::make_shared<TerminalSessionController>(commands.attach, connection_);
  // Set before start(), which begins the first attach.
  controller_->setPrepareCommand(commands.prepare);
  controller_->start();
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-prep") == 1; }));
  // The option holds the binding's session id, which shows that the session came from the prepare
  // command.
  EXPECT_EQ(tmux_->sessionOption("vc-prep", "@vessa_session_id"), "s-1");

  tmux_->tmuxOrThrow({"kill-session", "-t", "=vc-prep"});
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::ended; }));
  controller_->reattach();
  // Either final status will do; what counts is that no session has come back.
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::ended || status() == TabStatus::failed; }));
  EXPECT_FALSE(tmux_->hasSession("vc-prep")) << "the ended agent was started again with its first prompt";
}

TEST_F(TerminalSessionControllerTest, a_killed_server_leaves_the_tab_waiting_and_it_reattaches_on_reconnect) {
  attach("vc-survivor");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  // Remembered so that the reconnect can be told from a connection that was never lost.
  const auto epoch = connection_->handleEpoch();

  sshd_->killHard();
  ASSERT_TRUE(reach([&] { return !connected() && status() != TabStatus::attached; }));
  // Losing the link is not the tab's own failure, so it must stay ready to attach again.
  EXPECT_NE(status(), TabStatus::failed);

  sshd_->restart();
  ASSERT_TRUE(reach([&] { return connected(); }));
  EXPECT_GT(connection_->handleEpoch(), epoch);
  // On the connected state alone, with no timer run.
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-survivor") == 1; }));
  controller_->write("echo back''again\r");
  ASSERT_TRUE(waitReal([&] { return screen().find("backagain") != std::string::npos; }));
}

TEST_F(TerminalSessionControllerTest, a_takeover_moves_the_terminal_to_the_new_handle_before_the_old_one_closes) {
  attach("vc-moved");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  // Holding the old handle lets the test watch it close after the connection has let go of it.
  const auto old = connection_->currentHandle();
  auto better = run(SshSessionConnector(HostKeyFiles{keys_.path() / "user_known_hosts", keys_.path() / "known_hosts"})
                        .connect(sshd_->hostConfig(), sshd_->privateKey()));

  // Started without being waited for, so that the loop can run the takeover and the controller's
  // new attach side by side.
  auto takeover = connection_->takeOver(better, ConnectionChannel::lan).start();
  ASSERT_TRUE(waitReal([&] { return takeover.isCompleted(); }));
  EXPECT_TRUE(takeover.value());
  EXPECT_EQ(status(), TabStatus::attached) << "the participant waited for the new attach";
  EXPECT_EQ(connection_->currentHandle(), better);
  ASSERT_TRUE(waitReal([&] { return old->done().isCompleted(); }));
  // One client, not two: the one on the old handle has left and the one on the new handle remains.
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-moved") == 1; }));
  controller_->write("echo on''new\r");
  ASSERT_TRUE(waitReal([&] { return screen().find("onnew") != std::string::npos; }));
}

TEST_F(TerminalSessionControllerTest, a_takeover_gives_up_an_attach_that_does_not_settle_within_8_s) {
  attach("vc-stuck");
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  const auto old = connection_->currentHandle();
  // The new route passes its check, then never answers a terminal request.
  auto silent = std::make_shared<test::InterceptingHandle>(run(
      SshSessionConnector(HostKeyFiles{keys_.path() / "user_known_hosts", keys_.path() / "known_hosts"})
          .connect(sshd_->hostConfig(), sshd_->privateKey())));
  // Holds back each terminal request whatever its command, so the attach on this handle neither
  // succeeds nor fails by itself.
  silent->holdPtyExec = [](const std::string&) { return true; };

  auto takeover = connection_->takeOver(silent, ConnectionChannel::lan).start();
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attaching; }));
  // Lets pending work finish without moving the virtual clock, so the checks below see a takeover
  // that is still inside its limit.
  runUntilIdle();
  EXPECT_FALSE(takeover.isCompleted()) << "the old handle waits for the attach";
  EXPECT_FALSE(old->done().isCompleted());

  advance(TerminalSessionController::kTakeoverLimit);
  ASSERT_TRUE(waitReal([&] { return takeover.isCompleted(); }));
  // One terminal that fails to move does not undo the takeover: the new handle is kept and the old
  // one closes.
  EXPECT_TRUE(takeover.value());
  EXPECT_EQ(status(), TabStatus::failed);
  EXPECT_NE(controller_->error().value().value_or("").find("did not complete"), std::string::npos)
      << controller_->error().value().value_or("");
  ASSERT_TRUE(waitReal([&] { return old->done().isCompleted(); }));
}

TEST_F(TerminalSessionControllerTest, without_a_connection_it_waits_fails_and_attaches_once_one_is_bound) {
  // A null connection is allowed: start() then leaves the tab waiting until bindConnection
  // supplies one.
  controller_ = std::make_shared<TerminalSessionController>(command("vc-later"), nullptr);
  controller_->start();
  EXPECT_EQ(status(), TabStatus::waiting);
  controller_->write("dropped\r");
  controller_->failConnection("Host unreachable");
  EXPECT_EQ(status(), TabStatus::failed);
  EXPECT_EQ(controller_->error().value(), "Host unreachable");

  // Binding clears the earlier error and begins the attach by itself, with no second start().
  controller_->bindConnection(connection_);
  EXPECT_EQ(controller_->error().value(), std::nullopt);
  ASSERT_TRUE(waitReal([&] { return status() == TabStatus::attached; }));
  controller_->failConnection("ignored once bound");
  EXPECT_EQ(status(), TabStatus::attached);

  // TearDown disposes the same controller again, so dispose() has to tolerate a second call.
  controller_->dispose();
  ASSERT_TRUE(waitReal([&] { return clientsOf("vc-later") == 0; })) << "dispose closes the channel";
  EXPECT_FALSE(controller_->holdsAttachSlot());
}

}  // namespace
}  // namespace vessa
