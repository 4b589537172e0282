#include "domain/host_sessions/tmux_session_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/io/process_runner.h"
#include "core/io/shell_quote.h"
#include "services/host_sessions/tmux_launch.h"
#include "services/host_sessions/tmux_script_test.h"
#include "support/fake_agent.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class TmuxSessionControlTest : public test::TmuxScriptTest {
 protected:
  long long activityOf(const std::string& name) {
    return std::stoll(tmux().tmuxOrThrow({"display-message", "-p", "-t", "=" + name + ":", "#{session_activity}"}));
  }
  // `date +%s` on the host from now on prints `now`: ~/.vessalink/bin is first on PATH.
  void hostClockAt(long long now) {
    auto file = home() / ".vessalink/bin/date";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << "#!/bin/sh\necho " << now << "\n"; }
    fs::permissions(file, fs::perms(0755));
  }
};

TEST_P(TmuxSessionControlTest, guarded_kill_ends_idle_shells_only) {
  idleShell("vc-idle");
  busyShell("vc-busy");
  tmux().newSession("vc-program", "sleep 600");
  tmux().newSession("vc-nested", "sh -c 'sleep 600; exit'");
  idleShell("vc-abcdef12");

  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-busy"))), GuardedSessionKillResult::refused);
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-program"))),
            GuardedSessionKillResult::refused);
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-nested"))),
            GuardedSessionKillResult::refused);
  EXPECT_TRUE(tmux().hasSession("vc-busy"));
  EXPECT_TRUE(tmux().hasSession("vc-program"));
  EXPECT_TRUE(tmux().hasSession("vc-nested"));

  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-idle"))), GuardedSessionKillResult::killed);
  EXPECT_FALSE(tmux().hasSession("vc-idle"));
  // A name that is only a prefix of a session names no session.
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-abc"))), GuardedSessionKillResult::missing);
  EXPECT_TRUE(tmux().hasSession("vc-abcdef12"));

  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-busy", true))),
            GuardedSessionKillResult::killed);
  EXPECT_FALSE(tmux().hasSession("vc-busy"));
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-gone"))), GuardedSessionKillResult::missing);
}

TEST_P(TmuxSessionControlTest, guarded_kill_refuses_a_pane_it_cannot_see_even_for_a_live_agent) {
  busyShell("vc-agent");
  // ~/.vessalink/bin comes first on the host's PATH, so this ps answers.
  auto fakePs = [&](const std::string& body) {
    auto file = home() / ".vessalink/bin/ps";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << "#!/bin/sh\n" << body; }
    fs::permissions(file, fs::perms(0755));
  };
  fakePs("echo '    1     0 init'\n");
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-agent", true))),
            GuardedSessionKillResult::refused);
  fakePs("exit 1\n");
  EXPECT_EQ(parseGuardedKillResult(runScript(guardedKillSessionCommand("vc-agent", true))),
            GuardedSessionKillResult::refused);
  EXPECT_TRUE(tmux().hasSession("vc-agent"));
}

TEST_P(TmuxSessionControlTest, plain_kill_never_fails_and_names_sessions_exactly) {
  idleShell("vc-abcdef12");
  runScript(killSessionCommand("vc-abc"));
  EXPECT_TRUE(tmux().hasSession("vc-abcdef12"));
  runScript(killSessionCommand("vc-abcdef12"));
  EXPECT_FALSE(tmux().serverRunning() && tmux().hasSession("vc-abcdef12"));
  EXPECT_EQ(runScript(killSessionCommand("vc-abcdef12") + "; echo $?"), "0\n");
}

TEST_P(TmuxSessionControlTest, reaper_takes_detached_idle_vc_shells_at_the_threshold) {
  idleShell("vc-idle");
  busyShell("vc-busy");
  idleShell("work");
  const auto idleSince = activityOf("vc-idle");
  hostClockAt(idleSince + 100);

  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(101, true))), (ReapedSessions{{}, true}));
  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(100, true))), (ReapedSessions{{"vc-idle"}, true}));
  EXPECT_TRUE(tmux().hasSession("vc-idle"));

  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(100))), (ReapedSessions{{"vc-idle"}, true}));
  EXPECT_FALSE(tmux().hasSession("vc-idle"));
  EXPECT_TRUE(tmux().hasSession("vc-busy"));
  EXPECT_TRUE(tmux().hasSession("work"));
}

TEST_P(TmuxSessionControlTest, reaper_passes_over_attached_sessions) {
  idleShell("vc-watched");
  auto terminal = run(handle().openPtyExec(shCommand(attachExistingShellCommand("vc-watched")), TerminalSize{80, 24}));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return !tmux().tmux({"list-clients", "-t", "=vc-watched"}).output.empty();
  }));
  hostClockAt(activityOf("vc-watched") + 1000);
  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(0))), (ReapedSessions{{}, true}));
  EXPECT_TRUE(tmux().hasSession("vc-watched"));
  terminal->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));
}

// A name made to look like a whole listing line, and names that begin one
// another, must each be judged as the session they name.
TEST_P(TmuxSessionControlTest, reaper_judges_each_session_by_its_id_whatever_its_name) {
  busyShell("vc-a|bash|0|0");
  busyShell("vc-xy");
  idleShell("vc-y");
  idleShell("vc-x");
  auto terminal = run(handle().openPtyExec(shCommand(attachExistingShellCommand("vc-y")), TerminalSize{80, 24}));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return !tmux().tmux({"list-clients", "-t", "=vc-y"}).output.empty();
  }));

  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(0, true))), (ReapedSessions{{"vc-x"}, true}));
  EXPECT_TRUE(tmux().hasSession("vc-x"));
  EXPECT_EQ(parseReapedSessions(runScript(reapIdleSessionsCommand(0))), (ReapedSessions{{"vc-x"}, true}));
  EXPECT_FALSE(tmux().hasSession("vc-x"));
  for (const char* kept : {"vc-a|bash|0|0", "vc-xy", "vc-y"}) EXPECT_TRUE(tmux().hasSession(kept)) << kept;
  terminal->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));
}

TEST_P(TmuxSessionControlTest, rename_leaves_a_taken_name_alone) {
  idleShell("vc-old");
  idleShell("vc-taken");
  runScript(renameSessionCommand("vc-old", "vc-taken"));
  EXPECT_TRUE(tmux().hasSession("vc-old"));
  EXPECT_TRUE(tmux().hasSession("vc-taken"));
  // Taken means this very name, not one it begins.
  runScript(renameSessionCommand("vc-old", "vc-tak"));
  EXPECT_FALSE(tmux().hasSession("vc-old"));
  EXPECT_TRUE(tmux().hasSession("vc-tak"));
  EXPECT_EQ(runScript(renameSessionCommand("vc-missing", "vc-other") + "; echo $?"), "0\n");
}

TEST_P(TmuxSessionControlTest, attach_creates_the_session_with_mouse_on_and_no_status_line) {
  fs::create_directories(home() / "project dir");
  auto terminal = run(handle().openPtyExec(shCommand(attachShellCommand((home() / "project dir").string(), "vc-term")),
                                           TerminalSize{100, 30}));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return tmux().serverRunning() && tmux().tmux({"list-clients", "-t", "=vc-term"}).output.size() > 0;
  }));
  EXPECT_EQ(tmux().tmuxOrThrow({"display-message", "-p", "-t", "=vc-term:", "#{pane_current_path}"}),
            (home() / "project dir").string() + "\n");
  EXPECT_EQ(tmux().tmuxOrThrow({"show-options", "-v", "-t", "=vc-term:", "mouse"}), "on\n");
  EXPECT_EQ(tmux().tmuxOrThrow({"show-options", "-v", "-t", "=vc-term:", "status"}), "off\n");
  terminal->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));

  // Attaching to it again keeps it.
  auto again = run(handle().openPtyExec(shCommand(attachExistingShellCommand("vc-term")), TerminalSize{100, 30}));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return tmux().tmux({"list-clients", "-t", "=vc-term"}).output.size() > 0;
  }));
  again->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return again->done().isCompleted(); }));
  EXPECT_TRUE(tmux().hasSession("vc-term"));
}

// The program's terminal has no view of its own size while the chat shows:
// it attaches without making the user's windows its size.
TEST_P(TmuxSessionControlTest, attaching_to_a_session_keeps_the_size_of_its_windows) {
  for (const auto& command : {attachExistingShellCommand("work"), attachShellCommand(std::nullopt, "work")}) {
    tmux().tmuxOrThrow({"new-session", "-d", "-s", "work", "-x", "200", "-y", "50"});
    auto terminal = run(handle().openPtyExec(shCommand(command), TerminalSize{80, 24}));
    ASSERT_TRUE(test::runUntilReal(loop(), [&] {
      return !tmux().tmux({"list-clients", "-t", "=work"}).output.empty();
    }));
    EXPECT_EQ(tmux().tmuxOrThrow({"display-message", "-p", "-t", "=work:", "#{window_width}x#{window_height}"}),
              "200x50\n")
        << command;
    terminal->close();
    ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));
    tmux().tmuxOrThrow({"kill-session", "-t", "=work"});
  }
}

TEST_P(TmuxSessionControlTest, attach_makes_its_own_session_beside_one_its_name_begins) {
  busyShell("vc-xy");
  auto terminal = run(handle().openPtyExec(shCommand(attachShellCommand(home().string(), "vc-x")), TerminalSize{80, 24}));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return tmux().hasSession("vc-x") && !tmux().tmux({"list-clients", "-t", "=vc-x"}).output.empty();
  }));
  EXPECT_EQ(tmux().tmux({"list-clients", "-t", "=vc-xy"}).output, "");
  EXPECT_EQ(tmux().tmuxOrThrow({"show-options", "-v", "-t", "=vc-x:", "status"}), "off\n");
  EXPECT_EQ(tmux().tmux({"show-options", "-v", "-t", "=vc-xy:", "status"}).output, "");
  terminal->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));
}

TEST_P(TmuxSessionControlTest, agent_attach_starts_the_agent_for_the_terminal_and_keeps_the_token_out_of_sight) {
  const std::string token = "tok-7c2e9a41d0";
  const auto transcript = home() / "agent.jsonl";
  const auto name = agentSessionName("5d2a0b6f-9c1e-4b7e");
  const TmuxAgentBinding binding{"claude",     "5d2a0b6f-9c1e", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt,    std::nullopt, std::nullopt};
  const auto launch =
      shellQuote(test::fakeAgentBinary().string()) + " --transcript " + shellQuote(transcript.string());
  const auto commands = agentAttachCommand(launch, binding, home().string(), "first prompt", token, name);

  run(runHostCommand(sharedHandle(), commands.prepare));
  auto terminal = run(handle().openPtyExec(shCommand(commands.attach), TerminalSize{120, 40}));
  std::string screen;
  auto subscription = terminal->output().listen([&](const std::string& text) { screen += text; });
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return screen.find("Fake agent ready") != std::string::npos; }))
      << screen;
  const auto starts = test::fakeAgentTranscript(transcript);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find("\"args\":[\"first prompt\"]"), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find(token), std::string::npos) << "the agent got its token";
  EXPECT_EQ(tmux().sessionOption(name, "@vessa_session_id"), "5d2a0b6f-9c1e");
  EXPECT_EQ(tmux().tmuxOrThrow({"show-options", "-v", "-t", "=" + name + ":", "mouse"}), "on\n");

  auto history = tmux().tmuxOrThrow({"capture-pane", "-p", "-S", "-", "-t", "=" + name + ":"});
  EXPECT_EQ(history.find(token), std::string::npos) << history;
  EXPECT_EQ(screen.find(token), std::string::npos);
  auto processes = run(runProcess({.argv = {"ps", "-eo", "args"}}));
  EXPECT_EQ(processes.standardOutput.find(token), std::string::npos);
  terminal->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return terminal->done().isCompleted(); }));
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxSessionControlTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
