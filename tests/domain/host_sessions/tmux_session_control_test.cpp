#include "domain/host_sessions/tmux_session_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {
namespace {

std::string runSh(const std::string& script) {
  std::string output;
  if (FILE* pipe = ::popen(("/bin/sh -c " + shellQuote(script)).c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

// Whether the walk from `root` over a `ps -Ao pid=,ppid=,command=` snapshot
// finds a program other than a plain shell.
bool walkFindsProgram(const std::string& snapshot, const std::string& root) {
  auto output = runSh("printf '%s' " + shellQuote(snapshot) + " | awk -v root=" + shellQuote(root) + " " +
                      shellQuote(processWalkAwkProgram()));
  EXPECT_TRUE(output.empty() || output == std::string(kPaneNonShellProcessMarker) + "\n") << output;
  return !output.empty();
}

TEST(ProcessWalk, tells_a_running_program_from_plain_shells) {
  struct Case {
    const char* what;
    std::string snapshot;
    std::string root;
    bool program;
  };
  const Case cases[] = {
      {"login shell alone", "  1     0 init\n 100     1 -bash\n", "100", false},
      {"shell in a shell", "100 1 -zsh\n101 100 /bin/sh -c x\n102 101 fish\n", "100", false},
      {"program by full path", "100 1 bash\n101 100 /usr/local/bin/claude --resume\n", "100", true},
      {"program by name, deeper", "100 1 bash\n101 100 sh\n102 101 node cli.js\n", "100", true},
      {"program under another pane is not ours", "100 1 bash\n200 1 bash\n201 200 vim\n", "100", false},
      {"root gone, a child runs a program", "101 100 python3 x.py\n", "100", true},
      {"root gone, children are shells", "101 100 -sh\n", "100", false},
      {"the root itself is a program", "100 1 /usr/bin/top\n", "100", true},
      {"empty snapshot", "", "100", false},
  };
  for (const auto& c : cases) EXPECT_EQ(walkFindsProgram(c.snapshot, c.root), c.program) << c.what;
}

TEST(GuardedKillOutput, parses_by_whole_lines_and_needs_the_final_marker) {
  struct Case {
    std::string output;
    GuardedSessionKillResult result;
  };
  const Case cases[] = {
      {"###VC_GUARDED_KILL_KILLED\n###VC_GUARDED_KILL_OK\n", GuardedSessionKillResult::killed},
      {"  ###VC_GUARDED_KILL_MISSING \r\n###VC_GUARDED_KILL_OK", GuardedSessionKillResult::missing},
      {"###VC_GUARDED_KILL_REFUSED\n###VC_GUARDED_KILL_KILLED\n###VC_GUARDED_KILL_OK\n",
       GuardedSessionKillResult::refused},
      {"###VC_GUARDED_KILL_KILLED\n", GuardedSessionKillResult::invalid},
      {"###VC_GUARDED_KILL_OK\n", GuardedSessionKillResult::invalid},
      {"x###VC_GUARDED_KILL_KILLED\n###VC_GUARDED_KILL_OK\n", GuardedSessionKillResult::invalid},
      {"", GuardedSessionKillResult::invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(parseGuardedKillResult(c.output), c.result) << c.output;
}

TEST(ReaperOutput, lists_reaped_names_and_whether_the_run_finished) {
  EXPECT_EQ(parseReapedSessions("###VC_REAPED:vc-a\n  ###VC_REAPED: vc-b \n###VC_REAPED:\nnoise\n###VC_REAP_OK\n"),
            (ReapedSessions{{"vc-a", "vc-b"}, true}));
  EXPECT_EQ(parseReapedSessions("###VC_REAPED:vc-a\n"), (ReapedSessions{{"vc-a"}, false}));
  EXPECT_EQ(parseReapedSessions(""), (ReapedSessions{{}, false}));
}

TEST(ReaperCommand, builds_the_idle_test_with_a_threshold_of_at_least_zero) {
  const auto command = reapIdleSessionsCommand(-5);
  EXPECT_EQ(command.rfind(agentPathPrefix(), 0), 0u);
  EXPECT_NE(command.find("[ $((now - activity)) -ge 0 ]"), std::string::npos);
  EXPECT_NE(command.find("case \"$cmd\" in sh|bash|zsh|fish)"), std::string::npos);
  EXPECT_NE(command.find("tmux kill-session -t \"$id\" 2>/dev/null && printf"), std::string::npos);
  const auto dry = reapIdleSessionsCommand(600, true);
  EXPECT_NE(dry.find("-ge 600 ]"), std::string::npos);
  EXPECT_EQ(dry.find("kill-session"), std::string::npos);
}

TEST(SessionControlCommands, end_by_id_runs_only_for_a_dollar_and_digits) {
  EXPECT_EQ(killSessionByIdCommand("$12"), agentPathPrefix() + "tmux kill-session -t '$12'");
  for (const char* refused : {"", "$", "12", "$1a", "$1;", "$1 2", "it's \"x\"", "$1'$(touch x)'", "=$1"}) {
    EXPECT_EQ(killSessionByIdCommand(refused), std::nullopt) << refused;
  }
}

TEST(SessionControlCommands, quote_every_name_and_target_sessions_exactly) {
  const std::string prefix = agentPathPrefix();
  EXPECT_EQ(killSessionCommand("it's"), prefix + "tmux kill-session -t '=it'\\''s' 2>/dev/null || true");
  EXPECT_EQ(renameSessionCommand("vc-old", "new name"),
            prefix + "tmux has-session -t '=new name' 2>/dev/null || tmux rename-session -t '=vc-old' "
                     "'new name' 2>/dev/null || true");
  EXPECT_EQ(attachCommand(std::nullopt, "vc-1"),
            "tmux -u -T hyperlinks,RGB new -A -s 'vc-1' \\; set -t 'vc-1' mouse on \\; set -t 'vc-1' status off");
  EXPECT_EQ(attachCommand(std::string("/home/u/my project"), "s"),
            "tmux -u -T hyperlinks,RGB new -A -s 's' -c '/home/u/my project' \\; set -t 's' mouse on \\; set -t 's' "
            "status off");
  // The terminal takes the window's size first, read with the name quoted.
  const std::string sized =
      "set -- $(tmux display-message -p -t '=s:' '#{window_width} #{window_height}' 2>/dev/null); "
      "case \"$1:$2\" in *[!0-9:]*|:*|*:) ;; *) stty cols \"$1\" rows \"$2\" 2>/dev/null ;; esac; ";
  EXPECT_EQ(attachShellCommand(std::nullopt, "s"), prefix + sized + "exec " + attachCommand(std::nullopt, "s"));
  EXPECT_EQ(attachExistingShellCommand("s"),
            prefix + "tmux set-option -t '=s:' mouse on 2>/dev/null; tmux set-option -t '=s:' status off "
                     "2>/dev/null; " + sized + "exec tmux -u -T hyperlinks,RGB attach -t '=s'");
  const auto guarded = guardedKillSessionCommand("$(touch x)");
  EXPECT_NE(guarded.find("tmux list-panes -t '=$(touch x):'"), std::string::npos);
  EXPECT_NE(guarded.find("tmux kill-session -t '=$(touch x)'"), std::string::npos);
  EXPECT_NE(guarded.find(shellQuote(processWalkAwkProgram())), std::string::npos);
  EXPECT_EQ(guardedKillSessionCommand("s", true).find(shellQuote(processWalkAwkProgram())), std::string::npos);
}

TEST(AgentAttachCommand, prepares_without_a_colour_seed_and_always_writes_the_binding) {
  const TmuxAgentBinding binding{"codex", "s-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt};
  const auto commands = agentAttachCommand("codex", binding, std::string("/w"), " -x ", std::string("token"), "vc-s-1");
  const auto expected = ensureAgentSessionCommand(
      "codex", std::nullopt, std::string("/w"), "vc-s-1",
      AgentLaunchOptions{binding, std::string(" -x "), std::nullopt, std::string("token")});
  EXPECT_EQ(commands.prepare, expected);
  EXPECT_EQ(commands.prepare.command.find("token"), std::string::npos);
  EXPECT_NE(commands.prepare.command.find("@vessa_session_id 's-1'"), std::string::npos);
  EXPECT_EQ(commands.attach, attachExistingShellCommand("vc-s-1"));
}

}  // namespace
}  // namespace vessa
