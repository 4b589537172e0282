#include "state/connection/account_machine_wiring.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "domain/hosts/account_host.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_fixture.h"
#include "state/connection/connection_manager.h"
#include "state/routes/peer_routes.h"
#include "services/connection/iroh_transport.h"

namespace vessa {
namespace {

using Addresses = std::vector<std::string>;

// The inputs as a provider of the container builds them, for the machine
// "studio".
const Provider<AccountMachineConnectorInputs> wiredProvider("wiredStudio", [](Ref ref) {
  auto creation = std::make_shared<AccountMachineCreation>();
  creation->hostId = "studio";
  creation->database = ref.read(databaseProvider);
  return std::make_shared<AccountMachineConnectorInputs>(
      accountMachineConnectorInputs(ref, creation, std::make_shared<ChannelNotifier>(std::nullopt)));
});

// The connector's inputs for one machine of the account, over the fixture's
// database and machine list.
class AccountMachineWiringTest : public test::ConnectionFixture {
 protected:
  AccountMachineConnectorInputs& wire() {
    keep_ = container_->listen(wiredProvider, [](const auto&, const auto&) {});
    // The account's list as the app keeps it watched.
    machinesKept_ = container_->listen(accountHostsProvider, [](const auto&, const auto&) {});
    inputs_ = container_->read(wiredProvider);
    return *inputs_;
  }
  ProviderSubscription keep_;
  ProviderSubscription machinesKept_;
  std::shared_ptr<AccountMachineConnectorInputs> inputs_;
  AccountHost studio() {
    return AccountHost{.name = "Studio", .sshUsername = "ana", .lanIps = {"192.168.1.5", "100.64.0.9"},
                       .sshPort = 2222, .id = "studio", .canHost = true, .presenceOnline = true};
  }
};

TEST_F(AccountMachineWiringTest, the_route_inputs_are_read_at_each_call_vpn_first_then_what_the_host_reported) {
  auto& inputs = wire();
  EXPECT_FALSE(inputs.routeInputs()) << "unknown to the account";

  machines_.add({studio()});
  runUntilIdle();
  auto route = inputs.routeInputs();
  ASSERT_TRUE(route);
  EXPECT_EQ(route->addresses, (Addresses{"100.64.0.9", "192.168.1.5"}));
  EXPECT_EQ(route->sshPort, 2222);
  EXPECT_EQ(route->sshUsername, "ana");

  test::TestLink link;
  link.answer = [](const std::string&) {
    return std::string("    inet 127.0.0.1/8 scope host lo\n    inet 192.168.1.5/24 brd 192.168.1.255 scope global eth0\n"
                       "    inet 10.0.0.7/8 scope global eth1\n");
  };
  auto shared = std::shared_ptr<SshHandle>(&link, [](SshHandle*) {});
  EXPECT_EQ(run(inputs.discoverHostAddresses(shared)), (Addresses{"192.168.1.5", "10.0.0.7"}));
  EXPECT_EQ(link.commands, (std::vector<std::string>{"ifconfig 2>/dev/null || ip addr 2>/dev/null || true"}));
  EXPECT_EQ(inputs.routeInputs()->addresses, (Addresses{"100.64.0.9", "192.168.1.5", "10.0.0.7"}));

  // A listing that fails keeps what was reported before.
  link.answer = [](const std::string&) -> std::string { throw SshChannelError("channel refused"); };
  EXPECT_TRUE(run(inputs.discoverHostAddresses(shared)).empty());
  EXPECT_EQ(inputs.routeInputs()->addresses, (Addresses{"100.64.0.9", "192.168.1.5", "10.0.0.7"}));

  auto moved = studio();
  moved.lanIps = {"192.168.2.8"};
  machines_.add({moved});
  runUntilIdle();
  EXPECT_EQ(inputs.routeInputs()->addresses, (Addresses{"192.168.2.8", "192.168.1.5", "10.0.0.7"}));

  moved.waitingForConnectionDetails = true;
  machines_.add({moved});
  runUntilIdle();
  EXPECT_FALSE(inputs.routeInputs()) << "its details are awaited again";
}

TEST_F(AccountMachineWiringTest, an_address_that_carried_a_connection_is_kept_one_per_channel) {
  auto& inputs = wire();
  inputs.recordDirectAddress("192.168.1.5");
  advance(seconds(1));
  inputs.recordDirectAddress("100.64.0.9");
  advance(seconds(1));
  inputs.recordDirectAddress("192.168.1.6");
  runUntilIdle();
  std::vector<std::string> kept;
  for (const auto& entry : inputs.knownDirectAddresses()) kept.push_back(entry.address);
  EXPECT_EQ(kept, (Addresses{"192.168.1.6", "100.64.0.9"})) << "newest first, the latest of each channel";
}

TEST_F(AccountMachineWiringTest, the_host_key_is_checked_against_what_the_machine_published_else_pinned_to_its_id) {
  auto& inputs = wire();
  struct Case {
    const char* name;
    std::optional<Json> setupState;
    std::optional<std::string> md5;
  };
  const std::vector<Case> cases = {
      {"published", Json{{"ssh_host_key_md5", "65:96:2D:fc:e8:d5:a9:11:64:0c:0f:ea:00:6e:5b:bd"}},
       "65962dfce8d5a911640c0fea006e5bbd"},
      {"nothing published", Json{{"remote_login", true}}, std::nullopt},
      {"too short", Json{{"ssh_host_key_md5", "65:96:2d"}}, std::nullopt},
      {"not hex", Json{{"ssh_host_key_md5", "zz:96:2d:fc:e8:d5:a9:11:64:0c:0f:ea:00:6e:5b:bd"}}, std::nullopt},
      {"no setup state", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto machine = studio();
    machine.setupState = c.setupState;
    machines_.add({machine});
    runUntilIdle();
    const auto key = inputs.hostKey();
    EXPECT_EQ(key.publishedMd5, c.md5) << c.name;
    EXPECT_EQ(key.pinName, "studio") << c.name;
  }
}

TEST_F(AccountMachineWiringTest, the_unlock_target_pins_the_strongest_fingerprint_a_mac_with_remote_login_reported) {
  auto& inputs = wire();
  const std::string md5 = "65962dfce8d5a911640c0fea006e5bbd";
  const std::string sha256(64, 'a');
  struct Case {
    const char* name;
    std::string platform;
    Json setupState;
    // Absent: no target.
    std::optional<Json> pins;
  };
  const std::vector<Case> cases = {
      {"MD5 only", "macos", Json{{"remote_login", true}, {"ssh_host_key_md5", md5}}, Json{{"host_key_md5", md5}}},
      {"both fingerprints", "macos",
       Json{{"remote_login", true}, {"ssh_host_key_md5", md5}, {"ssh_host_key_sha256", sha256}},
       Json{{"host_key_md5", md5}, {"host_key_sha256", sha256}}},
      {"an empty SHA-256 one", "macos",
       Json{{"remote_login", true}, {"ssh_host_key_md5", md5}, {"ssh_host_key_sha256", ""}},
       Json{{"host_key_md5", md5}}},
      {"remote login off", "macos", Json{{"remote_login", false}, {"ssh_host_key_md5", md5}}, std::nullopt},
      {"no pre-boot key", "macos", Json{{"remote_login", true}}, std::nullopt},
      {"a Linux machine", "linux", Json{{"remote_login", true}, {"ssh_host_key_md5", md5}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = studio();
    machine.platform = c.platform;
    machine.setupState = c.setupState;
    machines_.add({machine});
    runUntilIdle();
    const auto target = inputs.prebootUnlockTarget();
    ASSERT_EQ(target.has_value(), c.pins.has_value());
    if (!target) continue;
    EXPECT_EQ(target->value("host_key_md5", ""), c.pins->value("host_key_md5", ""));
    EXPECT_EQ(target->contains("host_key_sha256"), c.pins->contains("host_key_sha256"));
    EXPECT_EQ(target->value("host_key_sha256", ""), c.pins->value("host_key_sha256", ""));
    EXPECT_EQ((*target)["lan_ips"], Json(machine.lanIps));
    EXPECT_EQ((*target)["ssh_port"], 2222);
    EXPECT_EQ((*target)["ssh_username"], "ana");
  }
}

TEST_F(AccountMachineWiringTest, relay_routes_follow_the_activation_of_the_host) {
  auto& inputs = wire();
  auto keep = container_->listen(relayUsageActivationProvider, [](const auto&, const auto&) {});
  EXPECT_FALSE(inputs.relayAllowed());
  EXPECT_EQ(inputs.relayActivationCount(), 0u);
  container_->read(relayUsageActivationProvider.notifier())->activate("nas");
  EXPECT_FALSE(inputs.relayAllowed());
  container_->read(relayUsageActivationProvider.notifier())->activate("studio");
  EXPECT_TRUE(inputs.relayAllowed());
  EXPECT_EQ(inputs.relayActivationCount(), 2u);
  EXPECT_EQ(inputs.quicDisabledReason(), std::optional<std::string>("account")) << "no account grants the QUIC route";
}

TEST_F(AccountMachineWiringTest, quic_dials_go_out_through_the_endpoint_this_device_runs_as_a_host) {
  auto& inputs = wire();
  EXPECT_EQ(inputs.runningQuicEndpoint(), nullptr) << "no endpoint runs: a dial starts its own";
  const auto endpoint = std::make_shared<IrohEndpointHandle>();
  container_->read(activeIrohEndpointProvider.notifier())->set(ActiveIrohEndpoint{"node-1", nullptr, endpoint});
  EXPECT_EQ(inputs.runningQuicEndpoint(), endpoint);
  container_->read(activeIrohEndpointProvider.notifier())->clearIf(endpoint);
  EXPECT_EQ(inputs.runningQuicEndpoint(), nullptr);
  EXPECT_NE(inputs.quicTransport(), nullptr);
}

}  // namespace
}  // namespace vessa
