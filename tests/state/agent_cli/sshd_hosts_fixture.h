#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"
#include "support/sshd_fixture.h"
#include "test_paths.h"
#include "../connection/connection_fixture.h"

namespace vessa::test {

// A container with the real connectors over private sshd servers saved as
// hosts. The host integration hooks stay off, so that only what a test
// starts runs on the hosts; hook assets come from the checkout.
class SshdHostsFixture : public ConnectionFixture {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    ConnectionFixture::SetUp();
    assets_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    users_.add(AuthUser{"user-1"});
    startRun();
  }
  void TearDown() override {
    endRun();
    if (container_) ConnectionFixture::TearDown();
  }

  // A new application run over the same database and preferences.
  void startRun() {
    std::vector<ProviderOverride> overrides{
        pathsInsideOverride(directory_),
        keyStoreProvider.overrideWithValue(container_->read(keyStoreProvider)),
        databaseProvider.overrideWithValue(container_->read(databaseProvider)),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
    };
    overrides.insert(overrides.end(), runOverrides_.begin(), runOverrides_.end());
    real_.emplace(std::move(overrides));
  }
  void endRun() {
    if (!real_) return;
    real_->read(connectionManagerProvider)->disposeAll();
    real_.reset();
  }

  // Serves `hostId` from a new sshd; the server lives as long as the test.
  SshdFixture& addHost(const std::string& hostId, SshdOptions options = {}) {
    auto& sshd = *servers_.emplace_back(std::make_unique<SshdFixture>(std::move(options)));
    auto host = sshd.hostConfig();
    host.id = hostId;
    run(container_->read(keyStoreProvider)->write(host.id, sshd.privateKey()));
    run(container_->read(databaseProvider)->upsertSshHost(host));
    return sshd;
  }

  // The host's live link, once connected.
  std::shared_ptr<SshHandle> handleOf(const std::string& hostId) {
    auto connection = await(real_->read(connectionManagerProvider)->get(hostId));
    auto handle = await(connection->readyHandle(seconds(20)).start());
    EXPECT_NE(handle, nullptr) << hostId << " did not connect";
    return handle;
  }

  ScopedEnvironment assets_;
  // Further overrides of every run, set before the run starts.
  std::vector<ProviderOverride> runOverrides_;
  std::vector<std::unique_ptr<SshdFixture>> servers_;
  std::optional<ProviderContainer> real_;
};

}  // namespace vessa::test
