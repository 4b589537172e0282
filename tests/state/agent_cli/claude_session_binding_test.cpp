#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text/json.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "domain/discovery/transcript_commands.h"
#include "domain/host_sessions/tmux_launch.h"
#include "services/host_sessions/tmux_listing.h"
#include "state/agent_cli/host_integration_installer.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A connected host gets the session binding from the application's own hook
// assets; a Claude Code session in tmux there then runs the SessionStart hook
// as Claude Code does (the configured command, the event on standard input),
// and the application's listing and transcript probe read what it reported.
class ClaudeSessionBindingTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available() || !test::TmuxFixture::available()) {
      GTEST_SKIP() << "sshd or tmux is not installed";
    }
    assets_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    tmux_ = std::make_unique<test::TmuxFixture>();
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
    sshd_.reset();
    tmux_.reset();
  }

  test::ScopedEnvironment assets_;
  test::TempDir dir_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(ClaudeSessionBindingTest, a_claude_session_in_tmux_reports_its_session_and_transcript) {
  auto installer = std::make_shared<HostIntegrationInstaller>();
  run(installer->ensure("box", handle_));

  const std::string sessionId = "0d5c2f3a-1111-4222-8333-444455556666";
  const auto transcript = tmux_->home() / ".claude/projects/-w" / (sessionId + ".jsonl");
  fs::create_directories(transcript.parent_path());
  { std::ofstream(transcript) << "{}\n"; }
  const auto event = tmux_->home() / "start-event.json";
  Json start = Json::object();
  start["session_id"] = sessionId;
  start["transcript_path"] = transcript.string();
  start["cwd"] = "/w";
  start["hook_event_name"] = "SessionStart";
  start["source"] = "startup";
  { std::ofstream(event) << start.dump(); }

  auto settings = parseJson(test::readWholeFile(tmux_->home() / ".claude/settings.json"));
  const auto hook = settings["hooks"]["SessionStart"].back()["hooks"][0]["command"].get<std::string>();
  const std::string name = "vc-" + sessionId.substr(0, 8);
  const std::string claude = "sh -c " + shellQuote(hook) + " < " + shellQuote(event.string()) + "; exec sleep 60";
  run(handle_->run(shCommand("tmux new-session -d -s " + shellQuote(name) + " " + shellQuote(claude) + "; " +
                             setAgentBindingCommand(TmuxAgentBinding{.agent = "claude"}, name))));

  // The hook runs in the pane on its own time.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!tmux_->sessionOption(name, "@vessa_session_id") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::optional<std::string> reported;
  for (const auto& project : run(TmuxService().discover(handle_, {})).projects) {
    for (const auto& session : project.sessions) {
      if (session.name == name && session.binding) reported = session.binding->sessionId;
    }
  }
  EXPECT_EQ(reported, sessionId);

  auto probe = parseTranscriptDiagnostic(
      run(handle_->run(shCommand(transcriptDiagnosticCommand(transcript.string(), sessionId)))));
  EXPECT_EQ(probe.boundTranscriptPath, transcript.string());
  EXPECT_FALSE(probe.pathMismatch());
}

}  // namespace
}  // namespace vessa
