#include "services/agent_cli/bootstrap_probe_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/text/json.h"
#include "services/ssh/ssh_handle.h"
#include "support/agent_cli_stand_ins.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::StandInCli;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const std::vector<std::string> kAgentTools{"claude", "codex", "grok", "pi", "omp", "agy", "tmux"};

// A private sshd whose sessions reach no tmux server but their own.
class BootstrapProbeOverSshd : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(dir_ / "tmux");
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.tmuxTmpDir = dir_ / "tmux"});
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  fs::path home() const { return sshd_->home(); }
  BootstrapProbeResult probe(const std::vector<std::string>& tools, BootstrapProbeDirectories directories = {}) {
    return run(runBootstrapProbe(handle_, std::move(directories), tools));
  }
  // The script with a private TMPDIR, which the test then inspects.
  BootstrapProbeResult probeWithTmpDir(const fs::path& tmpDir, const std::vector<std::string>& tools) {
    fs::create_directories(tmpDir);
    auto answer = run(handle_->runWithInput("TMPDIR='" + tmpDir.string() + "' sh -s", bootstrapProbeScript({}, tools)));
    return parseBootstrapProbe(answer.stdoutText);
  }

  test::TempDir dir_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(BootstrapProbeOverSshd, reports_each_tool_in_the_state_its_files_and_answers_give) {
  test::installStandIn(home(), StandInCli::claude);
  writeText(home() / ".claude/.credentials.json", "{}");
  test::installStandIn(home(), StandInCli::codex);
  test::installStandIn(home(), StandInCli::grok, ".grok/bin");
  writeText(home() / ".grok/auth.json", "{}");
  test::installStandIn(home(), StandInCli::omp);
  test::setStandInMode(home(), "omp.status", "garbage");
  auto agy = test::installStandIn(home(), StandInCli::agy);
  writeText(home() / ".gemini/antigravity-cli/antigravity-oauth-token", "token");
  writeText(home() / ".gemini/antigravity-cli/log/cli-1.log",
            "start\napplyAuthResult: email=old@example.com, ok\napplyAuthResult: email=dev@example.com\n");
  test::setStandInMode(home(), "agy.models-offline", "1");

  auto result = probe(kAgentTools);

  ASSERT_EQ(result.status, BootstrapProbeStatus::supported);
  EXPECT_EQ(result.os, "Linux");
  EXPECT_FALSE(result.arch.value_or("").empty());
  struct Expected {
    const char* tool;
    ToolProbeStatus status;
    std::optional<std::string> path;
    std::optional<std::string> version;
  };
  const std::string bin = (home() / ".local/bin").string();
  for (const auto& expected : std::vector<Expected>{
           {"claude", ToolProbeStatus::ready, bin + "/claude", "2.1.3 (Claude Code)"},
           {"codex", ToolProbeStatus::installedUnauthenticated, bin + "/codex", "codex-cli 0.50.0"},
           {"grok", ToolProbeStatus::credentialsPresentUnverified, (home() / ".grok/bin/grok").string(), "grok 0.1.0"},
           {"pi", ToolProbeStatus::missing, std::nullopt, std::nullopt},
           {"omp", ToolProbeStatus::probeFailed, bin + "/omp", "omp 3.0.1"},
           {"agy", ToolProbeStatus::credentialsPresentUnverified, agy.string(), "1.0.0"},
       }) {
    ASSERT_NE(result.tool(expected.tool), nullptr) << expected.tool;
    const auto& tool = *result.tool(expected.tool);
    EXPECT_EQ(tool.status, expected.status) << expected.tool;
    EXPECT_EQ(tool.path, expected.path) << expected.tool;
    EXPECT_EQ(tool.version, expected.version) << expected.tool;
  }
  EXPECT_EQ(parseJson(result.tool("claude")->authDetail.value_or("null"))["account"]["email"], "dev@example.com");
  EXPECT_EQ(result.tool("agy")->authDetail, R"({"email":"dev@example.com"})");
  EXPECT_EQ(result.tool("tmux")->status, ToolProbeStatus::ready);
  EXPECT_TRUE(result.tool("tmux")->version.value_or("").starts_with("tmux ")) << result.tool("tmux")->version.value_or("");
}

TEST_F(BootstrapProbeOverSshd, signing_in_flips_the_status_on_the_next_probe) {
  test::installStandIn(home(), StandInCli::codex);
  test::installStandIn(home(), StandInCli::pi, ".pi/agent/bin");
  EXPECT_EQ(probe({"codex", "pi"}).tool("codex")->status, ToolProbeStatus::installedUnauthenticated);
  writeText(home() / ".codex/auth.json", "{}");
  writeText(home() / ".pi/agent/auth.json", "{}");
  auto after = probe({"codex", "pi"});
  EXPECT_EQ(after.tool("codex")->status, ToolProbeStatus::ready);
  EXPECT_EQ(after.tool("codex")->authDetail, "Logged in using ChatGPT");
  EXPECT_EQ(after.tool("pi")->status, ToolProbeStatus::ready);
}

TEST_F(BootstrapProbeOverSshd, a_cli_only_the_login_shell_finds_is_reported_hidden) {
  auto hidden = test::installStandIn(home(), StandInCli::claude, "hidden-bin");
  writeText(home() / ".profile", "PATH=\"$HOME/hidden-bin:$PATH\"; export PATH\n");
  writeText(home() / ".bash_profile", ". \"$HOME/.profile\"\n");

  const auto result = probe({"claude"});
  const auto& claude = *result.tool("claude");
  EXPECT_EQ(claude.status, ToolProbeStatus::installedPathHidden);
  EXPECT_EQ(claude.path, hidden.string());
  EXPECT_EQ(claude.version, "2.1.3 (Claude Code)");
}

TEST_F(BootstrapProbeOverSshd, a_hanging_status_check_is_killed_and_leaves_no_temporary_files) {
  test::installStandIn(home(), StandInCli::claude);
  test::setStandInMode(home(), "claude.status", "hang");
  const auto tmpDir = dir_ / "host-tmp";

  const auto started = std::chrono::steady_clock::now();
  auto result = probeWithTmpDir(tmpDir, {"claude"});
  const auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.tool("claude")->status, ToolProbeStatus::probeFailed);
  EXPECT_EQ(result.tool("claude")->version, "2.1.3 (Claude Code)");
  // The stand-in sleeps 600 s: any answer well before that means it was killed.
  EXPECT_LT(elapsed, std::chrono::seconds(60));
  EXPECT_TRUE(fs::is_empty(tmpDir)) << "the private directories must be removed";
}

TEST_F(BootstrapProbeOverSshd, profile_directories_reach_the_cli_exactly_as_given) {
  const auto claudeDir = home() / "cfg it's $(touch pwned) `touch pwned`";
  const auto codexHome = home() / "codex \"home\"";
  test::installStandIn(home(), StandInCli::claude);
  test::installStandIn(home(), StandInCli::codex);
  writeText(claudeDir / ".credentials.json", "{}");
  writeText(codexHome / "auth.json", "{}");

  auto result = probe({"claude", "codex"}, {.claudeConfigDir = claudeDir.string(), .codexHome = codexHome.string()});

  EXPECT_EQ(result.tool("claude")->status, ToolProbeStatus::ready);
  EXPECT_EQ(result.tool("codex")->status, ToolProbeStatus::ready);
  EXPECT_FALSE(fs::exists(home() / "pwned"));
}

TEST_F(BootstrapProbeOverSshd, a_shell_that_does_not_run_the_script_is_unsupported) {
  auto answer = run(handle_->runWithInput("cat >/dev/null; echo 'Unknown syntax'", bootstrapProbeScript({}, {"claude"})));
  auto result = parseBootstrapProbe(answer.stdoutText);
  EXPECT_EQ(result.status, BootstrapProbeStatus::unsupportedRemoteShell);
  EXPECT_EQ(result.os, std::nullopt);
}

}  // namespace
}  // namespace vessa
