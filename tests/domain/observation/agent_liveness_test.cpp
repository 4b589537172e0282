/*
 * Tests the shell probes that find out which processes hold an agent session, and the commands
 * that take such a session over. The parsers are checked on literal output first. The
 * HostProcesses tests then start real processes and tmux sessions, run the generated scripts in a
 * shell and look at which processes survive. A process can be tied to a session by the key in its
 * command line, by holding the transcript open, or by its tmux pane, and the tests vary these
 * separately.
 */
#include "domain/observation/agent_liveness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/text/uuid.h"
#include "domain/observation/agent_tmux_routing.h"
#include "support/started_processes.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Fixed key for the parser checks; tests with real processes use the fixture's own random key.
const std::string kKey = "1234abcd-5678-4000-8000-00000000beef";

TEST(LivenessParsers, pids_and_probe_markers) {
  EXPECT_EQ(parseLivenessPids("  12 \nword\n\n34\n"), (std::vector<long long>{12, 34}));
  // The closing OK line proves that the script ran to its end. Without it even BGHELD is invalid,
  // and so is an OK line with no verdict before it. When both verdicts appear, NONE wins.
  EXPECT_EQ(parseClaudeBgHeldProbe("NONE\nBGHELD\n###VC_CLAUDE_BG_PROBE_OK\n"), ClaudeBgHeldProbeResult::notHeld);
  EXPECT_EQ(parseClaudeBgHeldProbe("BGHELD\n"), ClaudeBgHeldProbeResult::invalid);
  EXPECT_EQ(parseClaudeBgHeldProbe("###VC_CLAUDE_BG_PROBE_OK\n"), ClaudeBgHeldProbeResult::invalid);
  // A binding without a session name is worth nothing, so it falls back to the default result, as
  // does output without the OK line.
  EXPECT_EQ(parseCodexTmuxAdoptionResult("BOUND:\n###VC_CODEX_TMUX_ADOPT_OK\n"), CodexTmuxAdoption{});
  EXPECT_EQ(parseCodexTmuxAdoptionResult("  ALREADY:work  \n###VC_CODEX_TMUX_ADOPT_OK"),
            (CodexTmuxAdoption{CodexTmuxAdoptionResult::already, "work"}));
  EXPECT_EQ(parseCodexTmuxAdoptionResult("BOUND:work\n"), CodexTmuxAdoption{});
  EXPECT_EQ(toString(CodexTmuxAdoptionResult::ambiguous), "CodexTmuxAdoptionResult.ambiguous");
  // Repeated lines for one path count as one rollout, while two different paths leave the answer
  // open and give nothing.
  EXPECT_EQ(parseCodexPaneRolloutProbe("/r/a.jsonl\n/r/a.jsonl\n###VC_CODEX_PANE_ROLLOUT_OK\n"), "/r/a.jsonl");
  EXPECT_EQ(parseCodexPaneRolloutProbe("/r/a\n/r/b\n###VC_CODEX_PANE_ROLLOUT_OK\n"), std::nullopt);
  EXPECT_EQ(selfExcludingPattern(""), "");
  // As a regular expression [a] matches "a", but the text "[a]" does not match it. A search
  // process thus does not find its own command line.
  EXPECT_EQ(selfExcludingPattern("a"), "[a]");
  EXPECT_FALSE(isProcessMatchableKey("abc"));
  // A key that carries shell syntax must not be turned into a process pattern.
  EXPECT_FALSE(isProcessMatchableKey("1234abcd; rm -rf ~"));
  EXPECT_TRUE(isProcessMatchableKey(kKey));
}

enum class ProbeShell { sh, bashPosix };

// Copies of sleep named like an agent or an editor, started from a folder
// named after the session key so that their command lines hold it, or from
// one that is not. The probes run under sh and under bash --posix.
class HostProcesses : public ::testing::TestWithParam<ProbeShell> {
 protected:
  // A skip in SetUp also keeps the test body from running, so the members set below can be relied
  // on there.
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    // run() hands the shell no settings of its own, so whatever the scripts see of this fixture
    // has to come through the inherited environment.
    tmux_ = std::make_unique<test::TmuxFixture>(test::TmuxFixtureOptions{.exportToProcess = true});
    bin_ = tmux_->home() / "bin" / key_;
    plainBin_ = tmux_->home() / "bin" / "plain";
    for (const fs::path& dir : {bin_, plainBin_}) test::copySleepAs(dir, {"claude", "codex", "vim"});
    transcript_ = tmux_->home() / "transcript.jsonl";
    std::ofstream(transcript_) << "{}\n";
  }

  // Chooses the two links to the session separately: the folder puts the key into the command line
  // or leaves it out, and holdTranscript opens the transcript. The argument 600 keeps the sleep
  // copy alive for ten minutes, longer than the tests need.
  pid_t start(const std::string& program, bool holdTranscript = false, bool keyInCommandLine = true) {
    return processes_.start((keyInCommandLine ? bin_ : plainBin_) / program, {"600"},
                            holdTranscript ? std::optional(transcript_) : std::nullopt);
  }

  // popen passes the text to an outer shell, which strips the single quotes and gives the script
  // to the inner shell as one argument. The exit status is dropped and a failed popen yields an
  // empty string, so callers judge by output or by effect.
  std::string run(const std::string& script) const {
    const std::string shell = GetParam() == ProbeShell::sh ? "sh -c '" : "bash --posix -c '";
    const std::string command = shell + replaceQuotes(script) + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      ::pclose(pipe);
    }
    return output;
  }

  // Inside single quotes nothing can be escaped, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes it'\''s.
  static std::string replaceQuotes(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }

  AgentSessionRef ref(AgentKind agent) const {
    AgentSessionRef r;
    r.agent = agent;
    r.id = key_;
    r.filePath = transcript_.string();
    return r;
  }

  // Polls (real time) for up to ten seconds.
  static bool eventually(const std::function<bool()>& holds) {
    // 250 rounds of 40 ms make the ten seconds; time spent in the check itself comes on top.
    for (int i = 0; i < 250; ++i) {
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }

  // Waits until `holders` processes hold the transcript open.
  bool transcriptHeld(std::size_t holders = 1) const {
    // lsof -t prints bare process ids, one per line, which is the form parseLivenessPids reads.
    // Processes open the file some time after they are started, so probing without this wait could
    // miss them.
    return eventually([&] {
      return parseLivenessPids(run("lsof -t -- " + transcript_.string() + " 2>/dev/null")).size() >= holders;
    });
  }

  // The probes look at every process of this user: a key of its own keeps
  // tests that run side by side from finding each other's agents.
  const std::string key_ = uuidV4();
  std::unique_ptr<test::TmuxFixture> tmux_;
  // Declared after tmux_, so it is destroyed first, before the fixture that owns the home folder
  // goes away.
  test::StartedProcesses processes_;
  fs::path bin_;
  fs::path plainBin_;
  fs::path transcript_;
};

TEST_P(HostProcesses, adoption_stops_the_outside_agent_only) {
  const pid_t agent = start("claude");
  const pid_t editor = start("vim", true);
  // This claude has the same path and key as the one outside. Just its place in the session's
  // canonical pane sets it apart.
  tmux_->newSession(agentTmuxSessionName(key_), (bin_ / "claude").string() + " 600");
  run(adoptExternalSessionCommand(ref(AgentKind::claude), false));
  EXPECT_TRUE(processes_.exited(agent));
  EXPECT_TRUE(processes_.running(editor)) << "an editor holding the transcript with the id in its command line";
  EXPECT_TRUE(parsePaneAgentProcessProbe(run(paneAgentProcessProbeCommand(agentTmuxSessionName(key_)))))
      << "the agent inside its own pane stays";
}

TEST_P(HostProcesses, adoption_stops_a_claude_holding_the_transcript_outside_tmux) {
  // Both processes run from the plain folder, so neither shows the key. The open transcript is the
  // one thing that links the holder to the session.
  const pid_t holder = start("claude", true, false);
  const pid_t stranger = start("claude", false, false);
  ASSERT_TRUE(transcriptHeld());
  EXPECT_EQ(parseLivenessPids(run(livenessProbePipeline(ref(AgentKind::claude)))), std::vector<long long>{holder});
  run(adoptExternalSessionCommand(ref(AgentKind::claude), false));
  EXPECT_TRUE(processes_.exited(holder));
  EXPECT_TRUE(processes_.running(stranger)) << "a claude of another session";
}

TEST_P(HostProcesses, claude_background_agent_holds_the_session_while_its_process_lives) {
  const pid_t background = start("vim");
  const fs::path tools = tmux_->home() / ".vessalink" / "bin";
  fs::create_directories(tools);
  const auto writeAgents = [&](const std::string& state, pid_t pid) {
    std::ofstream(tools / "claude") << "#!/bin/sh\nprintf '[{\"id\": \"" << key_.substr(0, 8) << "\", \"state\": \"" << state
                                   << "\",\\n \"pid\": " << pid << "}]\\n'\n";
    fs::permissions(tools / "claude", fs::perms::owner_all);
  };
  const AgentSessionRef claude = ref(AgentKind::claude);
  writeAgents("running", background);
  EXPECT_EQ(parseClaudeBgHeldProbe(run(claudeBgHeldProbeCommand(claude))), ClaudeBgHeldProbeResult::held);
  // The process is still alive here, but a finished state releases the session; below, a running
  // state is not enough without a live process.
  writeAgents("done", background);
  EXPECT_EQ(parseClaudeBgHeldProbe(run(claudeBgHeldProbeCommand(claude))), ClaudeBgHeldProbeResult::notHeld);
  writeAgents("running", 999999);
  EXPECT_EQ(parseClaudeBgHeldProbe(run(claudeBgHeldProbeCommand(claude))), ClaudeBgHeldProbeResult::notHeld);
}

TEST_P(HostProcesses, pane_probe_tells_shells_from_programs) {
  tmux_->newSession("shell", "sh");
  // The trailing "; :" gives the shell something left to do, so it stays as the parent instead of
  // replacing itself with vim. The probe has to look below the pane's first process.
  tmux_->newSession("nested", "sh -c '" + (bin_ / "vim").string() + " 600; :'");
  const std::string shell = run(paneAgentProcessProbeCommand("shell"));
  EXPECT_TRUE(paneAgentProcessProbeIsValid(shell));
  EXPECT_FALSE(parsePaneAgentProcessProbe(shell));
  EXPECT_TRUE(parsePaneAgentProcessProbe(run(paneAgentProcessProbeCommand("nested"))));
  // The session has no such pane. That must read as a failed probe, not as a pane without an
  // agent.
  EXPECT_FALSE(paneAgentProcessProbeIsValid(run(paneAgentProcessProbeCommand("shell:0.1"))));
}

// tmux takes a bare name for a unique prefix of a session name too: the
// probes must not read a neighbour's pane as the canonical one.
TEST_P(HostProcesses, a_session_whose_name_only_starts_with_the_canonical_one_is_not_its_pane) {
  const std::string canonical = agentTmuxSessionName(key_);
  const std::string neighbour = canonical + "-x";
  tmux_->newSession(neighbour, "exec " + (bin_ / "claude").string() + " 600");
  // The session exists before its shell has switched to claude, so wait until tmux reports the new
  // command. The "=" asks tmux for an exact name.
  ASSERT_TRUE(eventually([&] {
    return tmux_->tmux({"display-message", "-p", "-t", "=" + neighbour + ":", "#{pane_current_command}"}).output ==
           "claude\n";
  }));
  const std::string pane = run(paneAgentProcessProbeCommand(canonical));
  EXPECT_TRUE(paneAgentProcessProbeIsValid(pane));
  EXPECT_FALSE(parsePaneAgentProcessProbe(pane)) << pane;

  run(adoptExternalSessionCommand(ref(AgentKind::claude), false));
  // The neighbour's claude carries the key but sits outside the canonical pane, so adoption stops
  // it. It was the session's sole process, and the session ends with it.
  EXPECT_TRUE(eventually([&] { return !tmux_->hasSession(neighbour); }))
      << "its agent was spared as if that pane were its own";
}

TEST_P(HostProcesses, codex_holding_the_rollout_in_tmux_is_bound_once) {
  const AgentSessionRef codex = ref(AgentKind::codex);
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, "/proj"))).result,
            CodexTmuxAdoptionResult::none);
  // The input redirection is what keeps the transcript open in the codex copy, and exec makes that
  // copy the pane's own process.
  tmux_->newSession("work", "exec " + (bin_ / "codex").string() + " 600 < " + transcript_.string());
  ASSERT_TRUE(transcriptHeld());
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, "/proj"))),
            (CodexTmuxAdoption{CodexTmuxAdoptionResult::bound, "work"}));
  EXPECT_EQ(tmux_->sessionOption("work", "@vessa_session_id"), key_);
  EXPECT_EQ(tmux_->sessionOption("work", "@vessa_project_path"), "/proj");
  // A second run finds the binding written by the first and reports it instead of binding again.
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, "/proj"))),
            (CodexTmuxAdoption{CodexTmuxAdoptionResult::already, "work"}));
  // With the id cleared, the agent option alone has to block the binding.
  tmux_->tmuxOrThrow({"set-option", "-t", "work", "@vessa_session_id", ""});
  tmux_->tmuxOrThrow({"set-option", "-t", "work", "@vessa_agent", "claude"});
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, "/proj"))).result,
            CodexTmuxAdoptionResult::ambiguous)
      << "a session bound to another agent is never re-bound";
}

TEST_P(HostProcesses, codex_holders_are_counted_by_tmux_session) {
  const AgentSessionRef codex = ref(AgentKind::codex);
  const std::string holder = (bin_ / "codex").string() + " 600 < " + transcript_.string();
  // One holder runs in the background and one takes the place of the shell: two processes, but a
  // single tmux session.
  tmux_->newSession("work", holder + " & exec " + holder);
  ASSERT_TRUE(transcriptHeld(2));
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, std::nullopt))),
            (CodexTmuxAdoption{CodexTmuxAdoptionResult::bound, "work"}))
      << "two holders in one session";
  // A third holder in another session makes the owner unclear, even though "work" has already been
  // bound to this id.
  tmux_->newSession("other", "exec " + holder);
  ASSERT_TRUE(transcriptHeld(3));
  EXPECT_EQ(parseCodexTmuxAdoptionResult(run(codexTmuxAdoptionCommand(codex, std::nullopt))).result,
            CodexTmuxAdoptionResult::ambiguous);
}

INSTANTIATE_TEST_SUITE_P(Shells, HostProcesses, ::testing::Values(ProbeShell::sh, ProbeShell::bashPosix),
                         [](const auto& info) { return info.param == ProbeShell::sh ? "sh" : "bash_posix"; });

}  // namespace
}  // namespace vessa
