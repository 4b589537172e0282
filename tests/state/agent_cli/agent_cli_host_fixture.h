#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "state/agent_cli/agent_bootstrap.h"
#include "support/agent_cli_stand_ins.h"
#include "support/loopback_https_server.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"
#include "sshd_hosts_fixture.h"

namespace vessa::test {

// Host "h1" served by a private sshd with its own tmux server, whose CLIs
// are the stand-ins and whose Claude installer comes from a loopback HTTPS
// server the host trusts. Overrides of the run go in before SetUp.
class AgentCliHostFixture : public SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    if (!LoopbackHttpsServer::available()) GTEST_SKIP() << "openssl or python3 is missing";
    https_ = std::make_unique<LoopbackHttpsServer>(work_ / "www", work_ / "tls");
    https_->serve("install.sh", standInInstaller(StandInCli::claude));
    auto sources = std::make_shared<AgentCliInstallSources>();
    sources->installers[AgentCliTool::claude] = {https_->url("/install.sh"), std::nullopt};
    runOverrides_.push_back(agentCliInstallSourcesProvider.overrideWithValue(sources));
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    addHost("h1", {.sessionHome = tmux_.home(),
                   .tmuxTmpDir = tmux_.tmuxTmpDir(),
                   .environment = {"CURL_CA_BUNDLE=" + https_->caFile().string()}});
  }

  std::filesystem::path home() const { return tmux_.home(); }

  TmuxFixture tmux_;
  TempDir work_;
  std::unique_ptr<LoopbackHttpsServer> https_;
};

}  // namespace vessa::test
