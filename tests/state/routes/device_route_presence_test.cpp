/*
 * Follows a computer's public addresses from its listener through cache and probe to what another
 * computer on the same account sees announced. The host tests start A and B with startHost and
 * join them with pairUp, then change something on one of them, such as its addresses, the
 * service's scripted answers or its session. Results arrive through the event loop, so the tests
 * wait with runUntil or await before they check. The last two tests need no hosts: they cover when
 * a payload falls due again and when its receipt key changes.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "state/routes/device_route_presence.h"
#include "state/routes/device_routes.h"
#include "../devices/account_actions_fixture.h"
#include "route_presence_host_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsTest;

TEST_F(AccountActionsTest, computers_of_one_account_list_each_others_addresses_until_one_signs_out) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  pairUp(a, b);
  const std::string idB = installationId(b);
  const auto routes = a.container->read(deviceRoutesProvider);
  ASSERT_TRUE(routes->tracks(idB));
  EXPECT_FALSE(routes->lanIps.at(idB).empty()) << "the loopback computer has at least one address to offer";

  run(b.real->signOut(SignOutScope::local));
  // B's leaving reaches A through the channel, so A's routes change only after some turns of the
  // loop.
  ASSERT_TRUE(runUntil([&] { return !a.container->read(deviceRoutesProvider)->tracks(idB); }))
      << "B left the channel";
  EXPECT_FALSE(b.container->read(deviceRoutesProvider)->isLive);
  EXPECT_TRUE(a.container->read(deviceRoutesProvider)->isLive);
}

}  // namespace
}  // namespace vessa

namespace vessa {
namespace {

using test::RoutePresenceHostTest;

TEST_F(RoutePresenceHostTest, a_refused_address_is_left_out_and_both_verdicts_are_listed_in_address_order) {
  // The answer has to be in place before startHost, since the host probes its addresses without
  // being asked. 3fff::2 has no scripted answer and gets the service's default, reachable.
  service_->answers["3fff::1"] = {200, R"({"result":"refused"})"};
  auto& a = startHost("a", {"3fff::1", "3fff::2"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  ASSERT_TRUE(runUntil([&] { return announcedBy(*b.computer, idA) == std::vector<std::string>{"3fff::2"}; }))
      << "only the address the probe reached is announced";
  const auto snapshot = snapshotOf(a);
  ASSERT_TRUE(snapshot);
  const auto statuses = statusesOf(a);
  ASSERT_EQ(statuses.size(), 2U);
  EXPECT_EQ(statuses[0].address, "3fff::1");
  EXPECT_EQ(statuses[0].outcome, ReachableGuaProbeOutcome::refused);
  EXPECT_EQ(statuses[1].address, "3fff::2");
  EXPECT_EQ(statuses[1].outcome, ReachableGuaProbeOutcome::reachable);
  EXPECT_EQ(statuses[0].port, snapshot->port);
  EXPECT_TRUE(b.computer->container->read(deviceRoutesProvider)->accountRelays.contains(idA))
      << "a running listener offers the account relay";
  EXPECT_TRUE(statusesOf(b).empty()) << "a listener without public addresses has nothing probed";
}

TEST_F(RoutePresenceHostTest, a_cached_verdict_counts_only_for_the_same_port_within_a_day) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  ASSERT_TRUE(runUntil([&] { return !announcedBy(*b.computer, idA).empty(); }));
  const int port = snapshotOf(a)->port;
  struct Case {
    std::string address;
    int cachedPort;
    Duration age;
    bool probed;
  };
  // The first row is a usable entry, and each of the others spoils one thing: the port it was
  // tested on, or its age of 25 hours. The other port is the next one up, or the one below when
  // the listener is on 65535, the highest there is.
  const std::vector<Case> cases = {
      {"3fff::a", port, hours(1), false},
      {"3fff::b", port == 65535 ? port - 1 : port + 1, hours(1), true},
      {"3fff::c", port, hours(25), true},
  };
  for (const auto& c : cases) {
    const Instant now = EventLoop::current().clock().now().toUtc();
    const Instant cachedAt = now - c.age;
    // The cached verdict is refused while the service would answer reachable, so the outcome shows
    // which of them was used. The entry is filed under the current port's key in all rows, so in
    // the second row only the port inside the status can rule it out. It must be saved before
    // moveTo sets off the refresh that looks it up.
    run(a.cache->save(ReachableProbeCacheEntry{
        reachableProbeCacheKey(guasOf({c.address}), port), cachedAt,
        {ReachableGuaProbeStatus{c.address, c.cachedPort, ReachableGuaProbeOutcome::refused, cachedAt, std::nullopt}}}));
    moveTo(a, {c.address});
    // The address is checked along with the count, because the single verdict for the previous
    // address would already satisfy a count of 1.
    ASSERT_TRUE(runUntil([&] {
      const auto statuses = statusesOf(a);
      return statuses.size() == 1 && statuses[0].address == c.address;
    })) << c.address;
    EXPECT_EQ(service_->requestsFor(c.address), c.probed ? 1U : 0U) << c.address;
    EXPECT_EQ(statusesOf(a)[0].outcome,
              c.probed ? ReachableGuaProbeOutcome::reachable : ReachableGuaProbeOutcome::refused)
        << c.address;
  }
}

TEST_F(RoutePresenceHostTest, forced_requests_during_a_refresh_run_once_after_it_and_others_join_it) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  ASSERT_TRUE(runUntil([&] { return !announcedBy(*b.computer, idA).empty(); }));

  // While hold is set the service counts a request but does not answer it, which keeps the refresh
  // running for the calls below.
  service_->hold.emplace();
  moveTo(a, {"3fff::2"});
  ASSERT_TRUE(runUntil([&] { return service_->requestsFor("3fff::2") == 1; })) << "a refresh waits for its probe";
  auto presence = presenceOf(a);
  const std::size_t before = a.consent->refreshes;
  // Forced or not, a request made during a refresh gets that refresh's own future back. The
  // difference shows only afterwards: the forced ones together lead to one follow-up.
  const auto running = presence->refresh(true);
  EXPECT_EQ(presence->refresh(true), running);
  EXPECT_EQ(presence->refresh(false), running);
  EXPECT_EQ(a.consent->refreshes, before) << "nothing new starts while one runs";

  service_->hold->complete();
  service_->hold.reset();
  await(running);
  // The follow-up needs a LAN listing and a track, so it still runs here;
  // how many run later depends on the live account's own refreshes too.
  const auto followUp = presence->refresh(false);
  EXPECT_NE(followUp, running) << "a forced refresh follows the running one";
  await(followUp);
  EXPECT_GE(a.consent->refreshes, before + 1);
  EXPECT_EQ(service_->requestsFor("3fff::2"), 1U) << "the follow-up used the verdict in memory";
}

TEST_F(RoutePresenceHostTest, a_listener_change_before_the_probes_tracks_nothing_and_a_forced_refresh_follows) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  ASSERT_TRUE(runUntil([&] { return announcedBy(*b.computer, idA) == std::vector<std::string>{"3fff::1"}; }));

  // The cache is read before anything is probed, so holding its load parks the refresh for 3fff::2
  // between taking up the addresses and testing them.
  a.cache->hold.emplace();
  moveTo(a, {"3fff::2"});
  // The next move has to wait until the load has begun. Moving sooner could replace 3fff::2 before
  // a refresh took it up, and the count of 0 probes at the end would prove nothing.
  ASSERT_TRUE(runUntil([&] { return a.cache->loading.isCompleted(); }));
  moveTo(a, {"3fff::3"});
  ASSERT_TRUE(runUntil([&] { return snapshotOf(a)->guas == guasOf({"3fff::3"}); }));
  // Released only once the snapshot names 3fff::3, so the parked refresh wakes up to addresses
  // that are no longer its own.
  a.cache->hold->complete();
  a.cache->hold.reset();
  ASSERT_TRUE(runUntil([&] { return announcedBy(*b.computer, idA) == std::vector<std::string>{"3fff::3"}; }));
  EXPECT_EQ(service_->requestsFor("3fff::2"), 0U) << "the superseded addresses were never probed";
}

TEST_F(RoutePresenceHostTest, without_a_session_every_address_is_unverified_and_stays_announced) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  ASSERT_TRUE(runUntil([&] { return !announcedBy(*b.computer, idA).empty(); }));
  // The real probe client against the local backend, with no session to
  // give it a token.
  auto client = std::make_shared<const ReachableProbeClient>(createSupabaseInnerClient(), backend_.url());
  const auto outcome = run(client->probe(std::nullopt, Json::object(), idA, false));
  EXPECT_EQ(outcome, (ReachableProbeOutcome{ReachableProbeResult::unavailable, "missing access token"}));
  // With a token the local backend refuses a descriptor it cannot read:
  // unavailable too, never a verdict against the address.
  const auto token = a.computer->client->currentSession()->accessToken;
  const auto refusedByBackend =
      run(client->probe(token, Json{{"host", "3fff::1"}, {"port", 50000}, {"transport", "app_auth_tcp_v1"},
                                    {"route_class", "public_direct"}},
                        idA, false));
  EXPECT_EQ(refusedByBackend.result, ReachableProbeResult::unavailable);

  // Neither reply holds a verdict: one is a 200 without a result, the other a 429. Both end as
  // unverified, and unlike a refused address an unverified one is still announced.
  service_->answers["3fff::5"] = {200, R"({"error":"no session"})"};
  service_->answers["3fff::6"] = {429, R"({"error":"slow down"})"};
  moveTo(a, {"3fff::5", "3fff::6"});
  ASSERT_TRUE(runUntil([&] { return announcedBy(*b.computer, idA).size() == 2; }));
  for (const auto& status : statusesOf(a)) EXPECT_EQ(status.outcome, ReachableGuaProbeOutcome::unverified);

  // "Could not test" is no verdict to keep: the next refresh asks again.
  const std::size_t asked = service_->requestsFor("3fff::5");
  // Only 3fff::5 gets the default answer back, so it turns reachable while 3fff::6 goes on
  // receiving 429 and stays unverified: addresses are judged one by one.
  service_->answers.erase("3fff::5");
  await(presenceOf(a)->refresh(true));
  EXPECT_EQ(service_->requestsFor("3fff::5"), asked + 1);
  ASSERT_EQ(statusesOf(a).size(), 2U);
  EXPECT_EQ(statusesOf(a)[0].outcome, ReachableGuaProbeOutcome::reachable);
  EXPECT_EQ(statusesOf(a)[1].outcome, ReachableGuaProbeOutcome::unverified);
}

TEST_F(RoutePresenceHostTest, an_address_that_could_not_be_tested_is_asked_again_until_a_verdict_comes) {
  // As when this device's record reaches the service only after the first
  // probe: the service cannot test it yet.
  service_->answers["3fff::7"] = {403, R"({"error":"That machine is not in your account."})"};
  auto& a = startHost("a", {"3fff::7"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  ASSERT_TRUE(runUntil([&] { return statusesOf(a).size() == 1; }));
  EXPECT_EQ(statusesOf(a)[0].outcome, ReachableGuaProbeOutcome::unverified);
  const std::size_t asked = service_->requestsFor("3fff::7");

  // Time passes in steps the sockets' replies keep up with.
  auto elapse = [&](Duration span) {
    // Each simulated second is followed by five turns of the loop that do not block, with a real
    // sleep of 1 ms after each, because sockets run on real time. A span of 100 s therefore takes
    // at least half a second. A single large advance would leave no room for replies between the
    // timers.
    for (Duration gone{0}; gone < span; gone += seconds(1)) {
      advance(seconds(1));
      for (int spin = 0; spin < 5; ++spin) {
        loop().iterate(false);
        g_usleep(1000);
      }
    }
  };
  // Asked again, more than once, well before the heartbeat, though nothing
  // else refreshes.
  elapse(seconds(100));
  EXPECT_GE(service_->requestsFor("3fff::7"), asked + 2);
  service_->answers.erase("3fff::7");
  // Nothing tells the host that the service can now test the address; a later retry has to find
  // out. The span must therefore be longer than the gap between two retries.
  elapse(seconds(130));
  ASSERT_FALSE(statusesOf(a).empty());
  EXPECT_EQ(statusesOf(a)[0].outcome, ReachableGuaProbeOutcome::reachable);

  // A verdict ends the asking.
  const std::size_t settled = service_->requestsFor("3fff::7");
  // Two whole heartbeats pass without a new request, so neither the retries nor the heartbeat
  // probe an address whose verdict is still fresh.
  elapse(2 * kDeviceRoutePresenceHeartbeat);
  EXPECT_EQ(service_->requestsFor("3fff::7"), settled);
}

TEST_F(RoutePresenceHostTest, recheck_forgets_the_verdict_and_probes_again) {
  // A timeout is a verdict about the address, not a failure to test it, so it is kept until
  // recheckReachability drops it.
  service_->answers["3fff::1"] = {200, R"({"result":"timeout"})"};
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  ASSERT_TRUE(runUntil([&] { return statusesOf(a).size() == 1; }));
  EXPECT_EQ(statusesOf(a)[0].outcome, ReachableGuaProbeOutcome::timeout);
  const std::size_t asked = service_->requestsFor("3fff::1");

  service_->answers.erase("3fff::1");
  await(presenceOf(a)->recheckReachability());
  EXPECT_EQ(service_->requestsFor("3fff::1"), asked + 1);
  EXPECT_EQ(statusesOf(a)[0].outcome, ReachableGuaProbeOutcome::reachable);
  const std::string idA = installationId(*a.computer);
  EXPECT_TRUE(runUntil([&] { return announcedBy(*b.computer, idA) == std::vector<std::string>{"3fff::1"}; }));
}

TEST_F(RoutePresenceHostTest, an_unchanged_payload_with_signed_parts_is_tracked_again_at_300_s) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  // Gives the time carried by A's relay as B holds it, or nullopt while B has none. Reading it on
  // B's side proves that a new track was sent and also arrived.
  auto relayOf = [&]() -> std::optional<std::int64_t> {
    const auto routes = b.computer->container->read(deviceRoutesProvider);
    const auto found = routes->accountRelays.find(idA);
    if (found == routes->accountRelays.end()) return std::nullopt;
    return found->second.observedAtMs;
  };
  ASSERT_TRUE(runUntil([&] { return relayOf().has_value() && !announcedBy(*b.computer, idA).empty(); }));
  auto presence = presenceOf(a);
  // Whatever the sign-in set off ends: the second call joins a follow-up
  // or finds nothing to track.
  await(presence->refresh(true));
  await(presence->refresh(false));

  // Only the wall clock moves, so the sockets' own timers stay quiet; a
  // track from now on signs a later time than any before. (The 299 s side
  // is the rule's table below: other forced refreshes of a live account,
  // such as a rejoin, would blur it here.)
  clock().shiftWallClock(seconds(300));
  // Read after the shift, so a relay signed before it lies about 300 s behind this mark and cannot
  // pass the check below.
  const std::int64_t shiftedAt = EventLoop::current().clock().now().toUtc().millisecondsSinceEpoch();
  await(presence->refresh(false));
  EXPECT_TRUE(runUntil([&] { return *relayOf() >= shiftedAt; }))
      << "300 s after its track a refresh that is not forced tracks the unchanged payload again";
}

TEST_F(RoutePresenceHostTest, hidden_app_marks_the_routes_stale_and_showing_it_applies_the_presence_again) {
  auto& a = startHost("a", {});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  auto visible = a.computer->container->read(appVisibleProvider);
  // The checks follow setValue with no turn of the loop between them, so isLive has to change
  // within the call itself, both on hiding and on showing.
  visible->setValue(false);
  EXPECT_FALSE(a.computer->container->read(deviceRoutesProvider)->isLive);
  EXPECT_TRUE(a.computer->container->read(deviceRoutesProvider)->tracks(installationId(*b.computer)))
      << "what was announced stays";
  visible->setValue(true);
  EXPECT_TRUE(a.computer->container->read(deviceRoutesProvider)->isLive);
}

TEST_F(RoutePresenceHostTest, returning_to_the_foreground_recovers_the_presence) {
  auto& a = startHost("a", {});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  a.computer->watches.push_back(a.computer->container->listen(connectionNudgesProvider, [](const auto&, const auto&) {}));
  auto presence = presenceOf(a);
  // These two waits use up a refresh still under way and the follow-up of the forced one.
  // Otherwise the count could rise for their sake and not because the app came back.
  await(presence->refresh(true));
  await(presence->refresh(false));
  const std::size_t before = a.consent->refreshes;
  auto visible = a.computer->container->read(appVisibleProvider);
  visible->setValue(false);
  EXPECT_EQ(a.consent->refreshes, before) << "hiding only marks the routes stale";
  visible->setValue(true);
  EXPECT_TRUE(runUntil([&] { return a.consent->refreshes > before; })) << "the return refreshes the presence";
  EXPECT_TRUE(a.computer->container->read(deviceRoutesProvider)->isLive);
}

TEST_F(RoutePresenceHostTest, the_expiry_timer_does_nothing_after_dispose) {
  auto& a = startHost("a", {});
  auto& b = startHost("b", {"3fff::1"});
  pairUp(*a.computer, *b.computer);
  const std::string idB = installationId(*b.computer);
  // B's address must be among A's routes first, or there would be nothing to expire and the
  // comparison at the end would hold for no reason.
  ASSERT_TRUE(runUntil([&] { return !announcedBy(*a.computer, idB).empty(); }));
  presenceOf(a)->dispose();
  // The routes are copied by value, so the comparison after 601 s sees a change made to the
  // provider's state in the meantime.
  const auto frozen = *a.computer->container->read(deviceRoutesProvider);
  advance(seconds(601));
  EXPECT_EQ(*a.computer->container->read(deviceRoutesProvider), frozen);
}

TEST_F(RoutePresenceHostTest, switching_accounts_leaves_the_first_channel_for_the_second) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  const std::string idA = installationId(*a.computer);
  const std::string idB = installationId(*b.computer);
  ASSERT_TRUE(runUntil([&] { return !announcedBy(*b.computer, idA).empty(); }));

  run(a.computer->real->signOut(SignOutScope::local));
  signIn(*a.computer, "other@example.com");
  // A waits for its own id, which shows that its track has come back on the new channel. Only then
  // does the absence of B mean something, since signing out empties the routes anyway.
  ASSERT_TRUE(runUntil([&] {
    const auto routes = a.computer->container->read(deviceRoutesProvider);
    return routes->isLive && routes->tracks(idA);
  })) << "A is present on its new account's channel";
  EXPECT_FALSE(a.computer->container->read(deviceRoutesProvider)->tracks(idB));
  EXPECT_TRUE(runUntil([&] { return !b.computer->container->read(deviceRoutesProvider)->tracks(idA); }))
      << "A left the first account's channel";
}

TEST_F(RoutePresenceHostTest, signing_out_stops_the_listener_and_empties_the_verdicts) {
  auto& a = startHost("a", {"3fff::1"});
  auto& b = startHost("b", {});
  pairUp(*a.computer, *b.computer);
  ASSERT_TRUE(runUntil([&] { return statusesOf(a).size() == 1; }));
  run(a.computer->real->signOut(SignOutScope::local));
  // The snapshot is gone once the listener has stopped. From that point the verdicts and the
  // routes have to be empty already, so the checks below do not wait.
  ASSERT_TRUE(runUntil([&] { return !snapshotOf(a).has_value(); }));
  EXPECT_TRUE(statusesOf(a).empty());
  EXPECT_FALSE(a.computer->container->read(deviceRoutesProvider)->isLive);
  EXPECT_TRUE(a.computer->container->read(deviceRoutesProvider)->lanIps.empty()) << "the snapshot is emptied";
}

// A payload falls due only if it was tracked before and has a signed part: a filled
// reachable_endpoints, an account_relay or an iroh entry. With one of those, 299 s is too early
// and 300 s is enough; the plain payload is not due even after 24 hours.
TEST(DeviceRoutePresenceHeartbeatTest, only_signed_parts_fall_due_and_only_at_300_s) {
  const Instant tracked = Instant::fromSecondsSinceEpoch(1'800'000'000, true);
  const Json plain{{"installation_id", "a"}, {"lan_ips", Json::array({"10.0.0.2"})}, {"route_v", 2},
                   {"reachable_endpoints", Json::array()}};
  // Empty objects are enough for these payloads, since the rule asks whether a part is there and
  // not what it holds.
  Json withEndpoint = plain;
  withEndpoint["reachable_endpoints"] = Json::array({Json::object()});
  Json withRelay = plain;
  withRelay["account_relay"] = Json::object();
  Json withIroh = plain;
  withIroh["iroh"] = Json::object();
  struct Case {
    const Json* payload;
    std::optional<Instant> lastTracked;
    Duration after;
    bool due;
  };
  const std::vector<Case> cases = {
      {&withEndpoint, tracked, seconds(299), false}, {&withEndpoint, tracked, seconds(300), true},
      {&withRelay, tracked, seconds(300), true},     {&withIroh, tracked, seconds(301), true},
      {&withIroh, std::nullopt, hours(1), false},    {&plain, tracked, hours(24), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceRoutePresenceHeartbeatDue(*c.payload, c.lastTracked, tracked + c.after), c.due)
        << toJsonText(*c.payload) << " after " << c.after.count();
  }
}

// A changed LAN address leaves the key alone. Adding an iroh part changes it, and so does a new
// ref with the very same payload, so a receipt is tied to both.
TEST(PresenceReceiptKeyTest, the_same_signed_parts_under_the_same_ref_keep_their_key) {
  const RoutePresence base{"ref-1", Json{{"lan_ips", Json::array({"10.0.0.2"})},
                                         {"reachable_endpoints", Json::array({Json{{"host", "3fff::1"}}})}}};
  RoutePresence otherLan = base;
  otherLan.payload["lan_ips"] = Json::array({"10.0.0.3"});
  RoutePresence resigned = base;
  resigned.payload["iroh"] = Json{{"signature", "x"}};
  RoutePresence otherRef = base;
  otherRef.presenceRef = "ref-2";
  EXPECT_EQ(presenceReceiptKey(otherLan), presenceReceiptKey(base));
  EXPECT_NE(presenceReceiptKey(resigned), presenceReceiptKey(base));
  EXPECT_NE(presenceReceiptKey(otherRef), presenceReceiptKey(base));
}

}  // namespace
}  // namespace vessa
