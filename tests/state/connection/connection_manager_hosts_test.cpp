#include <gtest/gtest.h>

#include "services/connection/host_connection.h"
#include "services/local_host/local_login_environment.h"
#include "services/ssh/ssh_handle.h"
#include "state/connection/connection_manager.h"
#include "support/private_keyring.h"
#include "support/sshd_fixture.h"
#include "real_connections_fixture.h"

namespace vessa {
namespace {

class ConnectionManagerHostsTest : public test::RealConnectionsFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override { return {}; }

  void SetUp() override {
    RealConnectionsFixture::SetUp();
    if (IsSkipped()) return;
    machines_.add({});
    users_.add(AuthUser{"user-1"});
  }

  std::string runOn(const std::string& hostId, const std::string& command) {
    auto manager = real_->read(connectionManagerProvider);
    auto connection = await(manager->get(hostId));
    auto handle = await(connection->readyHandle(seconds(20)).start());
    EXPECT_NE(handle, nullptr) << hostId << " did not connect";
    if (!handle) return {};
    auto output = handle->run(command).start();
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return output.isCompleted(); }));
    return output.value();
  }
};

TEST_F(ConnectionManagerHostsTest, this_computer_and_a_saved_host_run_commands_through_one_shared_connection) {
  test::SshdFixture sshd;
  auto host = sshd.hostConfig();
  host.id = "build-box";
  run(container_->read(keyStoreProvider)->write(host.id, sshd.privateKey()));
  run(container_->read(databaseProvider)->upsertSshHost(host));

  EXPECT_EQ(runOn("local", "printf '%s' \"$HOME\""), directory_.path().string());
  EXPECT_EQ(runOn("build-box", "printf 'over %s' ssh"), "over ssh");

  auto manager = real_->read(connectionManagerProvider);
  auto first = manager->peek("build-box");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(await(manager->get("build-box")), first) << "one connection per host";
  EXPECT_EQ(first->currentState().phase, ConnPhase::connected);
}

}  // namespace
}  // namespace vessa
