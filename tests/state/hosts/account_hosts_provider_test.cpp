/*
 * Follows the account's devices from their stored rows to what the app makes of them: the host
 * list, whether the account has a host, whether access to it is pending, and which relays can lead
 * to a target. The conversion from rows to hosts is tested as a plain function with made-up rows
 * and route presence, above all for which signed data it keeps. The rest runs in a container over
 * a real database file, where the test signs users in through users_ and writes devices with
 * store(). Fixtures derived from it put their own hosts or routes in place through
 * moreOverrides().
 */
#include "state/hosts/account_hosts_provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "database/app_database.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"
#include "domain/hosts/account_relay_capability.h"
#include "domain/hosts/route_presence_payload.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_relay_candidates_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/hosts/registered_host_state.h"
#include "state/routes/device_routes.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// A device record in the wire's field names, owned by user-1. It has neither last_seen_at nor
// revoked_at, so it stands for a device never seen and still valid until seen() or revoked() adds
// them.
Json device(std::string id, std::string name, std::string platform, bool canHost) {
  return Json{{"user_id", "user-1"},       {"installation_id", std::move(id)}, {"name", std::move(name)},
              {"platform", std::move(platform)}, {"can_host", canHost},        {"ssh_username", "ana"},
              {"ssh_port", 22},            {"created_at", "2026-12-01T00:00:00Z"}};
}

Json seen(Json record, std::string at) {
  record["last_seen_at"] = std::move(at);
  return record;
}

Json revoked(Json record) {
  record["revoked_at"] = "2026-12-10T00:00:00Z";
  return record;
}

// A relay capability as the relay signs it, received at `now`.
PresenceAccountRelayCapability signedCapability(const std::string& relayId, const DeviceKeyPair& relayKey,
                                                Instant now) {
  const std::string epoch = base64UrlEncode("epoch-17");
  const std::int64_t observedAtMs = now.millisecondsSinceEpoch();
  // The signature covers the relay's id, the epoch and the time, so the wire record below has to
  // carry exactly the same epoch and time or the check against the row's key fails.
  const std::string signature =
      signDeviceKeyMessage(accountRelayCapabilityMessage(relayId, epoch, observedAtMs), relayKey.privatePem);
  const Json wire{{"v", 1},
                  {"listener_epoch", epoch},
                  {"observed_at_ms", observedAtMs},
                  {"signature", base64Encode(signature)}};
  // Parsing is given no public key and so cannot tell who signed; that is decided later, when the
  // row is turned into a host. Throwing here keeps a mistake in this helper from looking like a
  // relay that was refused.
  auto capability = PresenceAccountRelayCapability::tryParse(wire, relayId, now);
  if (!capability) throw StateError("the signed capability does not parse");
  return *capability;
}

// Kept as text because it is used in two forms: as the column value of a row, and parsed into the
// record of a relay device.
constexpr char kManualRelayEndpoint[] =
    R"([{"host":"relay.example.net","port":7443,"transport":"app_auth_tcp_v1","route_class":"public_direct"}])";

// The devices table of a real database file; the signed-in user comes from
// the test.
class AccountHostsProviderTest : public test::LoopTest {
 protected:
  // What a test puts in place of the real providers.
  virtual std::vector<ProviderOverride> moreOverrides() { return {}; }

  // moreOverrides() is called here and not in a constructor, so that the override of the derived
  // fixture runs and finds its members built. The session restore counts as succeeded from the
  // start, which leaves users_ alone to decide who is signed in.
  void SetUp() override {
    std::vector<ProviderOverride> overrides = moreOverrides();
    overrides.push_back(test::databaseInsideOverride(directory_));
    overrides.push_back(authUserProvider.overrideWith([this](Ref) { return users_.stream(); }));
    overrides.push_back(authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }));
    container_.emplace(std::move(overrides));
    keepHosts_ = container_->listen(accountHostsProvider, [](const auto&, const auto&) {});
    keepState_ = container_->listen(registeredHostStateProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override {
    // A database dropped while it still opens takes its opening steps down with it.
    await(container_->read(databaseProvider)->ready());
    keepHosts_.close();
    keepState_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // The records are the complete list: a stored device whose id is not among them disappears. The
  // ids are gathered first, as the records are moved away in the call.
  void store(std::vector<Json> records) {
    std::set<std::string> keep;
    for (const auto& record : records) keep.insert(record["installation_id"].get<std::string>());
    run(container_->read(databaseProvider)->reconcileDevices(std::move(keep), std::move(records), false));
  }
  // Empty both while the list has no value and when it has no hosts; a test that means the second
  // has to check isLoading as well.
  std::vector<std::string> names() {
    std::vector<std::string> names;
    if (const auto* hosts = container_->read(accountHostsProvider).valueOrNull()) {
      for (const auto& host : *hosts) names.push_back(host.name);
    }
    return names;
  }
  RegisteredHostState hostState() { return *container_->read(registeredHostStateProvider); }
  // Hands a complete list straight to the notifier, under the user id it was fetched for, without
  // passing through the database.
  void resolve(const std::string& userId, const std::vector<Json>& records) {
    container_->read(registeredHostStateProvider.notifier())->resolveSnapshot(userId, records);
  }

  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepHosts_;
  ProviderSubscription keepState_;
};

TEST_F(AccountHostsProviderTest, lists_stored_devices_newest_first_without_revoked_ones_and_nothing_when_signed_out) {
  users_.add(AuthUser{"user-1"});
  // By last sight the order is b (12:00), a (10:00), then c, which was never seen. Device d is the
  // newest at 13:00 but revoked, so it is left out. The empty name of b is filled from its
  // platform as "iOS device".
  store({seen(device("a", "studio", "linux", true), "2026-12-17T10:00:00Z"),
         seen(device("b", "", "ios", false), "2026-12-17T12:00:00Z"), device("c", "laptop", "macos", true),
         revoked(seen(device("d", "old box", "linux", true), "2026-12-17T13:00:00Z"))});
  ASSERT_TRUE(runUntil([&] { return names().size() == 3; }, seconds(30)));
  EXPECT_EQ(names(), (std::vector<std::string>{"iOS device", "studio", "laptop"}));
  const auto* hosts = container_->read(accountHostsProvider).valueOrNull();
  // Presence is never live yet, so it has no say on who is online.
  EXPECT_EQ(hosts->at(1).presenceOnline, std::nullopt);
  EXPECT_EQ(hosts->at(1).sshUsername, "ana");

  // The same id with a new name, and nothing else: the row is updated, and the devices missing
  // from this list go.
  store({seen(device("a", "studio 2", "linux", true), "2026-12-17T10:00:00Z")});
  EXPECT_TRUE(runUntil([&] { return names() == std::vector<std::string>{"studio 2"}; }, seconds(30)));

  users_.add(std::nullopt);
  // Having no names is not enough, since a list that is loading has none either.
  EXPECT_TRUE(runUntil([&] { return names().empty() && !container_->read(accountHostsProvider).isLoading(); },
                       seconds(30)));
}

TEST(AccountHostsFromDevices, live_presence_decides_for_hosts_and_phones_only) {
  const auto created = Instant::fromSecondsSinceEpoch(1765000000, true);
  auto row = [&](std::string id, std::string platform, bool canHost) {
    return AccountDeviceRow{.installationId = std::move(id), .platform = std::move(platform), .canHost = canHost,
                            .createdAt = created, .updatedAt = created};
  };
  const std::vector<AccountDeviceRow> rows = {row("host", "linux", true), row("phone", "android", false),
                                              row("tablet", "ios", false)};
  // Only the phone has an entry in live presence, so it is online. The host has none and counts as
  // offline, while the tablet, which cannot host, stays unknown.
  DeviceRoutes live{.isLive = true, .lanIps = {{"phone", {"192.168.1.4"}}}};
  const auto hosts = accountHostsFromDevices(rows, live, created);
  EXPECT_EQ(hosts[0].presenceOnline, false);
  EXPECT_EQ(hosts[1].presenceOnline, true);
  EXPECT_EQ(hosts[1].lanIps, (std::vector<std::string>{"192.168.1.4"}));
  EXPECT_EQ(hosts[2].presenceOnline, std::nullopt);
  // With presence not live nothing is concluded, not even for the phone, whose address is still in
  // the routes.
  live.isLive = false;
  for (const auto& stale : accountHostsFromDevices(rows, live, created)) EXPECT_EQ(stale.presenceOnline, std::nullopt);
}

TEST(AccountHostsFromDevices, keep_a_relay_capability_only_when_the_rows_key_signed_it_and_list_manual_endpoints) {
  const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);
  // Fixed 32-byte seeds give the same key pairs, and so the same signatures, in every run.
  const DeviceKeyPair relayKey = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
  const DeviceKeyPair otherKey = ed25519KeyPairFromSeed(std::string(32, '\x09'), 2);
  auto row = [&](std::optional<std::string> publicKey) {
    return AccountDeviceRow{.installationId = "relay", .platform = "linux", .publicKey = std::move(publicKey),
                            .canHost = true, .reachableEndpoints = kManualRelayEndpoint, .createdAt = now,
                            .updatedAt = now};
  };
  // Signed once with relayKey and used for all cases, so a case differs only in the key its row
  // holds and the time at which the rows are read.
  const DeviceRoutes routes{.accountRelays = {{"relay", signedCapability("relay", relayKey, now)}}};
  struct Case {
    const char* name;
    std::optional<std::string> publicKey;
    Instant at;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"signed by the row's key", relayKey.publicKey, now, true},
      {"signed by another key", otherKey.publicKey, now, false},
      {"a row without a key", std::nullopt, now, false},
      {"received 600 s ago", relayKey.publicKey, now + seconds(600), false},
  };
  for (const auto& c : cases) {
    const auto hosts = accountHostsFromDevices({row(c.publicKey)}, routes, c.at);
    ASSERT_EQ(hosts.size(), 1U);
    EXPECT_EQ(hosts[0].relayCapability.has_value(), c.kept) << c.name;
    // The manual endpoint comes from the row and not from the relay, so it stays listed even where
    // the capability is dropped.
    ASSERT_EQ(hosts[0].reachableEndpoints.size(), 1U) << c.name;
    EXPECT_EQ(hosts[0].reachableEndpoints[0].host, "relay.example.net");
  }
}

// Presence endpoints and the QUIC descriptor reach the host only when the
// row's own key signed them; each lookup leaves its verdict in the log.
TEST(AccountHostsFromDevices, take_presence_routes_only_when_the_rows_key_signed_them) {
  const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);
  const DeviceKeyPair hostKey = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
  const DeviceKeyPair otherKey = ed25519KeyPairFromSeed(std::string(32, '\x09'), 2);
  const auto snapshot = ReachableListenerSnapshot::of({{"2001:db9::1", "eth0"}}, base64UrlEncode("epoch-17"), 50000);
  // Built by the function that makes the published payload and signed with hostKey, then read back
  // as presence below. The key in the row is all that changes between the cases.
  const Json payload = buildDeviceRoutePresencePayload(false, "studio", IrohPresencePublication{"node-1", "t", "ep", 0},
                                                       {"10.0.0.5"}, snapshot, now, hostKey.privatePem);
  DeviceRoutes routes = deviceRouteSnapshotFromPresence({{"studio", {{"ref", payload}}}}, now,
                                                        [now](const RoutePresence&) { return now; }, {});
  // Set by hand, because presenceOnline would stay unknown in every case if the routes were not
  // live.
  routes.isLive = true;
  auto row = [&](std::optional<std::string> publicKey) {
    return AccountDeviceRow{.installationId = "studio", .platform = "linux", .publicKey = std::move(publicKey),
                            .canHost = true, .createdAt = now, .updatedAt = now};
  };
  struct Case {
    const char* name;
    std::optional<std::string> publicKey;
    PresenceVerifyResult verdict;
  };
  const std::vector<Case> cases = {
      {"signed by the row's key", hostKey.publicKey, PresenceVerifyResult::verified},
      {"signed by another key", otherKey.publicKey, PresenceVerifyResult::badSignature},
      {"a row without a key", std::nullopt, PresenceVerifyResult::missingKey},
  };
  for (const auto& c : cases) {
    std::vector<PresenceVerifyEvent> events;
    const auto hosts = accountHostsFromDevices({row(c.publicKey)}, routes, now, {},
                                               [&events](const PresenceVerifyEvent& event) { events.push_back(event); });
    ASSERT_EQ(hosts.size(), 1U);
    const bool kept = c.verdict == PresenceVerifyResult::verified;
    // Being online and the LAN addresses do not hang on the signature; the endpoints and the QUIC
    // descriptor below do.
    EXPECT_EQ(hosts[0].presenceOnline, true) << c.name;
    EXPECT_EQ(hosts[0].lanIps, std::vector<std::string>{"10.0.0.5"}) << c.name;
    EXPECT_EQ(hosts[0].reachableEndpoints.size(), kept ? 1U : 0U) << c.name;
    EXPECT_EQ(hosts[0].irohPresence.has_value(), kept) << c.name;
    // Three events for one row: the note that presence is tracked live, then the verdict twice,
    // once for the endpoints and once for the descriptor. A refused signature therefore shows as
    // two refusals.
    std::vector<PresenceVerifyResult> results;
    for (const auto& event : events) results.push_back(event.result);
    EXPECT_EQ(results, (std::vector<PresenceVerifyResult>{PresenceVerifyResult::presenceLiveTracked, c.verdict,
                                                          c.verdict}))
        << c.name;
  }
}

TEST_F(AccountHostsProviderTest, registered_host_state_follows_the_signed_in_accounts_complete_lists) {
  users_.add(AuthUser{"user-1"});
  // A list counts only for the account that is signed in, so the user has to have arrived before
  // the first resolve().
  ASSERT_TRUE(runUntil([&] { return container_->read(authUserProvider).hasValue(); }));
  EXPECT_EQ(hostState(), RegisteredHostState::unknown);
  // Neither device makes the account one with a host: the box can host but is revoked, and the
  // phone is valid but cannot host. A complete list without a host gives absent, as opposed to
  // unknown, where no list has come yet.
  resolve("user-1", {revoked(device("a", "box", "linux", true)), device("p", "phone", "android", false)});
  EXPECT_EQ(hostState(), RegisteredHostState::absent);
  resolve("user-1", {device("a", "box", "linux", true)});
  EXPECT_EQ(hostState(), RegisteredHostState::present);

  // Switching accounts throws away what was known, as the present host belonged to user-1.
  users_.add(AuthUser{"user-2"});
  ASSERT_TRUE(runUntil([&] { return hostState() == RegisteredHostState::unknown; }));
  // A list of the previous account arriving after the switch changes nothing.
  resolve("user-1", {device("a", "box", "linux", true)});
  EXPECT_EQ(hostState(), RegisteredHostState::unknown);
}

// The configured hosts, loading until the test gives them.
class GivenHosts final : public HostsNotifier {
 public:
  explicit GivenHosts(Future<std::vector<HostConfig>> hosts) : hosts_(std::move(hosts)) {}
  Task<std::vector<HostConfig>> build() override { co_return co_await hosts_; }

 private:
  Future<std::vector<HostConfig>> hosts_;
};

class HostAccessPendingTest : public AccountHostsProviderTest {
 protected:
  std::vector<ProviderOverride> moreOverrides() override {
    // The lambda holds a copy of the completer that shares its future with hosts_, which is how
    // hosts_.complete() in the test reaches the notifier.
    return {hostsProvider.overrideWith([hosts = hosts_] { return std::make_shared<GivenHosts>(hosts.future()); })};
  }
  bool pending() { return *container_->read(hostAccessPendingProvider); }

  Completer<std::vector<HostConfig>> hosts_;
};

// Access is pending when three things hold together: the account has a host, this device's host
// list has loaded, and that list is empty. The test takes away one at a time and expects false
// each time.
TEST_F(HostAccessPendingTest, an_account_with_a_host_waits_for_access_only_once_this_device_lists_no_host) {
  auto keep = container_->listen(hostAccessPendingProvider, [](const auto&, const auto&) {});
  users_.add(AuthUser{"user-1"});
  ASSERT_TRUE(runUntil([&] { return container_->read(authUserProvider).hasValue(); }));
  resolve("user-1", {device("a", "box", "linux", true)});
  ASSERT_EQ(hostState(), RegisteredHostState::present);
  EXPECT_FALSE(pending()) << "the host list is still loading";

  // An empty list is an answer, unlike the loading state before it, so pending turns true here.
  hosts_.complete({});
  EXPECT_TRUE(runUntil([&] { return pending(); }));
  container_->read(hostsProvider.notifier())->setData({localHost()});
  EXPECT_TRUE(runUntil([&] { return !pending(); }));

  container_->read(hostsProvider.notifier())->setData({});
  ASSERT_TRUE(runUntil([&] { return pending(); }));
  // The device's list is still empty at this point, so only the loss of the account's host can end
  // the waiting.
  resolve("user-1", {revoked(device("a", "box", "linux", true))});
  EXPECT_TRUE(runUntil([&] { return !pending(); })) << "no host in the account";
}

// Route presence that carries the given relay capabilities.
class GivenRoutes final : public DeviceRoutesNotifier {
 public:
  explicit GivenRoutes(DeviceRoutes routes) : routes_(std::move(routes)) {}
  // The routes never change during a test, so a change in the candidates can only come from the
  // stored devices or the user.
  DeviceRoutes build() override { return routes_; }

 private:
  DeviceRoutes routes_;
};

class RelayCandidatesTest : public AccountHostsProviderTest {
 protected:
  std::vector<ProviderOverride> moreOverrides() override {
    // Stamped with the loop's own time, since a capability that is too old is not taken.
    const Instant now = clock().now();
    DeviceRoutes routes;
    routes.accountRelays = {{"relay-a", signedCapability("relay-a", relayKey_, now)},
                                {"relay-b", signedCapability("relay-b", relayKey_, now)}};
    return {deviceRoutesProvider.overrideWith([routes] { return std::make_shared<GivenRoutes>(routes); })};
  }
  Json relay(std::string id) {
    Json record = device(std::move(id), "relay", "linux", true);
    // This has to be the key that signed the capabilities in moreOverrides(); with another key, or
    // none, the relay's capability would be dropped and it could not become a candidate.
    record["public_key"] = relayKey_.publicKey;
    record["reachable_endpoints"] = parseJson(kManualRelayEndpoint);
    return record;
  }
  // Reduces each candidate to relay id and start delay for comparison, and checks on the way that
  // it leads to the target that was asked for.
  std::vector<std::pair<std::string, Duration>> candidates() {
    std::vector<std::pair<std::string, Duration>> found;
    for (const auto& candidate : *container_->read(accountRelayCandidatesProvider("target"))) {
      EXPECT_EQ(candidate.targetInstallationId, "target");
      found.emplace_back(candidate.relayInstallationId, candidate.startDelay);
    }
    return found;
  }

  // Built with the fixture, before SetUp asks for the overrides that sign with it. Both relays
  // share it.
  const DeviceKeyPair relayKey_ = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
};

TEST_F(RelayCandidatesTest, none_until_the_installation_and_the_hosts_are_known_then_follow_the_hosts) {
  using Candidates = std::vector<std::pair<std::string, Duration>>;
  auto keep = container_->listen(accountRelayCandidatesProvider("target"), [](const auto&, const auto&) {});
  EXPECT_EQ(candidates(), Candidates{}) << "nothing is known yet";
  users_.add(AuthUser{"user-1"});
  // Presence already holds capabilities for both relays, but only relay-b has a row, so it is the
  // only candidate. The target itself, which has no capability, is not offered as its own relay.
  store({relay("relay-b"), device("target", "studio", "linux", true)});
  EXPECT_TRUE(runUntil([&] { return candidates() == Candidates{{"relay-b", milliseconds(0)}}; }, seconds(30)));
  // Now relay-a has a row as well. It comes first and starts at once although it is stored second,
  // and relay-b moves from 0 to 25 ms, so the attempts are staggered.
  store({relay("relay-b"), relay("relay-a"), device("target", "studio", "linux", true)});
  EXPECT_TRUE(runUntil(
      [&] { return candidates() == Candidates{{"relay-a", milliseconds(0)}, {"relay-b", milliseconds(25)}}; },
      seconds(30)));
}

}  // namespace
}  // namespace vessa
