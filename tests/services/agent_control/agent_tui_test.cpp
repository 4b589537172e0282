#include "services/agent_control/agent_tui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/io/shell_quote.h"
#include "domain/observation/agent_tmux_routing.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent_sessions.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Fake agents in the private tmux server, reached over the local handle and
// over sshd.
class AgentTuiOverHandleTest : public test::TmuxHostTest {
 protected:
  AgentSessionRef sessionOf(AgentKind agent, const std::string& program) {
    return test::fakeAgentSession(home(), agent, program);
  }
  std::vector<std::vector<std::string>> startsOf(const std::string& program) {
    return test::fakeAgentStarts(home(), program);
  }
  // A tmux session `name` running the fake agent as `program` with `arguments`.
  void runAgent(const std::string& name, const std::string& program, const std::string& arguments) {
    tmux().newSession(name, shellQuote((home() / ".vessalink/bin" / program).string()) + " " + arguments);
  }
  // The binding a launch of `session` writes, on a tmux session of any name.
  void bind(const std::string& name, const AgentSessionRef& session) {
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"@vessa_managed", "1"}, {"@vessa_agent", std::string(enumName(session.agent))},
             {"@vessa_session_id", session.id}}) {
      tmux().tmuxOrThrow({"set-option", "-t", name, option, value});
    }
  }
  bool paneShows(const std::string& name, const std::string& text) {
    return tmux().waitForPane(name, [&](const std::string& pane) { return pane.find(text) != std::string::npos; });
  }
  bool paneRuns(const std::string& name, const std::string& program) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      auto command = tmux().tmux({"display", "-p", "-t", name, "#{pane_current_command}"}).output;
      if (command == program + "\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  AgentInjectOutcome ensure(const AgentSessionRef& session, bool bridgeConfirmed) {
    EnsureAgentTuiRequest request;
    request.launch.handle = sharedHandle();
    request.launch.bridgeConfirmed = bridgeConfirmed;
    request.launch.projectPath = "/w";
    request.session = session;
    return run(ensureAgentTuiOverHandle(std::move(request)));
  }
};

TEST_P(AgentTuiOverHandleTest, a_session_on_the_host_is_found_adopted_or_reattached_without_a_question) {
  enum class Ends { found, resumed, busy, asks };
  struct Case {
    const char* name;
    AgentKind agent;
    const char* program;
    // Puts the session's agent on the host; gives the tmux session it is in.
    std::function<std::string(const AgentSessionRef&)> prepare;
    Ends ends;
    // "{id}" is the session's id, "{id8}" its first 8 characters.
    std::vector<std::vector<std::string>> starts;
    // The pane rounds waited, on the virtual clock.
    std::optional<Duration> waited;
  };
  const std::vector<Case> cases = {
      {"Antigravity under another name, found by its binding", AgentKind::antigravity, "agy",
       [&](const AgentSessionRef& session) {
         runAgent("work-agy", "agy", "--conversation " + session.id);
         bind("work-agy", session);
         EXPECT_TRUE(paneShows("work-agy", "❯"));
         return std::string("work-agy");
       },
       Ends::found, {{"--conversation", "{id}"}}, std::nullopt},
      // Routed to a live pane, nothing is probed or started: 3 rounds, then
      // 7 more for the program running there, and the agent is left alone.
      {"Codex routed to a live pane that shows no interface", AgentKind::codex, "codex",
       [&](const AgentSessionRef& session) {
         // It holds no transcript: only the binding can lead to it.
         runAgent("work-codex", "codex", "--hold " + shellQuote((home() / "elsewhere").string()));
         bind("work-codex", session);
         EXPECT_TRUE(paneRuns("work-codex", "codex"));
         return std::string("work-codex");
       },
       Ends::busy, {}, milliseconds(500) * 10},
      {"Codex in a tmux session of the user's own, bound there", AgentKind::codex, "codex",
       [&](const AgentSessionRef& session) {
         runAgent("mine", "codex", "--open " + shellQuote(session.filePath) + " resume " + session.id);
         EXPECT_TRUE(paneShows("mine", "❯"));
         return std::string("mine");
       },
       Ends::found, {{"resume", "{id}"}}, std::nullopt},
      // Started by the user, no hook ran: its open transcript leads to it,
      // and it is driven there, neither restarted nor doubled.
      {"Claude in a tmux session of the user's own, bound there", AgentKind::claude, "claude",
       [&](const AgentSessionRef& session) {
         runAgent("notes", "claude", "--open " + shellQuote(session.filePath) + " --resume " + session.id);
         EXPECT_TRUE(paneShows("notes", "❯"));
         return std::string("notes");
       },
       Ends::found, {{"--resume", "{id}"}}, std::nullopt},
      {"Claude held by its background agent, reattached", AgentKind::claude, "claude",
       [&](const AgentSessionRef& session) {
         std::ofstream(home() / "fake-claude.jsonl.agents")
             << R"([{"id":")" << session.id.substr(0, 8) << R"(","pid":)" << getpid() << R"(,"state":"running"}])";
         return canonicalAgentTmuxName(session);
       },
       Ends::resumed, {{"attach", "{id8}"}}, std::nullopt},
      // Box characters on screen are not an interface while only a login
      // shell runs there.
      {"a login shell that drew a box", AgentKind::claude, "claude",
       [&](const AgentSessionRef& session) {
         const auto name = canonicalAgentTmuxName(session);
         tmux().newSession(name, "printf '%s\\n' '╭────╮' '│ ❯' '╰────╯'; exec sh");
         EXPECT_TRUE(paneShows(name, "╰────╯"));
         return name;
       },
       Ends::asks, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = sessionOf(c.agent, c.program);
    const auto before = startsOf(c.program).size();
    const auto tmuxName = c.prepare(session);
    auto resumed = c.ends == Ends::resumed
                       ? test::holdVirtualClockUntil([&] { return startsOf(c.program).size() > before; })
                       : Future<bool>::fromValue(true);
    const auto begun = clock().monotonicNow();
    const auto outcome = ensure(session, false);
    const auto waited = clock().monotonicNow() - begun;
    EXPECT_TRUE(await(resumed));

    switch (c.ends) {
      case Ends::found:
        EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.tmuxName = tmuxName}));
        break;
      case Ends::resumed:
        EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName}));
        break;
      case Ends::busy:
        EXPECT_EQ(outcome, AgentInjectOutcome(InjectAgentBusy{}));
        break;
      case Ends::asks:
        EXPECT_EQ(outcome, AgentInjectOutcome(InjectNeedsBridgeConfirm{}));
        break;
    }
    auto starts = startsOf(c.program);
    starts.erase(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<std::vector<std::string>> expected = c.starts;
    for (auto& args : expected) {
      for (auto& arg : args) {
        if (arg == "{id}") arg = session.id;
        if (arg == "{id8}") arg = session.id.substr(0, 8);
      }
    }
    EXPECT_EQ(starts, expected);
    EXPECT_TRUE(tmux().hasSession(tmuxName)) << "the session's tmux session was closed";
    if (c.ends != Ends::asks) {
      EXPECT_EQ(tmux().sessionOption(tmuxName, "@vessa_session_id"), session.id);
    }
    if (c.waited) {
      EXPECT_EQ(waited, *c.waited);
    }
  }
}

TEST_P(AgentTuiOverHandleTest, a_restart_the_guarded_kill_refuses_leaves_the_agent_running) {
  const auto session = sessionOf(AgentKind::claude, "claude");
  const auto name = canonicalAgentTmuxName(session);
  runAgent(name, "claude", "--resume " + session.id);
  ASSERT_TRUE(paneShows(name, "❯"));
  // Without a process list the guard cannot tell what runs in the pane.
  const auto ps = home() / ".vessalink/bin/ps";
  std::ofstream(ps) << "#!/bin/sh\nexit 1\n";
  fs::permissions(ps, fs::perms::owner_all);

  RestartAgentRequest request;
  request.launch.handle = sharedHandle();
  request.commandLine = "claude --resume " + shellQuote(session.id) + " --model opus";
  request.session = session;
  EXPECT_EQ(run(restartAgentOverHandle(std::move(request))), AgentInjectOutcome(InjectAgentBusy{}));
  EXPECT_EQ(startsOf("claude").size(), 1u) << "the agent was restarted";
  EXPECT_TRUE(paneShows(name, "❯"));
}

INSTANTIATE_TEST_SUITE_P(Routes, AgentTuiOverHandleTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
