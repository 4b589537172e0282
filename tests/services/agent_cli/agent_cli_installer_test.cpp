#include "services/agent_cli/agent_cli_installer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "services/ssh/ssh_handle.h"
#include "support/agent_cli_stand_ins.h"
#include "support/command_output.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/loopback_https_server.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

enum class Fetchers { curlAndWget, wgetOnly, neither };

class AgentCliInstallOverSshd : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    if (!test::LoopbackHttpsServer::available()) GTEST_SKIP() << "openssl or python3 is missing";
    server_ = std::make_unique<test::LoopbackHttpsServer>(dir_ / "www", dir_ / "tls");
    server_->serve("install.sh", test::standInInstaller(test::StandInCli::claude));
    server_->serve("codex/install.sh", test::standInInstaller(test::StandInCli::codex));
    server_->serve("fail.sh", "exit 2\n");
    server_->serve("late.sh", test::standInInstaller(test::StandInCli::claude) + "(sleep 1; echo 'still working') &\n");
    sources_.installers[AgentCliTool::claude] = {server_->url("/install.sh"), std::nullopt};
    sources_.installers[AgentCliTool::codex] = {server_->url("/codex/install.sh"), std::nullopt};
    sources_.piReleaseUrl = server_->url("/releases/download/v0.85.0");
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  // A host whose PATH holds only the chosen tools (and a sudo that records
  // being called), trusting the server's CA in curl and wget.
  void startHost(Fetchers fetchers) {
    std::vector<std::string> tools = test::defaultHostToolsWith(
        {"bash", "mktemp", "chmod", "uname", "sha256sum", "tar", "gzip", "ln", "mv", "env", "readlink", "apt-get"});
    if (fetchers != Fetchers::neither) tools.push_back("wget");
    if (fetchers == Fetchers::curlAndWget) tools.push_back("curl");
    host_ = std::make_unique<test::FakeAgentHost>(dir_ / "host", tools);
    std::ofstream(host_->toolDir() / "sudo") << "#!/bin/sh\necho \"$*\" >>\"$HOME/sudo-called\"\n";
    fs::permissions(host_->toolDir() / "sudo", fs::perms::owner_all);
    fs::create_directories(hostTmp());
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = host_->home(),
                          .path = host_->toolDir().string(),
                          .environment = {"CURL_CA_BUNDLE=" + server_->caFile().string(), "TMPDIR=" + hostTmp().string()}});
    std::ofstream(home() / ".wgetrc") << "ca_certificate = " << server_->caFile().string() << "\n";
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }

  fs::path home() const { return host_->home(); }
  fs::path hostTmp() const { return dir_ / "host-tmp"; }
  AgentCliInstallResult install(AgentCliTool tool) {
    stages_.clear();
    auto onStage = [this](AgentCliInstallStage stage) { stages_.push_back(stage); };
    return run(installAgentCliRemote(handle_, tool, sources_, std::move(onStage)));
  }

  // A Pi release archive whose executable prints its version.
  std::string servePiRelease(const std::string& target) {
    auto package = dir_ / "pi-package";
    fs::create_directories(package / "pi");
    std::ofstream(package / "pi/pi") << "#!/bin/sh\necho 0.85.0\n";
    fs::permissions(package / "pi/pi", fs::perms::owner_all);
    auto archive = server_->root() / "releases/download/v0.85.0" / ("pi-" + target + ".tar.gz");
    fs::create_directories(archive.parent_path());
    test::commandOutput("tar -czf '" + archive.string() + "' -C '" + package.string() + "' pi");
    auto sum = test::commandOutput("sha256sum '" + archive.string() + "'");
    return sum.substr(0, sum.find(' '));
  }
  std::string hostPiTarget() {
    auto platform = test::commandOutput("printf '%s-%s' \"$(uname -s)\" \"$(uname -m)\"");
    return piTargetFor(platform).value_or("unsupported");
  }
  void writeOldPiLauncher() {
    fs::create_directories(home() / ".pi/agent/bin");
    std::ofstream(home() / ".pi/agent/bin/pi") << "#!/bin/sh\necho 0.1.0\n";
    fs::permissions(home() / ".pi/agent/bin/pi", fs::perms::owner_all);
  }

  test::TempDir dir_;
  std::unique_ptr<test::LoopbackHttpsServer> server_;
  std::unique_ptr<test::FakeAgentHost> host_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
  AgentCliInstallSources sources_;
  std::vector<AgentCliInstallStage> stages_;
};

using Stage = AgentCliInstallStage;
const std::vector<Stage> kAllStages{Stage::preflight, Stage::install, Stage::verify};

TEST_F(AgentCliInstallOverSshd, installs_with_curl_and_with_wget_only) {
  for (auto fetchers : {Fetchers::curlAndWget, Fetchers::wgetOnly}) {
    TearDown();
    fs::remove_all(dir_ / "host");
    startHost(fetchers);
    auto result = install(AgentCliTool::claude);
    ASSERT_TRUE(std::holds_alternative<AgentCliInstalled>(result))
        << (std::holds_alternative<AgentCliInstallFailed>(result) ? std::get<AgentCliInstallFailed>(result).message : "");
    EXPECT_EQ(std::get<AgentCliInstalled>(result).path, (home() / ".local/bin/claude").string());
    EXPECT_EQ(stages_, kAllStages);
    EXPECT_TRUE(fs::is_empty(hostTmp())) << "the fetched installer must be removed";
  }
}

TEST_F(AgentCliInstallOverSshd, a_host_without_curl_and_wget_needs_a_manual_install) {
  startHost(Fetchers::neither);
  auto result = install(AgentCliTool::claude);
  EXPECT_EQ(result, AgentCliInstallResult(AgentCliNeedsManual{"Remote host needs curl or wget.",
                                                              installCommandFor(AgentCliTool::claude, sources_)}));
  EXPECT_EQ(stages_, std::vector<Stage>{Stage::preflight});
  EXPECT_FALSE(fs::exists(home() / ".local/bin/claude"));
}

TEST_F(AgentCliInstallOverSshd, pi_is_published_only_from_an_archive_whose_digest_matches) {
  startHost(Fetchers::curlAndWget);
  const auto target = hostPiTarget();
  if (target == "unsupported") GTEST_SKIP() << "no Pi release for this system";
  const auto digest = servePiRelease(target);
  const auto binaries = home() / ".pi/agent/vessalink-binaries";
  const auto launcher = home() / ".pi/agent/bin/pi";

  writeOldPiLauncher();
  sources_.piDigests[target] = std::string(64, '0');
  auto refused = install(AgentCliTool::pi);
  ASSERT_TRUE(std::holds_alternative<AgentCliInstallFailed>(refused));
  EXPECT_EQ(std::get<AgentCliInstallFailed>(refused).stage, Stage::install);
  EXPECT_EQ(std::get<AgentCliInstallFailed>(refused).exitCode, 1);
  EXPECT_EQ(std::get<AgentCliInstallFailed>(refused).message, "Pi download checksum mismatch.");
  EXPECT_TRUE(fs::is_empty(binaries)) << "no tree may be left";
  EXPECT_FALSE(fs::is_symlink(launcher)) << "the old launcher stays";

  sources_.piDigests[target] = digest;
  auto installed = install(AgentCliTool::pi);
  ASSERT_TRUE(std::holds_alternative<AgentCliInstalled>(installed));
  EXPECT_EQ(std::get<AgentCliInstalled>(installed).path, launcher.string());
  ASSERT_TRUE(fs::is_symlink(launcher));
  const auto published = fs::read_symlink(launcher);
  EXPECT_EQ(published.parent_path().parent_path().parent_path(), binaries);
  EXPECT_EQ(published.filename(), "pi");
  EXPECT_FALSE(fs::exists(published.parent_path().parent_path() / "archive.tar.gz"));

  sources_.piDigests.clear();
  auto unpinned = install(AgentCliTool::pi);
  ASSERT_TRUE(std::holds_alternative<AgentCliNeedsManual>(unpinned));
  EXPECT_EQ(std::get<AgentCliNeedsManual>(unpinned).reason, "No checksum is configured for the Pi release.");
}

TEST_F(AgentCliInstallOverSshd, installer_failures_carry_their_status_and_output) {
  startHost(Fetchers::curlAndWget);
  sources_.installers[AgentCliTool::claude].url = server_->url("/fail.sh");
  EXPECT_EQ(install(AgentCliTool::claude),
            AgentCliInstallResult(AgentCliInstallFailed{Stage::install, 2, "CLI installer failed."}));

  sources_.installers[AgentCliTool::claude].url = server_->url("/late.sh");
  auto late = install(AgentCliTool::claude);
  ASSERT_TRUE(std::holds_alternative<AgentCliInstallFailed>(late));
  EXPECT_EQ(std::get<AgentCliInstallFailed>(late).stage, Stage::install);
  EXPECT_EQ(std::get<AgentCliInstallFailed>(late).exitCode, std::nullopt) << "text after the marker";
  EXPECT_TRUE(std::get<AgentCliInstallFailed>(late).message.ends_with("still working"));

  sources_.installers[AgentCliTool::claude].url = server_->url("/missing.sh");
  auto missing = install(AgentCliTool::claude);
  ASSERT_TRUE(std::holds_alternative<AgentCliInstallFailed>(missing));
  EXPECT_EQ(std::get<AgentCliInstallFailed>(missing).exitCode, 1) << "an HTTP error is not run";
}

TEST_F(AgentCliInstallOverSshd, a_plain_http_source_is_refused_before_the_host_is_asked) {
  startHost(Fetchers::curlAndWget);
  sources_.installers[AgentCliTool::claude].url = "http://127.0.0.1:1/install.sh";
  const auto sessions = sshd_->sessionsStarted();
  EXPECT_EQ(install(AgentCliTool::claude),
            AgentCliInstallResult(AgentCliInstallFailed{Stage::preflight, std::nullopt,
                                                        "The install source must be an HTTPS address."}));
  EXPECT_EQ(sshd_->sessionsStarted(), sessions);
}

TEST_F(AgentCliInstallOverSshd, codex_extras_are_reported_for_the_user_and_sudo_is_never_called) {
  startHost(Fetchers::curlAndWget);
  auto result = install(AgentCliTool::codex);
  ASSERT_TRUE(std::holds_alternative<AgentCliInstalled>(result));
  const auto& installed = std::get<AgentCliInstalled>(result);
  EXPECT_EQ(installed.path, (home() / ".local/bin/codex").string());
  // The host's PATH has neither bwrap nor sqlite3.
  EXPECT_EQ(installed.extrasCommand, "sudo apt-get install -y bubblewrap sqlite3");
  EXPECT_FALSE(fs::exists(home() / "sudo-called"));
}

TEST_F(AgentCliInstallOverSshd, a_digest_that_differs_stops_a_pinned_installer_before_it_runs) {
  startHost(Fetchers::curlAndWget);
  sources_.installers[AgentCliTool::claude].sha256 = std::string(64, 'f');
  auto result = install(AgentCliTool::claude);
  EXPECT_EQ(result, AgentCliInstallResult(AgentCliInstallFailed{Stage::install, 1, "Installer checksum mismatch."}));
  EXPECT_FALSE(fs::exists(home() / ".local/bin/claude"));
}

}  // namespace
}  // namespace vessa
