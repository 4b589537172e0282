#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "domain/diagnostics/connection_telemetry.h"
#include "services/connection/account_machine_connector.h"
#include "state/connection/account_machine_test_connector.h"
#include "state/connection/account_machine_wiring.h"
#include "state/connection/connection_fixture.h"
#include "state/connection/connection_nudges.h"
#include "state/device_keys/device_key_providers.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

constexpr char kMachine[] = "studio";

// A consent that allows every attempt: it keeps what each start told it and
// hands back a real collector whose reports it keeps.
class RecordingConsent final : public ConnectionTelemetryConsent {
 public:
  void networkChanged() override {}
  std::shared_ptr<ConnectionTelemetryCollector> startAttempt(TelemetryAttemptStart start) override {
    starts.push_back(start);
    ConnectionTelemetryAttempt attempt{.attemptId = start.attemptId,
                                       .previousAttemptId = start.previousAttemptId,
                                       .trigger = start.trigger,
                                       .hostInstallationId = start.hostInstallationId,
                                       .hostAppBuild = start.hostAppBuild,
                                       .hostHealthSnapshot = nullptr,
                                       .networkType = "unknown"};
    return std::make_shared<ConnectionTelemetryCollector>(
        EventLoop::current().clock(), std::move(attempt), [] { return true; }, [] { return Json::object(); },
        [this](Json report) { reports.push_back(std::move(report)); });
  }

  std::vector<TelemetryAttemptStart> starts;
  std::vector<Json> reports;
};

const Provider<AccountMachineConnectorInputs> wiredStudioProvider("wiredTelemetryStudio", [](Ref ref) {
  auto creation = std::make_shared<AccountMachineCreation>();
  creation->hostId = kMachine;
  creation->database = ref.read(databaseProvider);
  return std::make_shared<AccountMachineConnectorInputs>(
      accountMachineConnectorInputs(ref, creation, std::make_shared<ChannelNotifier>(std::nullopt)));
});

// The registry's wiring of one paired machine, with or without a consent.
class AccountMachineTelemetryTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {connectionTelemetryConsentProvider.overrideWithValue(
        std::shared_ptr<ConnectionTelemetryConsent>(consent_))};
  }

  // The wired inputs, dialling nothing off loopback and asking the machine
  // nothing about its own addresses.
  AccountMachineConnectorInputs wire() {
    keep_ = container_->listen(wiredStudioProvider, [](const auto&, const auto&) {});
    machinesKept_ = container_->listen(accountHostsProvider, [](const auto&, const auto&) {});
    keysKept_ = container_->listen(deviceKeyProvider, [](const auto&, const auto&) {});
    auto inputs = *container_->read(wiredStudioProvider);
    inputs.probe = [dial = std::move(inputs.probe)](std::string address, int port, Duration limit) {
      if (address != "127.0.0.1") return test::unreachableOffLoopback(std::move(address));
      return dial(std::move(address), port, limit);
    };
    inputs.discoverHostAddresses = nullptr;
    inputs.recordDirectAddress = nullptr;
    return inputs;
  }

  std::shared_ptr<RecordingConsent> consent_ = std::make_shared<RecordingConsent>();
  ProviderSubscription keep_;
  ProviderSubscription machinesKept_;
  ProviderSubscription keysKept_;
};

class AccountMachineWithoutConsentTest : public AccountMachineTelemetryTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {connectionTelemetryConsentProvider.overrideWithValue(std::shared_ptr<ConnectionTelemetryConsent>())};
  }
};

TEST_F(AccountMachineWithoutConsentTest, no_consent_starts_no_collector) {
  auto inputs = wire();
  machines_.add({AccountHost{.name = "Studio", .appBuild = 263, .id = kMachine, .canHost = true}});
  runUntilIdle();
  ASSERT_TRUE(inputs.telemetry);
  EXPECT_EQ(inputs.telemetry("attempt-1", std::nullopt, "manual"), nullptr);
}

TEST_F(AccountMachineTelemetryTest, each_attempt_reports_its_machine_start_facts_and_winner_without_addresses) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::SshdFixture sshd;
  const auto key = await(container_->read(deviceKeyProvider.future()));
  test::authorizeOnFixture(sshd, key.publicKey);

  Json profile{{"ip", "198.51.100.4"}, {"country", "DE"},          {"asn", 64501},
               {"asOrganization", "Home ISP"}, {"colo", "FRA"},
               {"observedAt", (clock().now() - std::chrono::minutes(1)).toUtc().toIso8601()},
               {"timezone", "CET +01:00"},    {"lan_prefix_class", "private_v4"}};
  const Json health{{"schema_version", 1}, {"sshd", Json{{"state", "running"}}}};
  auto machine = AccountHost{.name = "Studio", .sshUsername = sshd.user(), .appBuild = 263, .lanIps = {"127.0.0.1"},
                             .sshPort = sshd.port(), .id = kMachine, .canHost = true,
                             .setupState = Json{{"connection_telemetry", profile}, {"connection_health", health}},
                             .presenceOnline = true};
  AccountMachineConnector connector(wire());
  machines_.add({machine});
  runUntilIdle();
  auto attempt = [&] {
    HostConfig host;
    host.id = kMachine;
    host.name = "Studio";
    host.auth = HostAuth::key;
    auto future = connector.connect(host, key.privatePem).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, std::chrono::seconds(40)));
    if (!future.hasError()) future.value()->close();
    return !future.hasError();
  };
  ASSERT_TRUE(attempt());
  ASSERT_TRUE(attempt());
  // Moved where nothing answers: the attempt fails.
  machine.lanIps = {"127.0.0.2"};
  machines_.add({machine});
  runUntilIdle();
  ASSERT_FALSE(attempt());

  ASSERT_EQ(consent_->starts.size(), 3u);
  const auto& first = consent_->starts[0];
  EXPECT_EQ(first.trigger, "manual");
  EXPECT_EQ(first.previousAttemptId, std::nullopt);
  EXPECT_EQ(first.hostInstallationId, kMachine);
  EXPECT_EQ(first.hostAppBuild, 263);
  EXPECT_EQ(first.privateKeyPem, key.privatePem);
  EXPECT_EQ(first.hostHealth, health);
  EXPECT_EQ(first.hostTelemetryFields,
            (Json{{"host_ip", "198.51.100.4"}, {"host_country", "DE"}, {"host_asn", 64501},
                  {"host_as_org", "Home ISP"}, {"host_colo", "FRA"}, {"host_timezone", "CET +01:00"},
                  {"host_lan_prefix_class", "private_v4"}}));
  for (std::size_t index = 1; index < consent_->starts.size(); ++index) {
    EXPECT_EQ(consent_->starts[index].trigger, "reconnect") << index;
    EXPECT_EQ(consent_->starts[index].previousAttemptId, consent_->starts[index - 1].attemptId) << index;
  }

  ASSERT_EQ(consent_->reports.size(), 3u);
  struct Expected {
    std::string outcome;
    Json winner;
    std::string lastStage;
  };
  const Expected expected[] = {{"winner", "p0", "final_winner"}, {"winner", "p0", "final_winner"},
                               {"failed", nullptr, "fail"}};
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const auto& report = consent_->reports[index];
    EXPECT_EQ(report["attempt_id"], consent_->starts[index].attemptId);
    EXPECT_EQ(report["host_app_build"], 263);
    EXPECT_EQ(report["outcome"], expected[index].outcome);
    EXPECT_EQ(report["winner"], expected[index].winner);
    EXPECT_EQ(report["route_class"], expected[index].winner);
    const auto& rows = report["events"];
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.front()["stage"], "candidates");
    EXPECT_EQ(rows.front()["route_class"], "p0");
    EXPECT_EQ(rows.front()["transport"], "ssh");
    EXPECT_EQ(rows.back()["stage"], expected[index].lastStage);
    const auto text = toJsonText(report);
    for (const char* address : {"127.0.0.", "presence_lan"}) {
      EXPECT_EQ(text.find(address), std::string::npos) << address << " in " << text;
    }
  }
}

}  // namespace
}  // namespace vessa
