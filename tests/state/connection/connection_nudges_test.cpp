#include "state/connection/connection_nudges.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/connection/connection_fixture.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {
namespace {

using Answer = test::TestConnector::Answer;
using test::isWaiting;

class TestNetwork final : public NetworkMonitor {
 public:
  bool networkAvailable() const override { return available; }
  void change(bool now) {
    available = now;
    notifyListeners();
  }
  bool available = true;
};

class CountingConsent final : public ConnectionTelemetryConsent {
 public:
  void networkChanged() override { ++networkChanges; }
  int networkChanges = 0;
};

AccountHost readyMachine(std::string id) {
  return AccountHost{.name = "Studio",
                     .sshUsername = "ana",
                     .lanIps = {"192.168.1.30"},
                     .sshPort = 2222,
                     .id = std::move(id),
                     .canHost = true,
                     .presenceOnline = true};
}

class ConnectionNudgesTest : public test::ConnectionFixture {
 protected:
  // Lets an auto-connect pass, with its database reads, run to its end.
  void settle() {
    runUntilIdle();
    runUntil([&] { return loop().externalWork() == 0; });
    runUntilIdle();
  }

  std::vector<ProviderOverride> extraOverrides() override {
    return {
        networkMonitorProvider.overrideWithValue(network_),
        connectionTelemetryConsentProvider.overrideWithValue(consent_),
        accountMachineConnectorProvider.overrideWith(
            [this](Ref, const std::string&) { return std::shared_ptr<SshConnector>(machines_connector_); }),
    };
  }

  std::shared_ptr<TestNetwork> network_ = std::make_shared<TestNetwork>();
  std::shared_ptr<CountingConsent> consent_ = std::make_shared<CountingConsent>();
  std::shared_ptr<test::TestConnector> machines_connector_ = std::make_shared<test::TestConnector>();
};

TEST_F(ConnectionNudgesTest, a_nudge_retries_waiting_connections_probes_connected_ones_and_leaves_attempts_alone) {
  saveHost(manualHost("up", "192.168.1.10"), "secret");
  saveHost(manualHost("dialing", "192.168.1.11"), "secret");
  saveHost(manualHost("given-up", "192.168.1.12"), "secret");
  ssh_->answers["dialing"] = Answer::hang;
  ssh_->answers["given-up"] = Answer::refuse;
  auto up = connection("up");
  auto dialing = connection("dialing");
  auto givenUp = connection("given-up");
  ASSERT_TRUE(reaches(givenUp, ConnPhase::gaveUp, hours(1)));
  auto waiting = waitingConnection("waiting");
  ASSERT_EQ(up->currentState().phase, ConnPhase::connected);
  ASSERT_EQ(dialing->currentState().phase, ConnPhase::connecting);
  auto& upLink = *ssh_->links.at(0);

  struct Case {
    std::string name;
    std::function<void()> nudge;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"outside any nudge context", [&] { manager()->nudgeAll(); }, "foreground"},
      {"from the network",
       [&] { ConnectionManagerNudges::nudgeFromSource(*manager(), "network", std::string("network:7")); }, "network"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(runUntil([&] { return isWaiting(*waiting) && isWaiting(*givenUp); }, seconds(5))) << c.name;
    const auto waitingBefore = ssh_->sourcesFor("waiting").size();
    const auto givenUpBefore = ssh_->sourcesFor("given-up").size();
    const auto dialingBefore = ssh_->sourcesFor("dialing").size();
    const auto probesBefore = upLink.commands.size();
    c.nudge();
    runUntilIdle();
    auto waitingSources = ssh_->sourcesFor("waiting");
    auto givenUpSources = ssh_->sourcesFor("given-up");
    ASSERT_EQ(waitingSources.size(), waitingBefore + 1) << c.name;
    EXPECT_EQ(waitingSources.back(), c.source) << c.name;
    ASSERT_EQ(givenUpSources.size(), givenUpBefore + 1) << c.name;
    EXPECT_EQ(givenUpSources.back(), c.source) << c.name;
    EXPECT_EQ(ssh_->sourcesFor("dialing").size(), dialingBefore) << c.name << ": an attempt in flight is left alone";
    ASSERT_EQ(upLink.commands.size(), probesBefore + 1) << c.name << ": the connected link is probed";
    EXPECT_EQ(upLink.commands.back(), "true");
    EXPECT_EQ(up->currentState().phase, ConnPhase::connected) << c.name << ": a live link is not retried";
  }
}

TEST_F(ConnectionNudgesTest, returning_to_the_foreground_and_network_changes_nudge_with_their_sources) {
  auto nudges = container_->listen(connectionNudgesProvider, [](const auto&, const auto&) {}, true);
  auto waiting = waitingConnection("nas");
  auto lifecycle = container_->read(appLifecycleProvider);
  auto attempts = [&] { return ssh_->sourcesFor("nas"); };
  auto before = attempts().size();

  lifecycle->set(AppLifecycleState::hidden);
  runUntilIdle();
  EXPECT_EQ(attempts().size(), before) << "going to the background nudges nothing";

  lifecycle->set(AppLifecycleState::resumed);
  runUntilIdle();
  ASSERT_EQ(attempts().size(), before + 1);
  EXPECT_EQ(attempts().back(), "foreground");

  // Each change is its own event, so a second one retries again.
  for (bool available : {false, true}) {
    const auto count = attempts().size();
    network_->change(available);
    runUntilIdle();
    ASSERT_EQ(attempts().size(), count + 1);
    EXPECT_EQ(attempts().back(), "network");
  }
  EXPECT_EQ(consent_->networkChanges, 2);
}

TEST_F(ConnectionNudgesTest, auto_connect_connects_each_ready_online_machine_but_no_other) {
  auto self = await(container_->read(installationIdProvider.future()));
  auto offline = readyMachine("attic");
  offline.presenceOnline = false;
  auto awaiting = readyMachine("laptop");
  awaiting.sshPort = 0;
  awaiting.waitingForConnectionDetails = true;
  auto phone = readyMachine("phone");
  phone.canHost = false;
  saveHost(manualHost("nas", "192.168.1.10"), "secret");
  machines_.add({readyMachine(self), offline, awaiting, phone, readyMachine("studio")});
  auto keep = container_->listen(autoConnectProvider, [](const auto&, const auto&) {}, true);

  ASSERT_TRUE(runUntil([&] { return manager()->peek("studio") != nullptr; }, seconds(30)));
  auto studio = manager()->peek("studio");
  ASSERT_TRUE(reaches(studio, ConnPhase::connected));
  for (const auto* skipped : {"attic", "laptop", "phone", "nas", "local"}) {
    EXPECT_EQ(manager()->peek(skipped), nullptr) << skipped;
  }
  EXPECT_EQ(manager()->peek(self), nullptr) << "this installation";

  ASSERT_EQ(machines_connector_->calls.size(), 1u);
  const auto& call = machines_connector_->calls.front();
  const HostConfig expected{.id = "studio",
                            .name = "Studio",
                            .address = "",
                            .port = 2222,
                            .username = "ana",
                            .auth = HostAuth::key,
                            .transport = HostTransport::direct,
                            .relayHostname = std::nullopt};
  EXPECT_EQ(call.host, expected);
  auto deviceKey = await(container_->read(deviceKeyProvider.future()));
  EXPECT_EQ(call.credential, deviceKey.privatePem) << "the device's own key logs in";
  EXPECT_EQ(studio->channel().value(), std::optional(ConnectionChannel::lan));
}

TEST_F(ConnectionNudgesTest, a_machine_back_online_makes_its_waiting_connection_retry_and_an_unchanged_one_does_not) {
  machines_connector_->answer = Answer::refuse;
  auto keep = container_->listen(autoConnectProvider, [](const auto&, const auto&) {}, true);
  auto online = readyMachine("studio");
  machines_.add({online});
  ASSERT_TRUE(runUntil([&] { return manager()->peek("studio") != nullptr; }, seconds(30)));
  auto studio = manager()->peek("studio");
  ASSERT_TRUE(runUntil([&] { return isWaiting(*studio); }, seconds(5)));
  auto sources = [&] { return machines_connector_->sourcesFor("studio"); };
  const auto first = sources().size();

  struct Step {
    std::string name;
    AccountHost machine;
    std::optional<std::string> retrySource;
  };
  auto offline = online;
  offline.presenceOnline = false;
  auto renamed = online;
  renamed.name = "Studio 2";
  const std::vector<Step> steps = {
      {"gone offline: left as it is", offline, std::nullopt},
      {"back online: retried", online, "host_online"},
      {"renamed, readiness unchanged: not retried", renamed, std::nullopt},
  };
  auto expected = first;
  for (const auto& step : steps) {
    machines_.add({step.machine});
    settle();
    if (step.retrySource) ++expected;
    ASSERT_EQ(sources().size(), expected) << step.name;
    if (step.retrySource) {
      EXPECT_EQ(sources().back(), *step.retrySource) << step.name;
    }
    EXPECT_EQ(manager()->peek("studio"), studio) << step.name;
  }

  // An unchanged readiness still makes sure the machine has a connection.
  manager()->disposeAll();
  machines_.add({online});
  ASSERT_TRUE(runUntil([&] { return manager()->peek("studio") != nullptr; }, seconds(30)));
  EXPECT_NE(manager()->peek("studio"), studio);
}

TEST_F(ConnectionNudgesTest, the_phase_follows_the_live_connection_and_never_creates_one) {
  saveHost(manualHost("nas", "192.168.1.10"), "secret");
  std::vector<std::optional<ConnPhase>> seen;
  auto watch = container_->listen(
      hostConnPhaseProvider("nas"),
      [&](const auto&, const std::shared_ptr<const std::optional<ConnPhase>>& phase) { seen.push_back(*phase); },
      true);
  runUntilIdle();
  EXPECT_EQ(manager()->peek("nas"), nullptr);
  ASSERT_EQ(seen, std::vector<std::optional<ConnPhase>>{std::nullopt});

  auto nas = connection("nas");
  ASSERT_TRUE(reaches(nas, ConnPhase::connected));
  runUntilIdle();
  EXPECT_EQ(seen.back(), std::optional(ConnPhase::connected));

  ssh_->answer = Answer::refuse;
  ssh_->links.at(0)->drop();
  ASSERT_TRUE(reaches(nas, ConnPhase::reconnecting));
  runUntilIdle();
  EXPECT_EQ(seen.back(), std::optional(ConnPhase::reconnecting));

  manager()->disposeAll();
  runUntilIdle();
  EXPECT_EQ(seen.back(), std::nullopt);

  watch.close();
  container_->flush();
  EXPECT_FALSE(container_->exists(hostConnPhaseProvider("nas"))) << "disposed once no view watches it";
  EXPECT_FALSE(manager()->changes().hasListeners()) << "and its listeners went with it";
}

}  // namespace
}  // namespace vessa
