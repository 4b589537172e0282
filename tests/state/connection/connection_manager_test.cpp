#include "state/connection/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/connection/account_relay_health.h"
#include "state/connection/account_relay_hops.h"
#include "state/connection/connection_fixture.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

struct IntegrationRun {
  std::string hostId;
  std::shared_ptr<SshHandle> handle;
};

Task<void> failingIntegration() {
  throw StateError("integration installer failed");
  co_return;
}

class ConnectionManagerTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    HostIntegrationHook record = [this](std::string hostId, std::shared_ptr<SshHandle> handle) {
      integrations_.push_back(IntegrationRun{std::move(hostId), std::move(handle)});
      return failingIntegration();
    };
    auto hooks = std::make_shared<const HostIntegrationHooks>(HostIntegrationHooks{{record}});
    return {hostIntegrationHooksProvider.overrideWithValue(hooks)};
  }

  // The handles the integrations of `hostId` were started with, in order.
  std::vector<std::shared_ptr<SshHandle>> integrationHandles(const std::string& hostId) {
    std::vector<std::shared_ptr<SshHandle>> handles;
    for (const auto& run : integrations_) {
      if (run.hostId == hostId) handles.push_back(run.handle);
    }
    return handles;
  }

  std::vector<IntegrationRun> integrations_;
};

TEST_F(ConnectionManagerTest, concurrent_gets_share_one_creation_that_peek_sees_only_once_live) {
  saveHost(manualHost("nas", "192.168.1.10"), "nas-secret");
  auto registry = manager();
  const auto changesBefore = registry->changes().value();

  auto first = registry->get("nas");
  auto second = registry->get("nas");
  EXPECT_EQ(first, second) << "the second caller joins the creation in flight";
  bool peekedDuringCreation = false;
  runUntil([&] {
    if (!first.isCompleted() && registry->peek("nas")) peekedDuringCreation = true;
    return first.isCompleted();
  });
  EXPECT_FALSE(peekedDuringCreation);

  auto created = await(first);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(await(second), created);
  EXPECT_EQ(registry->peek("nas"), created);
  EXPECT_EQ(await(registry->get("nas")), created) << "a live connection is handed out again";
  EXPECT_EQ(registry->changes().value(), changesBefore + 1);
  ASSERT_TRUE(reaches(created, ConnPhase::connected));
  EXPECT_EQ(ssh_->calls.size(), 1u);
  EXPECT_EQ(registry->peek("other"), nullptr);
}

TEST_F(ConnectionManagerTest, each_kind_of_host_gets_its_connector_credential_and_channel) {
  saveHost(manualHost("nas", "192.168.1.10"), "nas-secret");
  saveHost(manualHost("tailnet-box", "100.101.2.3"), "tail-secret");
  auto relayed = manualHost("pi", "pi.example");
  relayed.transport = HostTransport::cloudflare;
  relayed.relayHostname = "pi.relay.example";
  saveHost(relayed, "pi-secret");
  struct Case {
    std::string hostId;
    test::TestConnector* connector;
    std::string credential;
    ConnectionChannel channel;
  };
  const std::vector<Case> cases = {
      {"local", local_.get(), "", ConnectionChannel::thisMac},
      {"nas", ssh_.get(), "nas-secret", ConnectionChannel::lan},
      {"tailnet-box", ssh_.get(), "tail-secret", ConnectionChannel::tailscale},
      {"pi", relayTransport_.get(), "pi-secret", ConnectionChannel::relay},
  };
  const auto hosts = hostList();
  for (const auto& c : cases) {
    auto created = connection(c.hostId);
    ASSERT_TRUE(reaches(created, ConnPhase::connected)) << c.hostId;
    ASSERT_FALSE(c.connector->calls.empty()) << c.hostId;
    const auto& call = c.connector->calls.back();
    EXPECT_EQ(call.host.id, c.hostId);
    EXPECT_EQ(call.credential, c.credential) << c.hostId;
    EXPECT_EQ(created->channel().value(), std::optional(c.channel)) << c.hostId;
    auto listed = std::find_if(hosts.begin(), hosts.end(), [&](const HostConfig& h) { return h.id == c.hostId; });
    ASSERT_NE(listed, hosts.end());
    EXPECT_EQ(created->config(), *listed) << c.hostId << ": the listed configuration is used as it is";
  }
  EXPECT_EQ(local_->calls.size(), 1u);
  EXPECT_EQ(ssh_->calls.size(), 2u);
}

TEST_F(ConnectionManagerTest, failed_creations_say_why_and_leave_nothing_behind) {
  saveHost(manualHost("bare", "192.168.1.11"), std::nullopt);
  // A listed host without an address is a paired account machine.
  saveHost(manualHost("studio", ""), std::nullopt);
  saveHost(manualHost("vessalink-device", "192.168.1.13"), "the-device-private-key");
  AccountHost awaited{
      .name = "Studio", .id = "studio", .canHost = true, .waitingForConnectionDetails = true, .presenceOnline = true};

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string hostId;
    std::string message;
    Duration takes;
  };
  const std::vector<Case> cases = {
      {"never listed", [] {}, "ghost", "Host not connected", seconds(15)},
      {"no secret stored", [] {}, "bare", "No credential configured for bare", seconds(0)},
      {"machine unknown to the account", [] {}, "studio", "Unknown account machine studio", seconds(15)},
      {"machine still awaiting its details", [&] { machines_.add({awaited}); }, "studio",
       "Waiting for a trusted device to share connection details", seconds(0)},
      // The device's own key lives under that name in the same store.
      {"a host named as a device key", [] {}, "vessalink-device", "Host id is reserved: vessalink-device",
       seconds(0)},
  };
  auto registry = manager();
  for (const auto& c : cases) {
    c.arrange();
    runUntilIdle();
    const auto changesBefore = registry->changes().value();
    const auto started = now();
    EXPECT_EQ(creationError(c.hostId), c.message) << c.name;
    const auto took = now() - started;
    EXPECT_GE(took, c.takes) << c.name;
    EXPECT_LT(took, c.takes + seconds(1)) << c.name;
    EXPECT_EQ(registry->peek(c.hostId), nullptr) << c.name;
    EXPECT_EQ(registry->changes().value(), changesBefore) << c.name;
  }
  EXPECT_TRUE(ssh_->calls.empty());

  // Each failure was forgotten: the next get starts a new creation.
  saveHost(manualHost("ghost", "192.168.1.12"), "ghost-secret");
  EXPECT_EQ(creationError("ghost"), "created");
}

TEST_F(ConnectionManagerTest, a_host_listed_a_few_seconds_late_is_connected_as_it_appears) {
  auto registry = manager();
  const auto started = now();
  auto pending = registry->get("late");
  advance(seconds(5));
  EXPECT_FALSE(pending.isCompleted());
  saveHost(manualHost("late", "192.168.1.13"), "late-secret");
  ASSERT_TRUE(runUntil([&] { return pending.isCompleted(); }, seconds(5)));
  EXPECT_FALSE(pending.hasError()) << describeError(pending.error());
  EXPECT_LT(now() - started, seconds(15));
  EXPECT_EQ(registry->peek("late"), pending.value());
}

TEST_F(ConnectionManagerTest, dispose_all_ends_every_connection_and_the_next_get_starts_afresh) {
  saveHost(manualHost("nas", "192.168.1.10"), "nas-secret");
  auto registry = manager();
  auto local = connection("local");
  auto nas = connection("nas");
  ASSERT_TRUE(reaches(nas, ConnPhase::connected));
  const auto changesBefore = registry->changes().value();

  registry->disposeAll();
  EXPECT_TRUE(local->isDisposed());
  EXPECT_TRUE(nas->isDisposed());
  EXPECT_TRUE(ssh_->links.front()->done().isCompleted()) << "the link was closed";
  EXPECT_EQ(registry->peek("local"), nullptr);
  EXPECT_EQ(registry->peek("nas"), nullptr);
  EXPECT_EQ(registry->changes().value(), changesBefore + 1);

  auto again = connection("nas");
  EXPECT_NE(again, nas);
  EXPECT_EQ(registry->changes().value(), changesBefore + 2);

  container_.reset();
  EXPECT_TRUE(again->isDisposed()) << "disposing the container disposes the registry's connections";
}

TEST_F(ConnectionManagerTest, integrations_start_on_every_connect_of_every_kind_and_their_failures_are_ignored) {
  saveHost(manualHost("nas", "192.168.1.10"), "nas-secret");
  auto local = connection("local");
  auto nas = connection("nas");
  ASSERT_TRUE(reaches(local, ConnPhase::connected));
  ASSERT_TRUE(reaches(nas, ConnPhase::connected));
  runUntilIdle();
  ASSERT_FALSE(integrationHandles("local").empty());
  ASSERT_FALSE(integrationHandles("nas").empty());
  EXPECT_EQ(integrationHandles("nas").back(), ssh_->links.at(0));

  ssh_->links.at(0)->drop();
  ASSERT_TRUE(runUntil([&] { return ssh_->links.size() == 2; }, seconds(5)));
  ASSERT_TRUE(reaches(nas, ConnPhase::connected));
  runUntilIdle();
  EXPECT_EQ(integrationHandles("nas").back(), ssh_->links.at(1)) << "the reconnected link gets them again";
  for (const auto& handle : integrationHandles("nas")) EXPECT_NE(handle, nullptr);
  EXPECT_EQ(nas->currentState().phase, ConnPhase::connected);
}

TEST_F(ConnectionManagerTest, a_connection_reports_its_outage_to_the_client_events_queue) {
  saveHost(manualHost("nas", "192.168.1.10"), "nas-secret");
  auto nas = connection("nas");
  ASSERT_TRUE(reaches(nas, ConnPhase::connected));
  ssh_->answer = test::TestConnector::Answer::refuse;
  ssh_->links.at(0)->drop();
  ASSERT_TRUE(runUntil([&] { return nas->currentState().attempt >= 1; }, seconds(30)));
  std::vector<std::string> queued;
  // The event reaches the queue through the database's worker.
  for (int look = 0; look < 100 && queued.empty(); ++look) {
    for (const auto& row : run(database()->clientEventBatch())) queued.push_back(row.name);
  }
  EXPECT_EQ(queued, std::vector<std::string>{"host_connect_failed"});
}

TEST_F(ConnectionManagerTest, relay_activation_retries_a_live_connection_once_and_starts_empty_for_a_new_user) {
  users_.add(AuthUser{"user-1"});
  auto keep = container_->listen(relayUsageActivationProvider, [](const auto&, const auto&) {});
  auto nas = waitingConnection("nas");
  auto activation = container_->read(relayUsageActivationProvider.notifier());
  const auto before = ssh_->sourcesFor("nas").size();

  activation->activate("nas");
  runUntilIdle();
  ASSERT_EQ(ssh_->sourcesFor("nas").size(), before + 1);
  EXPECT_EQ(ssh_->sourcesFor("nas").back(), "user");
  ASSERT_TRUE(runUntil([&] { return test::isWaiting(*nas); }, seconds(5)));
  activation->activate("nas");
  runUntilIdle();
  EXPECT_EQ(ssh_->sourcesFor("nas").size(), before + 1) << "a host already activated is not retried again";

  activation->activate("studio");
  EXPECT_EQ(manager()->peek("studio"), nullptr) << "activation alone creates no connection";
  EXPECT_EQ(*container_->read(relayUsageActivationProvider), (std::set<std::string>{"nas", "studio"}));

  users_.add(AuthUser{"user-2"});
  EXPECT_TRUE(runUntil([&] { return container_->read(relayUsageActivationProvider)->empty(); }, seconds(5)));
}

TEST_F(ConnectionManagerTest, relay_health_belongs_to_one_signed_in_user_and_goes_with_them) {
  auto keep = container_->listen(accountRelayHealthProvider, [](const auto&, const auto&) {});
  EXPECT_EQ(container_->read(accountRelayHealthProvider)->userId(), "") << "signed out";
  users_.add(AuthUser{"user-1"});
  ASSERT_TRUE(runUntil([&] { return container_->read(accountRelayHealthProvider)->userId() == "user-1"; }));
  const auto first = container_->read(accountRelayHealthProvider);
  const MonoTime at = clock().monotonicNow();
  for (int i = 0; i < 300; ++i) first->record("hop-" + std::to_string(i % 3), "target", i % 2 == 0, at);
  EXPECT_EQ(first->size(), AccountRelayHealth::kCapacity);
  EXPECT_EQ(first->attemptsOf("hop-0"), 85u) << "the oldest outcomes went first";

  users_.add(AuthUser{"user-2"});
  ASSERT_TRUE(runUntil([&] { return container_->read(accountRelayHealthProvider)->userId() == "user-2"; }));
  EXPECT_EQ(container_->read(accountRelayHealthProvider)->size(), 0u);
  EXPECT_EQ(first->size(), 0u) << "the old user's outcomes are gone";
  first->record("hop-0", "target", true, at);
  EXPECT_EQ(first->size(), 0u) << "a disposed health keeps nothing";
}

TEST_F(ConnectionManagerTest, relay_hops_name_the_relaying_device_while_the_connection_runs_on_the_account_relay) {
  users_.add(AuthUser{"user-1"});
  AccountHost relay;
  relay.id = "relay-id";
  relay.name = "beta";
  AccountHost target;
  target.id = "gamma-id";
  target.name = "gamma";
  machines_.add({relay, target});
  auto keep = container_->listen(accountRelayHopsProvider, [](const auto&, const auto&) {});
  auto keepName = container_->listen(accountRelayHopNameProvider("gamma-id"), [](const auto&, const auto&) {});
  auto gamma = waitingConnection("gamma-id");
  auto hops = container_->read(accountRelayHopsProvider.notifier());
  auto nameOf = [&] { return *container_->read(accountRelayHopNameProvider("gamma-id")); };
  auto keepLabels = container_->listen(accountRelayHopLabelsProvider, [](const auto&, const auto&) {});
  auto labels = [&] {
    runUntilIdle();
    return *container_->read(accountRelayHopLabelsProvider);
  };

  hops->record("gamma-id", std::string("relay-id"));
  ASSERT_TRUE(runUntil([&] { return nameOf() == std::optional<std::string>("beta"); }, seconds(5)));
  EXPECT_TRUE(labels().empty()) << "a hop counts once its connection runs on it";
  gamma->channel().setValue(ConnectionChannel::userRelay);
  EXPECT_EQ(labels(), (std::vector<RelayHopLabels>{{"beta", "gamma"}}));
  // An upgrade moves the connection off the hop.
  gamma->channel().setValue(ConnectionChannel::lan);
  EXPECT_TRUE(labels().empty());

  // A device the account does not list is named by the start of its id in
  // the labels, and not at all on its card.
  hops->record("gamma-id", std::string("0123456789abcdef"));
  gamma->channel().setValue(ConnectionChannel::userRelay);
  ASSERT_TRUE(runUntil([&] { return !nameOf().has_value(); }, seconds(5)));
  EXPECT_EQ(labels(), (std::vector<RelayHopLabels>{{"01234567", "gamma"}}));

  hops->record("gamma-id", std::nullopt);
  EXPECT_TRUE(container_->read(accountRelayHopsProvider)->empty());
  hops->record("gamma-id", std::string("relay-id"));
  users_.add(AuthUser{"user-2"});
  EXPECT_TRUE(runUntil([&] { return container_->read(accountRelayHopsProvider)->empty(); }, seconds(5)))
      << "another user starts without hops";
}

// The registry with a stand-in connector for the account's machines too.
class ConnectionLogTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {accountMachineConnectorProvider.overrideWith(
        [this](Ref, const std::string&) { return std::shared_ptr<SshConnector>(machine_); })};
  }
  // The stages each host key wrote to the app-wide log, in order.
  std::map<std::string, std::vector<std::string>> stagesByHost() {
    std::map<std::string, std::vector<std::string>> stages;
    for (const auto& event : container_->read(connectionDiagnosticsLogProvider)->snapshot()) {
      stages[event.hostKey].emplace_back(connectionDiagnosticStageWireName(event.stage));
    }
    return stages;
  }

  std::shared_ptr<test::TestConnector> machine_ = std::make_shared<test::TestConnector>();
};

TEST_F(ConnectionLogTest, every_kind_but_this_computer_writes_its_stages_to_the_app_wide_log) {
  saveHost(manualHost("9d1f8c2e-nas", "192.168.1.10"), "nas-secret");
  users_.add(AuthUser{"user-1"});
  machines_.add({AccountHost{.name = "Studio", .sshUsername = "ana", .sshPort = 22, .id = "41b7aa03-studio",
                             .canHost = true, .presenceOnline = true}});
  for (const std::string hostId : {"local", "9d1f8c2e-nas", "41b7aa03-studio"}) {
    ASSERT_TRUE(reaches(connection(hostId), ConnPhase::connected)) << hostId;
  }
  using Stages = std::vector<std::string>;
  EXPECT_EQ(stagesByHost(), (std::map<std::string, Stages>{{"9d1f8c2e", {"start", "ready"}},
                                                           {"41b7aa03", {"start", "ready"}}}))
      << "named by the first 8 characters of the host's id; nothing of this computer";

  ssh_->links.back()->drop();
  ASSERT_TRUE(runUntil([&] { return stagesByHost()["9d1f8c2e"].size() >= 5; }, minutes(1)));
  EXPECT_EQ(stagesByHost()["9d1f8c2e"], (Stages{"start", "ready", "died", "start", "ready"}))
      << "a saved host's lost link and its reconnect";
}

}  // namespace
}  // namespace vessa
