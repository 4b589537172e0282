// The scripts a launch runs while it looks for its new session, over SSH to
// a host whose tmux server and processes are real.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "core/text/uuid.h"
#include "domain/launcher/found_session_probes.h"
#include "domain/launcher/launch_names.h"
#include "domain/observation/agent_liveness.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/started_processes.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class FoundSessionProbesOverSsh : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available() || !test::SshdFixture::available()) {
      GTEST_SKIP() << "tmux or sshd is not installed";
    }
    tmux_ = std::make_unique<test::TmuxFixture>();
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    handle_ = run(test::connectToSshd(*sshd_, keys_.path()));
    test::copySleepAs(tmux_->home() / "bin", {"codex"});
    sessions_ = tmux_->home() / ".codex" / "sessions" / "2026" / "12" / "21";
    fs::create_directories(sessions_);
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  std::string onHost(const std::string& script) { return run(handle_->run(shCommand(script))); }

  fs::path rollout(const std::string& id) {
    const fs::path path = sessions_ / ("rollout-2026-12-21T09-30-15-" + id + ".jsonl");
    std::ofstream(path) << "{}\n";
    return path;
  }
  std::string codex() const { return (tmux_->home() / "bin" / "codex").string(); }

  bool held(const fs::path& file) {
    for (int i = 0; i < 250; ++i) {
      if (!onHost("lsof -t -- " + shellQuote(file.string()) + " 2>/dev/null").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }

  std::optional<std::string> probe(const std::string& name) {
    return parseCodexPaneRolloutProbe(onHost(codexPaneRolloutProbeCommand(name)));
  }

  test::TempDir keys_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  fs::path sessions_;
};

TEST_F(FoundSessionProbesOverSsh, finds_the_one_rollout_a_process_under_the_pane_holds_open) {
  const std::string id = uuidV4();
  const auto path = rollout(id);
  // The agent is a child of the pane's shell, as when a profile wrapper runs it.
  tmux_->newSession("codex-093015", "sh -c " + shellQuote(codex() + " 600 < " + shellQuote(path.string()) + "; :"));
  ASSERT_TRUE(held(path));
  const auto found = probe("codex-093015");
  ASSERT_EQ(found, path.string());
  EXPECT_EQ(codexRolloutSessionId(*found), id);
}

TEST_F(FoundSessionProbesOverSsh, two_open_rollouts_or_none_give_no_path) {
  const auto first = rollout(uuidV4());
  const auto second = rollout(uuidV4());
  tmux_->newSession("codex-two", "exec " + codex() + " 600 < " + shellQuote(first.string()) + " 3< " +
                                     shellQuote(second.string()));
  tmux_->newSession("codex-none", "exec " + codex() + " 600");
  ASSERT_TRUE(held(second));
  const auto two = onHost(codexPaneRolloutProbeCommand("codex-two"));
  EXPECT_NE(two.find(first.string()), std::string::npos);
  EXPECT_EQ(parseCodexPaneRolloutProbe(two), std::nullopt);
  EXPECT_EQ(probe("codex-none"), std::nullopt);
  EXPECT_EQ(probe("codex-missing"), std::nullopt);
}

TEST_F(FoundSessionProbesOverSsh, a_bound_session_answers_with_its_transcript_option) {
  const std::string id = uuidV4();
  const std::string bound = (sessions_ / ("rollout-2026-12-21T09-30-15-" + id + ".jsonl")).string();
  struct Case {
    const char* name;
    std::string agent, sessionId;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"codex-bound", "codex", id, bound},
      {"codex-other-id", "codex", uuidV4(), std::nullopt},
      {"codex-other-agent", "claude", id, std::nullopt},
  };
  for (const auto& c : cases) {
    tmux_->newSession(c.name, "exec " + codex() + " 600");
    tmux_->tmuxOrThrow({"set-option", "-t", std::string("=") + c.name + ":", "@vessa_agent", c.agent});
    tmux_->tmuxOrThrow({"set-option", "-t", std::string("=") + c.name + ":", "@vessa_session_id", c.sessionId});
    tmux_->tmuxOrThrow({"set-option", "-t", std::string("=") + c.name + ":", "@vessa_transcript_path", bound});
    EXPECT_EQ(probe(c.name), c.expected) << c.name;
  }
}

TEST_F(FoundSessionProbesOverSsh, names_reach_tmux_exactly_and_intact) {
  const auto path = rollout(uuidV4());
  // A longer session starting with the asked name must not answer for it.
  tmux_->newSession("codex-0930'15 x", "exec " + codex() + " 600 < " + shellQuote(path.string()));
  ASSERT_TRUE(held(path));
  EXPECT_EQ(probe("codex-0930'15 x"), path.string());
  EXPECT_EQ(probe("codex-0930"), std::nullopt);
}

TEST_F(FoundSessionProbesOverSsh, omp_session_path_is_read_for_the_panes_terminal) {
  tmux_->newSession("omp-launch", "exec " + codex() + " 600");
  tmux_->newSession("omp-profile", "exec " + codex() + " 600");
  const auto fileFor = [&](const std::string& session, const fs::path& root, const std::string& path) {
    std::string tty = tmux_->tmuxOrThrow({"display-message", "-p", "-t", "=" + session + ":", "#{pane_tty}"});
    tty = tty.substr(0, tty.find('\n'));
    std::string name = tty.substr(tty.rfind("/dev/", 0) == 0 ? 5 : 0);
    std::replace(name.begin(), name.end(), '/', '-');
    fs::create_directories(root / "terminal-sessions");
    std::ofstream(root / "terminal-sessions" / name) << "started 2026-12-21\n" << path << "\n";
  };
  fileFor("omp-launch", tmux_->home() / ".omp" / "agent", "/home/u/.omp/agent/sessions/a.jsonl");
  fileFor("omp-profile", tmux_->home() / "profiles" / "work", "/home/u/profiles/work/sessions/b.jsonl");
  struct Case {
    const char* session;
    std::optional<std::string> configHome;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"omp-launch", std::nullopt, "/home/u/.omp/agent/sessions/a.jsonl"},
      {"omp-profile", "~/profiles/work", "/home/u/profiles/work/sessions/b.jsonl"},
      {"omp-profile", std::nullopt, std::nullopt},
      {"omp-missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseOmpTerminalSessionPath(onHost(ompTerminalSessionCommand(c.session, c.configHome))), c.expected)
        << c.session;
  }
}

}  // namespace
}  // namespace vessa
