/*
 * Runs several computers of one account, each with its own provider container, against a local
 * backend process and checks what they learn of each other. A test signs computers in by mailed
 * code, drives sync rounds with pull, and then compares three views: the calls noted by the client
 * wrapper, the local database or host list, and the backend's own rows. Order matters throughout,
 * because a computer can open another's sealed name once a member has wrapped it for that
 * computer, which takes a further round on both sides. Later tests cover sign-out and retirement,
 * cursors, account switches, and the timing and content of device reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "domain/devices/device_downlink.h"
#include "domain/ssh/authorized_keys.h"
#include "state/devices/account_devices_fixture.h"
#include "state/app_core/push_token.h"
#include "state/connection/connection_nudges.h"
#include "state/diagnostics/client_events.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/hosts/hosts_provider.h"
#include "state/sign_in/auth_form.h"

namespace vessa {
namespace {

// The three differ in both name and SSH user, so a host entry that mixed up two computers would
// fail shows().
const DeviceSemantics kDesk{"desk", DeviceSshSemantics{"alice", 22}};
const DeviceSemantics kLaptop{"laptop", DeviceSshSemantics{"bob", 22}};
const DeviceSemantics kStudio{"studio", DeviceSshSemantics{"carol", 22}};

// A computer whose login and tmux checks pass, as host setup reports them.
class ReadyHostChecks final : public HostSetupChecksNotifier {
 public:
  // The fixture's default probe answers that remote login is off, so a test that needs a ready
  // host overrides the checks with this class.
  HostSetupChecks build() override {
    return HostSetupChecks{{{"remoteLogin", SetupCheckStatus::pass}, {"tmux", SetupCheckStatus::pass}}};
  }
  // Stays as built: no probe changes it.
  Task<void> refreshAll() override { co_return; }
};

// Telemetry the user allowed, with this host's profile.
class ProfiledConsent final : public ConnectionTelemetryConsent {
 public:
  void networkChanged() override {}
  // Gives no egress and just counts, so that a test can tell how many refreshes one report causes.
  Task<std::optional<ConnectionTelemetryEgress>> refreshNetworkProfile() override {
    ++refreshes;
    co_return std::nullopt;
  }
  bool allowed() const override { return true; }
  // The reporter is expected to send this object unchanged under connection_telemetry in the
  // device setup state.
  Json hostProfile() const override { return Json{{"timezone", "Europe/Berlin"}}; }

  int refreshes = 0;
};

class AccountDevicesTest : public test::AccountComputersTest {
 protected:
  // The backend's own rows of the account, as any of its computers lists them.
  std::vector<Json> backendRows(test::AccountComputer& computer) {
    // Goes through the real client, not the noting one, so looking at the rows adds nothing to the
    // calls that tests count.
    const Json rows = run(computer.real->rpc("list_account_devices", Json::object()));
    return std::vector<Json>(rows.begin(), rows.end());
  }

  // False while the host list still loads, so it can be polled with runUntil. semantics.ssh must
  // be set, as it is dereferenced unchecked.
  bool shows(test::AccountComputer& computer, const std::string& installationId, const DeviceSemantics& semantics) {
    const auto host = computer.host(installationId);
    return host && host->name == semantics.name && host->sshUsername == semantics.ssh->username &&
           host->sshPort == semantics.ssh->port;
  }

  // A signs in first, then B; each pulls until both envelopes are wrapped
  // for both.
  void signInInTurn(test::AccountComputer& a, test::AccountComputer& b) {
    // The last two pulls are the ones that complete the exchange: A first hears of B in its second
    // round and wraps its envelope for it, and B can open that in the round after.
    signIn(a);
    pull(a);
    signIn(b);
    pull(b);
    pull(a);
    pull(b);
  }

  std::string publicKeyBlob(test::AccountComputer& computer) {
    // A line that does not parse gives "?", which is outside the base64 alphabet and so matches no
    // key.
    const std::string line = await(computer.container->read(devicePublicKeyProvider.future()));
    return authorizedKeyBlob(line).value_or("?");
  }
};

TEST_F(AccountDevicesTest, computers_of_one_account_show_each_other_by_names_the_backend_holds_only_sealed) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  pull(a);
  const std::string idA = installationId(a);
  EXPECT_TRUE(a.client->callsOf("list_account_devices_downlink").front().params.at("p_since").is_null())
      << "the first pull of the process asks for the whole list";

  auto& b = startComputer("b", kLaptop);
  signIn(b);
  pull(b);
  const std::string idB = installationId(b);

  // B's first report reaches A's next round, asked for from 30 s before the
  // cursor of the round before.
  const auto cursor = run(a.database()->downlinkCursor("devices", *a.userId()));
  // Read before the next pull, since that round may move the cursor and the 30 s distance could no
  // longer be checked.
  ASSERT_TRUE(cursor.has_value());
  pull(a);
  const Json since = a.client->callsOf("list_account_devices_downlink").back().params.at("p_since");
  ASSERT_TRUE(since.is_string());
  // Counted in microseconds: a cursor at 12:00:30 must give a p_since of 12:00:00, a difference of
  // 30,000,000.
  EXPECT_EQ(Instant::parseIso8601(cursor->updatedAt)->microsecondsSinceEpoch() -
                Instant::parseIso8601(since.get<std::string>())->microsecondsSinceEpoch(),
            30'000'000);
  // A rewraps its own envelope for B, and B opens it in its next round.
  pull(b);
  EXPECT_TRUE(runUntil([&] { return shows(a, idB, kLaptop) && shows(b, idA, kDesk); }));

  // The account moved to sealed names on its own: the backend keeps
  // placeholders and no SSH login.
  for (int round = 0; round < 3 && deviceRowsHavePlaintextLeftovers(backendRows(a)); ++round) pull(a);
  // The loop above ends as soon as no plaintext is left, or after three rounds; these checks fail
  // if three were not enough.
  for (const auto& row : backendRows(a)) {
    EXPECT_EQ(row.at("name"), "Linux device");
    EXPECT_TRUE(row.at("ssh_username").is_null());
    EXPECT_TRUE(row.at("ssh_port").is_null());
  }
  EXPECT_EQ(run(a.real->rpc("get_device_seal_mode", Json::object())), "sealed_only");
  EXPECT_TRUE(shows(a, idB, kLaptop)) << "still the real name after the wipe";
  // A's host list offers B by its real name and SSH login.
  auto keepHosts = a.container->listen(hostsProvider, [](const auto&, const auto&) {});
  // Polled, because the list is null while it loads and may at first hold B without its opened
  // name.
  EXPECT_TRUE(runUntil([&] {
    const auto* hosts = a.container->read(hostsProvider).valueOrNull();
    return hosts != nullptr && std::any_of(hosts->begin(), hosts->end(), [&](const HostConfig& host) {
             return host.id == idB && host.name == kLaptop.name && host.username == kLaptop.ssh->username &&
                    host.port == kLaptop.ssh->port;
           });
  }));

  // A third computer joins and reads both once a member rewrapped for it.
  auto& c = startComputer("c", kStudio);
  // C's first pull makes it known to the account, A's pull wraps for it, and C's second pull
  // fetches the result. The test pulls B at no point here, yet C must show B as well.
  signIn(c);
  pull(c);
  pull(a);
  pull(c);
  EXPECT_TRUE(runUntil([&] { return shows(c, idA, kDesk) && shows(c, idB, kLaptop); }));
  for (const auto& row : backendRows(c)) EXPECT_EQ(row.at("name"), "Linux device");
}

TEST_F(AccountDevicesTest, a_reseal_that_lost_to_another_computer_is_retried_once_with_a_fresh_list) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kLaptop);
  signInInTurn(a, b);
  const std::string idA = installationId(a);
  // Taken before C joins, so this list knows neither C nor the envelope that B is about to rewrap.
  const Json stale = run(a.real->rpc("list_account_devices", Json::object()));

  // C joins and B rewraps A's envelope for it first.
  auto& c = startComputer("c", kStudio);
  signIn(c);
  pull(c);
  pull(b);

  // Counted after all the pulls, so that the differences below belong to the synchronize call.
  const auto listsBefore = a.client->callsOf("list_account_devices").size();
  const auto resealsBefore = a.client->callsOf("reseal_device_semantics").size();
  // The callback for reporting the device does nothing here, which leaves the reseal as the part
  // under test.
  DeviceEnvelopeSync::Report report = []() -> Task<void> { co_return; };
  run(a.envelopes()->synchronize(idA, kDesk, std::move(report), std::vector<Json>(stale.begin(), stale.end()),
                                 *a.userId()));
  // Exactly one more list is what limits the retry to one. Reseals are bounded from below only.
  EXPECT_EQ(a.client->callsOf("list_account_devices").size(), listsBefore + 1);
  EXPECT_GE(a.client->callsOf("reseal_device_semantics").size(), resealsBefore + 1);
  pull(c);
  EXPECT_TRUE(runUntil([&] { return shows(c, idA, kDesk); }));
}

TEST_F(AccountDevicesTest, a_signed_out_computer_loses_its_way_in_until_it_returns_and_a_retired_one_leaves_once) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kLaptop);
  signInInTurn(a, b);
  const std::string idB = installationId(b);
  const std::string keyB = publicKeyBlob(b);
  // Without this, finding the key absent after the sign-out would prove nothing.
  ASSERT_NE(a.authorizedKeys().find(keyB), std::string::npos);

  // B signs out: A keeps its row revoked, lists it no more and lets its key
  // in no more.
  run(b.container->read(authFormProvider.notifier())->signOut());
  pull(a);
  EXPECT_FALSE(a.host(idB).has_value());
  EXPECT_EQ(a.authorizedKeys().find(keyB), std::string::npos);
  // Starts false, so a row that was deleted instead of marked revoked fails the test too.
  bool revokedRowKept = false;
  for (const auto& row : run(a.database()->currentDevices())) {
    if (row.installationId == idB) revokedRowKept = row.revokedAt.has_value();
  }
  EXPECT_TRUE(revokedRowKept);

  // Signed in again, B is live again everywhere.
  signIn(b);
  pull(b);
  pull(a);
  EXPECT_TRUE(runUntil([&] { return a.host(idB).has_value(); }));
  // The key is the one read before the sign-out: signing out does not give B a new one.
  EXPECT_NE(a.authorizedKeys().find(keyB), std::string::npos);

  // A removes B from the account with a mailed code, which ends B's
  // sign-in: its heartbeat and its pull hear it together and sign out once.
  run(a.real->reauthenticate());
  // Kept in codes_ so that TearDown also searches the log for this code.
  codes_.push_back(backend_.lastCode(kEmail));
  Json params{{"target_installation_id", idB}, {"code", codes_.back()}};
  EXPECT_EQ(run(a.real->rpc("retire_host", std::move(params))).at("ok"), true);
  const auto signOutsBefore = b.client->callsOf("revoke_current_device").size();
  // Both are started without waiting, so the report and the round are under way together when they
  // meet the ended sign-in. Awaiting one first would not test that they share a single sign-out.
  Future<void> report = b.container->read(ownDeviceReporterProvider)->reportOwnDevice().start();
  Future<void> round = b.downlink()->request(DownlinkReason::manual).start();
  // The report hands its failure to the caller, whereas the round is expected to end normally.
  EXPECT_NE(failureOf(report), nullptr);
  await(round);
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); }));
  EXPECT_EQ(b.client->callsOf("revoke_current_device").size(), signOutsBefore + 1);
  EXPECT_EQ(installationId(b), idB) << "an ended sign-in keeps the installation";

  // Signed in again, B learns that its installation was retired: it signs
  // out once more and takes a new id, in the database and the identity file
  // alike.
  signIn(b);
  // signIn has already seen a user id at this point, so this waits for the app to drop it again by
  // itself.
  ASSERT_TRUE(runUntil([&] { return !b.userId().has_value(); }));
  // Lets all outstanding work end before counting, so that a surplus sign-out would still be seen.
  // With n calls before the retirement, n + 1 followed it and n + 2 stand here.
  ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0 && !b.downlink()->isRunning(); }));
  EXPECT_EQ(b.client->callsOf("revoke_current_device").size(), signOutsBefore + 2);
  const std::string newId = installationId(b);
  EXPECT_NE(newId, idB);
  // The identity file holds the id and one newline, as the fixture's write function leaves it.
  EXPECT_EQ(b.identityFileText(), newId + "\n");

  // Under its new id B is a new computer of the account.
  signIn(b);
  pull(b);
  pull(a);
  EXPECT_TRUE(runUntil([&] { return a.host(newId).has_value() && !a.host(idB).has_value(); }));
}

TEST_F(AccountDevicesTest, a_delta_naming_a_device_this_computer_never_held_is_followed_by_a_full_list) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  pull(a);
  auto& b = startComputer("b", kLaptop);
  signIn(b);
  pull(b);
  const std::string idB = installationId(b);
  // With A's cursor an hour past B's report, the backend's delta lists B as
  // a stub A has no record for.
  const std::string userId = *a.userId();
  const auto cursor = run(a.database()->downlinkCursor("devices", userId));
  ASSERT_TRUE(cursor.has_value());
  // With a cursor of 10:00 this gives 11:00. Even after the 30 s overlap the delta asks from
  // 10:59:30, well past B's report.
  const std::string ahead = (*Instant::parseIso8601(cursor->updatedAt) + hours(1)).toIso8601();
  run(a.database()->advanceDownlinkCursor("devices", userId, cursor->rowId, ahead));

  pull(a);
  EXPECT_FALSE(a.client->callsOf("list_account_devices_downlink").back().params["p_since"].is_null());
  EXPECT_FALSE(a.host(idB).has_value());
  // A delta that could not be applied in full must not move the cursor.
  EXPECT_EQ(run(a.database()->downlinkCursor("devices", userId))->updatedAt, ahead) << "the cursor stays";

  pull(a);
  // The stored cursor is unchanged, so the null p_since shows that the failed delta, not a missing
  // cursor, calls for the full list.
  EXPECT_TRUE(a.client->callsOf("list_account_devices_downlink").back().params["p_since"].is_null());
  EXPECT_TRUE(runUntil([&] { return a.host(idB).has_value(); }));
}

TEST_F(AccountDevicesTest, screen_access_defaults_kept_on_this_computer_move_to_the_account) {
  auto& a = startComputer("a", kDesk);
  auto& b = startComputer("b", kLaptop);
  signInInTurn(a, b);
  const std::string idA = installationId(a);
  const std::string idB = installationId(b);
  // "local" stands for this computer, so A should become true and B false, while "gone" names no
  // device of the account.
  run(a.database()->setScreenAccessDefaultsJson(R"({"local":true,")" + idB + R"(":false,"gone":true})"));
  pull(a);

  for (const auto& row : backendRows(a)) {
    EXPECT_EQ(row.at("screen_access_default"), row.at("installation_id") == idA) << row.at("installation_id");
  }
  // Entries that reached the account are removed here, which leaves "gone" alone.
  EXPECT_EQ(run(a.database()->devicePreferencesRow())->screenAccessDefaultsJson, R"({"gone":true})")
      << "a device the account does not list keeps its entry";
  for (const auto& row : run(a.database()->currentDevices())) {
    // Compared as an optional, so a row whose default was never stored fails even where false is
    // expected.
    EXPECT_EQ(row.screenAccessDefault, std::optional<bool>(row.installationId == idA));
  }
}

TEST_F(AccountDevicesTest, an_account_switch_during_a_pull_stores_nothing_of_the_old_account) {
  auto& a = startComputer("a", kDesk);
  // Set before signIn, because signing in starts the first pull by itself.
  a.client->holdAfter.emplace("list_account_devices_downlink", Completer<void>());
  // This copy is needed to release the call later: the client empties holdAfter once the call has
  // taken its future.
  Completer<void> release = a.client->holdAfter->second;
  signIn(a);
  const std::string firstUser = *a.userId();
  // For a backend function, held completes as the call goes out. The answer may come before or
  // after the switch, but the pull receives it only after the release.
  await(a.client->held.future());

  signIn(a, "other@example.com");
  const std::string secondUser = *a.userId();
  // signIn's own wait is already met by the first user, so this is what proves that the account
  // changed.
  ASSERT_NE(firstUser, secondUser);
  release.complete();
  pull(a);
  const auto rows = run(a.database()->currentDevices());
  // An empty table would pass the loop below without checking anything.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_EQ(row.userId, secondUser);
}

TEST_F(AccountDevicesTest, a_new_push_token_and_a_ready_host_are_announced_once_each) {
  // The override reads this string whenever the provider is built, so a new token shows once the
  // provider is invalidated.
  auto pushToken = std::make_shared<std::string>("token-1");
  auto& a = startComputer(
      "a", kDesk,
      {pushTokenProvider.overrideWith(
           [pushToken](Ref) { return std::make_shared<const std::optional<std::string>>(*pushToken); }),
       hostSetupChecksProvider.overrideWith([] { return std::make_shared<ReadyHostChecks>(); })});
  signIn(a);
  pull(a);
  auto reporter = a.container->read(ownDeviceReporterProvider);
  // Repeats the report with the same token and the same ready host, which must add no event.
  run(reporter->reportOwnDevice());
  *pushToken = "token-2";
  a.container->invalidate(pushTokenProvider);
  run(reporter->reportOwnDevice());

  // Sends the events still waiting, so that they appear among the noted calls.
  run(a.container->read(clientEventsProvider)->flush());
  std::vector<std::string> events;
  for (const auto& call : a.client->callsOf("log_client_events")) {
    for (const auto& event : call.params["events"]) events.push_back(event["name"].get<std::string>());
  }
  // The first upload and host_ready come from token-1, and the last upload from token-2. The host
  // was still ready then but is not announced again.
  EXPECT_EQ(events, (std::vector<std::string>{"push_token_uploaded", "host_ready", "push_token_uploaded"}));
  const auto reports = a.client->callsOf("report_device");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().params["device_push_token"], "token-2");
  EXPECT_EQ(reports.back().params["device_push_provider"], "apns");
  EXPECT_TRUE(run(a.database()->devicePreferencesRow())->hostReadyReportedAt.has_value());
}

TEST_F(AccountDevicesTest, a_report_carries_the_telemetry_profile_refreshed_just_before) {
  auto consent = std::make_shared<ProfiledConsent>();
  auto& a = startComputer("a", kDesk, {connectionTelemetryConsentProvider.overrideWithValue(consent)});
  auto& b = startComputer("b", kLaptop);
  signIn(a);
  pull(a);
  // Signing in and pulling have already caused reports, so the refresh is measured as a
  // difference.
  const int refreshes = consent->refreshes;
  run(a.container->read(ownDeviceReporterProvider)->reportOwnDevice());
  EXPECT_EQ(consent->refreshes, refreshes + 1);
  // A missing profile falls back to null and fails the comparison instead of throwing.
  EXPECT_EQ(a.client->callsOf("report_device").back().params.at("device_setup_state").value("connection_telemetry", Json()),
            (Json{{"timezone", "Europe/Berlin"}}));
  signIn(b);
  pull(b);
  EXPECT_FALSE(b.client->callsOf("report_device").back().params.at("device_setup_state").contains("connection_telemetry"))
      << "without consent there is no profile to tell";
}

TEST_F(AccountDevicesTest, a_new_push_token_or_telemetry_profile_is_reported_at_once) {
  auto pushToken = std::make_shared<std::optional<std::string>>("token-1");
  auto revision = std::make_shared<std::int64_t>(0);
  auto& a = startComputer(
      "a", kDesk,
      {pushTokenProvider.overrideWith(
           [pushToken](Ref) { return std::make_shared<const std::optional<std::string>>(*pushToken); }),
       connectionTelemetryHostRevisionProvider.overrideWith(
           [revision](Ref) { return std::make_shared<const std::int64_t>(*revision); })});
  signIn(a);
  pull(a);
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::int64_t revision;
    bool reports;
  };
  // The cases run in order on one computer, and each is judged against the state the one before
  // left. The fifth reports because the revision goes from 0 to 1, although there is no token; the
  // sixth keeps 1 and stays silent.
  const std::vector<Case> cases = {
      {"a new token", "token-2", 0, true},
      {"the same token again", "token-2", 0, false},
      {"an empty token", "", 0, false},
      {"no token", std::nullopt, 0, false},
      {"a new telemetry profile", std::nullopt, 1, true},
      {"the same telemetry profile", std::nullopt, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = a.client->callsOf("report_device").size();
    *pushToken = c.token;
    *revision = c.revision;
    // Both providers are invalidated in every case, so a rebuild without a changed value must not
    // cause a report.
    a.container->invalidate(pushTokenProvider);
    a.container->invalidate(connectionTelemetryHostRevisionProvider);
    // Well before the next regular report.
    advance(seconds(1));
    // The reference stays valid while other functions are counted, since a std::map does not move
    // its entries.
    auto& finished = a.client->finished["report_device"];
    // Equal counts mean that no report is still on its way. The limits stay far below the 300 s
    // rhythm, so a regular report cannot be mistaken for a prompt one.
    ASSERT_TRUE(runUntil(
        [&] { return loop().externalWork() == 0 && finished == a.client->callsOf("report_device").size(); },
        seconds(1)));
    EXPECT_EQ(a.client->callsOf("report_device").size() > before, c.reports);
  }
}

TEST_F(AccountDevicesTest, the_heartbeat_reports_every_300_s_and_after_failures_every_600_then_900_s) {
  auto& a = startComputer("a", kDesk);
  signIn(a);
  pull(a);
  ASSERT_EQ(a.client->callsOf("report_device").size(), 1u) << "the pull and the heartbeat share the first report";

  // finished also counts calls that failed, so this works while the backend is stopped.
  auto reportsAfter = [&](std::size_t count) {
    return runUntil([&] { return a.client->finished["report_device"] >= count; }, hours(2));
  };
  ASSERT_TRUE(reportsAfter(2));
  // Reports 1 and 2 succeed, 3 to 5 meet the stopped backend, and 6 and 7 succeed after the
  // restart.
  backend_.stop();
  ASSERT_TRUE(reportsAfter(5));
  backend_.restart();
  ASSERT_TRUE(reportsAfter(7));

  const auto calls = a.client->callsOf("report_device");
  std::vector<std::int64_t> gaps;
  // Starts at the gap between reports 2 and 3, which is 300 s after a success. The failures of 3,
  // 4 and 5 are followed by 600, 900 and again 900 s, so the wait stops growing, and the success
  // of 6 brings back 300 s.
  for (std::size_t i = 2; i < 7; ++i) {
    gaps.push_back(std::chrono::duration_cast<seconds>(calls[i].at - calls[i - 1].at).count());
  }
  // From the end of one report to the start of the next; a refused
  // connection ends at once.
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{300, 600, 900, 900, 300}));
}

}  // namespace
}  // namespace vessa
