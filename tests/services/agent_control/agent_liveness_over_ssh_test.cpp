// The liveness and adoption probes as the application runs them: over an SSH
// session to a host whose tmux server and processes are real.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/io/sh_command.h"
#include "core/text/uuid.h"
#include "domain/observation/agent_liveness.h"
#include "domain/observation/agent_tmux_routing.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/started_processes.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class AgentLivenessOverSsh : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available() || !test::SshdFixture::available()) {
      GTEST_SKIP() << "tmux or sshd is not installed";
    }
    tmux_ = std::make_unique<test::TmuxFixture>();
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    handle_ = run(test::connectToSshd(*sshd_, keys_.path()));
    test::copySleepAs(tmux_->home() / "bin" / key_, {"claude", "codex", "vim"});
    test::copySleepAs(tmux_->home() / "bin" / "plain", {"claude", "codex"});
    transcript_ = tmux_->home() / "projects" / "transcript.jsonl";
    fs::create_directories(transcript_.parent_path());
    std::ofstream(transcript_) << "{}\n";
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  std::string onHost(const std::string& script) { return run(handle_->run(shCommand(script))); }

  fs::path program(const std::string& name, bool keyInCommandLine) const {
    return tmux_->home() / "bin" / (keyInCommandLine ? key_ : "plain") / name;
  }

  AgentSessionRef ref(AgentKind agent) const {
    AgentSessionRef r;
    r.agent = agent;
    r.id = key_;
    r.filePath = transcript_.string();
    return r;
  }

  bool transcriptHeld() {
    for (int i = 0; i < 250; ++i) {
      if (!onHost("lsof -t -- " + transcript_.string() + " 2>/dev/null").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }

  // The probes look at every process of this user: a key of its own keeps
  // tests that run side by side from finding each other's agents.
  const std::string key_ = uuidV4();
  test::TempDir keys_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  test::StartedProcesses processes_;
  fs::path transcript_;
};

TEST_F(AgentLivenessOverSsh, adoption_stops_only_the_claude_that_holds_the_transcript_outside_its_pane) {
  const pid_t holder = processes_.start(program("claude", false), {"600"}, transcript_);
  const pid_t editor = processes_.start(program("vim", true), {"600"}, transcript_);
  const pid_t other = processes_.start(program("claude", false), {"600"});
  tmux_->newSession(agentTmuxSessionName(key_), program("claude", true).string() + " 600");
  ASSERT_TRUE(transcriptHeld());

  onHost(adoptExternalSessionCommand(ref(AgentKind::claude), false));
  EXPECT_TRUE(processes_.exited(holder));
  EXPECT_TRUE(processes_.running(editor)) << "an editor with the same file open and the id in its command line";
  EXPECT_TRUE(processes_.running(other)) << "a claude of another session";
  const std::string pane = onHost(paneAgentProcessProbeCommand(agentTmuxSessionName(key_)));
  EXPECT_TRUE(paneAgentProcessProbeIsValid(pane));
  EXPECT_TRUE(parsePaneAgentProcessProbe(pane)) << "the agent in its own pane stays";
}

TEST_F(AgentLivenessOverSsh, codex_holding_the_rollout_in_a_tmux_pane_is_bound_to_the_session) {
  tmux_->newSession("work", "exec " + program("codex", false).string() + " 600 < " + transcript_.string());
  ASSERT_TRUE(transcriptHeld());
  EXPECT_EQ(parseCodexTmuxAdoptionResult(onHost(codexTmuxAdoptionCommand(ref(AgentKind::codex), "/proj"))),
            (CodexTmuxAdoption{CodexTmuxAdoptionResult::bound, "work"}));
  EXPECT_EQ(tmux_->sessionOption("work", "@vessa_session_id"), key_);
  EXPECT_EQ(tmux_->sessionOption("work", "@vessa_agent"), "codex");
}

// A Claude the user started in a tmux session of their own, where no hook
// bound it, is found by the transcript it holds or the id it was resumed
// with; the session keeps its name and is not made the application's.
TEST_F(AgentLivenessOverSsh, a_claude_in_the_users_own_tmux_session_is_bound_there_by_its_transcript_or_its_id) {
  const struct {
    const char* name;
    std::string command;
    CodexTmuxAdoptionResult result;
  } cases[] = {
      {"holding the transcript", "exec " + program("claude", false).string() + " 600 < " + transcript_.string(),
       CodexTmuxAdoptionResult::bound},
      {"resumed by its id", "exec " + program("claude", true).string() + " 600", CodexTmuxAdoptionResult::bound},
      {"an editor of the transcript", "exec " + program("vim", true).string() + " 600 < " + transcript_.string(),
       CodexTmuxAdoptionResult::none},
  };
  for (const auto& c : cases) {
    tmux_->newSession("notes", c.command);
    if (c.result == CodexTmuxAdoptionResult::bound && c.command.find(" < ") != std::string::npos) {
      ASSERT_TRUE(transcriptHeld()) << c.name;
    }
    const auto adoption = parseCodexTmuxAdoptionResult(onHost(claudeTmuxAdoptionCommand(ref(AgentKind::claude), "/proj")));
    EXPECT_EQ(adoption.result, c.result) << c.name;
    if (c.result == CodexTmuxAdoptionResult::bound) {
      EXPECT_EQ(adoption.tmuxName, "notes") << c.name;
      EXPECT_EQ(tmux_->sessionOption("notes", "@vessa_agent"), "claude") << c.name;
      EXPECT_EQ(tmux_->sessionOption("notes", "@vessa_session_id"), key_) << c.name;
      EXPECT_EQ(tmux_->sessionOption("notes", "@vessa_managed"), std::nullopt) << c.name;
      EXPECT_EQ(parseCodexTmuxAdoptionResult(onHost(claudeTmuxAdoptionCommand(ref(AgentKind::claude), "/proj"))).result,
                CodexTmuxAdoptionResult::already)
          << c.name;
    }
    // The server ends with its last session, after the kill returns; the
    // next case's session must not reach the server that is going.
    tmux_->killServer();
  }
}

TEST_F(AgentLivenessOverSsh, claude_background_agent_is_seen_through_the_hosts_own_claude) {
  const pid_t background = processes_.start(program("vim", true), {"600"});
  const fs::path tools = tmux_->home() / ".vessalink" / "bin";
  fs::create_directories(tools);
  std::ofstream(tools / "claude") << "#!/bin/sh\nprintf '[{\"id\": \"" << key_.substr(0, 8)
                                  << "\", \"state\": \"running\", \"pid\": " << background << "}]\\n'\n";
  fs::permissions(tools / "claude", fs::perms::owner_all);
  EXPECT_EQ(parseClaudeBgHeldProbe(onHost(claudeBgHeldProbeCommand(ref(AgentKind::claude)))),
            ClaudeBgHeldProbeResult::held);
}

}  // namespace
}  // namespace vessa
