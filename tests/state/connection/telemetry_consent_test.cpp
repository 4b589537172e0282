#include "state/connection/telemetry_consent.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/base/build_info.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/devices/device_keys.h"
#include "services/connection/host_connection.h"
#include "services/diagnostics/telemetry_egress_lookup.h"
#include "state/connection/telemetry_upload.h"
#include "state/diagnostics/keyring_diagnostics.h"
#include "support/backend_process.h"
#include "support/backend_store_rows.h"
#include "support/loop_test.h"
#include "support/loopback_soup_server.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallation = "installation-laptop";
constexpr const char* kMachine = "installation-studio";

// The egress lookup's endpoint on loopback: answers every "/whoami" as the
// hosted service would and counts them.
struct EgressEndpoint {
  EgressEndpoint() { server = test::listenOnLoopback(&EgressEndpoint::handle, this, "egress endpoint"); }
  ~EgressEndpoint() { test::closeLoopbackServer(server.soup); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port); }

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<EgressEndpoint*>(data);
    if (std::string(path) != "/whoami") {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    ++self->lookups;
    Json answer = {{"ip", "203.0.113.7"},          {"country", self->country}, {"asn", 64500},
                   {"asOrganization", "Example Net"}, {"colo", "FRA"},
                   {"observedAt", Instant::fromMicrosecondsSinceEpoch(g_get_real_time(), true).toIso8601()}};
    const std::string body = toJsonText(answer);
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  test::LoopbackSoupServer server;
  int lookups = 0;
  std::string country = "DE";
};

class TelemetryConsentTest : public test::LoopTest {
 protected:
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    // The backend's tokens run on the real clock.
    matchRealWallClock();
    client_ = test::backendClientOf(driver_, *backend_, email());
    userId_ = client_->currentSession()->userId;
    // The backend takes choices only from devices of the account.
    run(client_->rpc("report_device", Json{{"device_installation_id", kInstallation},
                                           {"device_name", "laptop"},
                                           {"device_can_host", false}}));
    database_ = std::make_shared<AppDatabase>(directory_ / AppDatabase::fileName);
    await(database_->ready());
    runtime_ = std::shared_ptr<SupabaseRuntime>(SupabaseRuntime::startedWith(client_));
  }
  void TearDown() override {
    if (consent_) consent_->dispose();
    consent_.reset();
    runUntilIdle();
    run(database_->close());
  }

  virtual std::string email() const {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 40) +
           "@consent.example.com";
  }

  StoredTelemetryConsent& consent() {
    if (consent_) return *consent_;
    TelemetryConsentOperations operations;
    operations.signedIn = [this] { return signedIn; };
    operations.betaTester = [this] { return betaTester; };
    operations.hostProfileChanged = [this] { ++hostProfileChanges; };
    operations.lanAddresses = [this]() -> Task<std::vector<std::string>> { co_return lanAddresses; };
    operations.connectedTelemetryHost = [this] { return connectedMachine; };
    operations.knownHosts = [] { return std::set<std::string>{kMachine}; };
    operations.selectUploadRoute = []() -> Task<std::optional<TelemetryUploadRoute>> { co_return std::nullopt; };
    operations.accessToken = [this]() -> std::optional<std::string> {
      const auto session = client_->currentSession();
      if (!session) return std::nullopt;
      return session->accessToken;
    };
    operations.timezoneWord = [this] { return timezone; };
    operations.localeTag = [] { return std::string("en-GB"); };
    consent_ = StoredTelemetryConsent::create(database_, runtime_, egress_.origin(), backend_->publishableKey(),
                                              userId_, kInstallation, std::move(operations));
    runUntilIdle();
    return *consent_;
  }

  std::optional<ConnectionTelemetryChoice> storedChoice() {
    return run(database_->telemetryChoiceOf(userId_, kInstallation));
  }
  // Chooses and waits until the backend acknowledged the choice.
  void chooseAcknowledged(const std::string& word) {
    run(consent().recordChoice(word));
    // The consent learns of the acknowledgement from the table, as in use.
    ASSERT_TRUE(runUntil([&] {
      const auto row = consent().currentChoice();
      return row && row->choice == word && row->localUploadedAt;
    }, seconds(30))) << "the backend never acknowledged " << word;
    runUntilIdle();
  }

  TelemetryAttemptStart attemptTo(std::string attemptId, std::optional<std::string> privateKey = std::nullopt) {
    TelemetryAttemptStart start;
    start.attemptId = std::move(attemptId);
    start.privateKeyPem = std::move(privateKey);
    start.hostAppBuild = 263;
    start.hostInstallationId = kMachine;
    start.trigger = "manual";
    start.hostTelemetryFields = Json{{"host_ip", "198.51.100.4"}, {"host_country", "NL"}};
    return start;
  }
  // A short failed attempt over two candidates: how most attempts look.
  static void recordFailedRace(ConnectionTelemetryCollector& collector) {
    ConnectionTelemetryEvent start;
    start.time = collector.startedAt();
    start.stage = "start";
    start.result = "snapshot";
    collector.record(start);
    ConnectionTelemetryEvent probe;
    probe.time = collector.startedAt() + milliseconds(40);
    probe.stage = "probe";
    probe.result = "failed";
    probe.candidates = {{"lan", "ssh"}, {"tailscale", "ssh"}};
    probe.errorKind = "timeout";
    collector.record(probe);
  }

  std::vector<ConnectionTelemetryReport> reports() { return run(database_->telemetryReportsOf(userId_)); }

  static test::BackendProcess* backend_;
  EgressEndpoint egress_;
  test::TempDir directory_;
  std::shared_ptr<SupabaseClient> client_;
  std::shared_ptr<SupabaseRuntime> runtime_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<StoredTelemetryConsent> consent_;
  std::string userId_;
  bool signedIn = true;
  bool betaTester = true;
  bool connectedMachine = false;
  std::vector<std::string> lanAddresses = {"192.168.1.5", "100.70.0.1"};
  std::string timezone = "Europe/Berlin +01:00";
  int hostProfileChanges = 0;
};

test::BackendProcess* TelemetryConsentTest::backend_ = nullptr;

TEST_F(TelemetryConsentTest, an_allow_counts_only_once_the_backend_acknowledged_it_and_for_ninety_days) {
  run(consent().recordChoice("allow"));
  EXPECT_FALSE(consent().allowed()) << "nothing is recorded before the backend has the choice";
  EXPECT_TRUE(consent().mayObserve());
  ASSERT_TRUE(runUntil([&] { return consent().allowed(); }, seconds(30)));
  const auto row = storedChoice();
  ASSERT_TRUE(row && row->receivedAt && row->localUploadedAt);
  EXPECT_EQ(test::backendColumn(*backend_, "SELECT choice FROM telemetry_choices WHERE user_id = '" + userId_ + "'"),
            std::vector<std::string>{"allow"});

  // The acknowledgement as it stands after that many days.
  const auto receivedDaysAgo = [&](int days) {
    const auto at = (clock().now() - std::chrono::duration_cast<std::chrono::microseconds>(hours(24 * days)));
    run(database_->store().customStatement("UPDATE connection_telemetry_choices SET received_at = ?",
                                           {at.secondsSinceEpoch()}, {"connection_telemetry_choices"}));
    ASSERT_TRUE(runUntil([&] {
      const auto row = consent().currentChoice();
      return row && row->receivedAt && row->receivedAt->secondsSinceEpoch() == at.secondsSinceEpoch();
    }, seconds(5)));
  };
  receivedDaysAgo(89);
  EXPECT_TRUE(consent().allowed()) << "89 days after the backend received it";
  receivedDaysAgo(91);
  EXPECT_FALSE(consent().allowed()) << "91 days after";
  EXPECT_TRUE(consent().mayObserve()) << "an expired allow still lets the profile be observed";
  EXPECT_EQ(consent().startAttempt(attemptTo("attempt-expired")), nullptr);
}

TEST_F(TelemetryConsentTest, only_a_signed_in_beta_tester_gets_a_collector_or_may_allow) {
  chooseAcknowledged("allow");
  ASSERT_NE(consent().startAttempt(attemptTo("attempt-beta")), nullptr);

  betaTester = false;
  EXPECT_FALSE(consent().allowed());
  EXPECT_EQ(consent().startAttempt(attemptTo("attempt-not-beta")), nullptr) << "even with an acknowledged allow";
  const auto before = storedChoice();
  run(consent().recordChoice("allow"));
  EXPECT_EQ(storedChoice(), before) << "a user who is not a beta tester cannot choose allow";
  run(consent().recordChoice("decline"));
  EXPECT_EQ(storedChoice()->choice, "decline") << "but may decline";

  betaTester = true;
  signedIn = false;
  run(consent().recordChoice("allow"));
  EXPECT_EQ(storedChoice()->choice, "decline") << "nothing is recorded for a user who signed out";
  EXPECT_THROW(run(consent().recordChoice("maybe")), ArgumentError);
}

TEST_F(TelemetryConsentTest, an_attempt_becomes_one_report_with_its_key_and_network_that_reaches_the_backend) {
  const DeviceKeyPair key = generateEd25519KeyPair();
  run(client_->rpc("report_device", Json{{"device_installation_id", kInstallation},
                                         {"device_name", "laptop"},
                                         {"device_public_key", key.publicKey}}));
  // The account's device list as the device sync stores it here.
  const Json listed = run(client_->rpc("list_account_devices", Json::object()));
  run(database_->reconcileDevices({}, std::vector<Json>(listed.begin(), listed.end()), false));
  chooseAcknowledged("allow");
  ASSERT_TRUE(runUntil([&] { return egress_.lookups > 0; }, seconds(10))) << "an allowed choice observes the network";

  ConnectionRetryContext retry;
  retry.source = "backoff";
  retry.delayMs = 900000;
  std::shared_ptr<ConnectionTelemetryCollector> collector;
  ConnectionRetryContext::runWith(retry, [&] { collector = consent().startAttempt(attemptTo("attempt-1", key.privatePem)); });
  ASSERT_NE(collector, nullptr);
  recordFailedRace(*collector);
  collector->finishOnce();

  ASSERT_TRUE(runUntil([&] {
    const auto rows = reports();
    return !rows.empty() && rows.front().localUploadedAt;
  }, seconds(30))) << "the report was not queued and uploaded";
  const auto row = reports().front();
  EXPECT_EQ(row.attemptId, "attempt-1");
  EXPECT_EQ(row.outcome, "failed");
  EXPECT_EQ(row.retrySource, "backoff");
  EXPECT_EQ(row.retryDelayMs, 600000) << "a delay is clamped to ten minutes";
  EXPECT_EQ(row.clientKeyFp8.value_or("").size(), 8u);
  EXPECT_EQ(row.registeredKeyMatch, "yes") << "the key the account lists for this device";
  EXPECT_EQ(row.clientIp, "203.0.113.7");
  EXPECT_EQ(row.clientCountry, "DE");
  EXPECT_EQ(row.clientTimezone, "Europe/Berlin +01:00");
  EXPECT_EQ(row.clientLanPrefixClass, "cgnat_v4");
  EXPECT_EQ(row.clientIpv6Gua, false);
  EXPECT_EQ(row.proxySuspected, false);
  EXPECT_EQ(row.hostCountry, "NL");
  EXPECT_EQ(test::backendColumn(*backend_, "SELECT attempt_id FROM telemetry_reports WHERE user_id = '" + userId_ + "'"),
            std::vector<std::string>{"attempt-1"});
}

TEST_F(TelemetryConsentTest, a_choice_made_during_an_attempt_leaves_it_without_a_report) {
  chooseAcknowledged("allow");
  auto collector = consent().startAttempt(attemptTo("attempt-during"));
  ASSERT_NE(collector, nullptr);
  recordFailedRace(*collector);
  chooseAcknowledged("allow");
  EXPECT_TRUE(collector->finished()) << "the new consent period discarded the attempt";
  collector->finishOnce();
  runUntilIdle();
  EXPECT_TRUE(reports().empty());
}

TEST_F(TelemetryConsentTest, declining_withdraws_the_unsent_reports_and_keeps_the_sent) {
  chooseAcknowledged("allow");
  auto first = consent().startAttempt(attemptTo("attempt-sent"));
  recordFailedRace(*first);
  first->finishOnce();
  ASSERT_TRUE(runUntil([&] {
    const auto rows = reports();
    return rows.size() == 1 && rows.front().localUploadedAt;
  }, seconds(30)));

  // A report queued while the backend is away stays unsent. It won, so it
  // is not folded into the failure before it.
  backend_->stop();
  struct Restart {
    ~Restart() { backend_->restart(); }
  } restartAfter;
  auto second = consent().startAttempt(attemptTo("attempt-unsent"));
  recordFailedRace(*second);
  second->finishOnce(ConnectionTelemetryCandidate{"lan", "ssh"});
  ASSERT_TRUE(runUntil([&] { return reports().size() == 2; }, seconds(30)));
  run(consent().recordChoice("decline"));
  const auto left = reports();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().attemptId, "attempt-sent");
  EXPECT_FALSE(consent().allowed());
  EXPECT_EQ(consent().startAttempt(attemptTo("attempt-declined")), nullptr);
}

TEST_F(TelemetryConsentTest, the_prompt_is_claimed_once_and_a_state_that_is_no_object_counts_as_claimed) {
  const std::string key = consent().promptKey();
  EXPECT_EQ(key, userId_ + "/" + kInstallation + "/" + std::to_string(appBuildNumber) + "/linux");
  EXPECT_TRUE(run(consent().claimPrompt()));
  EXPECT_FALSE(run(consent().claimPrompt())) << "a second claim of the same key";

  run(database_->store().customStatement("UPDATE device_preferences SET connection_telemetry_prompt_state_json = ?",
                                         {"[\"" + key + "\"]"}, {"device_preferences"}));
  consent_->dispose();
  consent_.reset();
  userId_ += "-other-device";
  EXPECT_FALSE(run(consent().claimPrompt())) << "a list says nothing is free";
}

TEST_F(TelemetryConsentTest, the_network_profile_is_looked_up_once_per_network_and_not_beside_a_connected_machine) {
  chooseAcknowledged("allow");
  ASSERT_TRUE(runUntil([&] { return egress_.lookups > 0; }, seconds(10)));
  const int afterAllow = egress_.lookups;
  auto one = consent().refreshNetworkProfile().start();
  auto two = consent().refreshNetworkProfile().start();
  await(one);
  await(two);
  EXPECT_EQ(egress_.lookups, afterAllow) << "a cached egress serves both";
  EXPECT_EQ(consent().hostProfile().value("ip", ""), "203.0.113.7");
  EXPECT_EQ(consent().hostProfile().value("lan_prefix_class", ""), "cgnat_v4");

  const int changesBefore = hostProfileChanges;
  connectedMachine = true;
  consent().networkChanged();
  runUntilIdle();
  EXPECT_GT(hostProfileChanges, changesBefore);
  EXPECT_EQ(consent().hostProfile(), Json::object()) << "what the old network said is gone";
  await(consent().refreshNetworkProfile().start());
  EXPECT_EQ(egress_.lookups, afterAllow) << "a connected machine would see the lookup as this client's";

  connectedMachine = false;
  egress_.country = "US";
  timezone = "Asia/Tokyo +09:00";
  consent().observePresenceAddresses({"10.0.0.2"});
  ASSERT_TRUE(runUntil([&] { return consent().hostProfile().contains("ip"); }, seconds(10)));
  EXPECT_EQ(egress_.lookups, afterAllow + 1) << "without a machine the network is looked up again";
  consent().observePresenceAddresses({"10.0.0.2"});
  runUntilIdle();
  EXPECT_EQ(egress_.lookups, afterAllow + 1) << "the same addresses are the same network";
  consent().observePresenceAddresses({"10.0.0.3", "10.0.0.2"});
  ASSERT_TRUE(runUntil([&] { return egress_.lookups == afterAllow + 2; }, seconds(10)))
      << "other addresses are another network";
  ASSERT_TRUE(runUntil([&] { return consent().hostProfile().contains("ip"); }, seconds(10)));
  const Json fields = consent().clientFields(consent().egressCache().generation());
  EXPECT_EQ(fields["proxy_suspected"], true) << "a Tokyo zone behind a US egress";
  EXPECT_EQ(consent().clientFields(consent().egressCache().generation() - 1)["client_ip"], nullptr)
      << "an attempt begun on an earlier network gets no egress";
}

TEST_F(TelemetryConsentTest, keyring_diagnostics_are_sent_only_under_the_consents_own_allow) {
  consent();
  std::shared_ptr<ConnectionTelemetryConsent> shared = consent_;
  ProviderContainer container(
      {connectionTelemetryConsentProvider.overrideWithValue(shared), keyringTelemetryConsentOverride()});
  const auto view = container.read(keyringTelemetryConsentProvider);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->userId, userId_);
  EXPECT_EQ(view->installationId, kInstallation);
  EXPECT_FALSE(view->allowed()) << "before any choice";
  chooseAcknowledged("allow");
  EXPECT_TRUE(view->allowed());
  run(consent().recordChoice("decline"));
  EXPECT_FALSE(view->allowed());
}

}  // namespace
}  // namespace vessa
