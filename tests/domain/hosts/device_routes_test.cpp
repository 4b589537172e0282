/*
 * Covers the way from raw presence payloads to routes that can be used.
 * deviceRouteSnapshotFromPresence reads the payloads without a device key and gathers LAN
 * addresses, iroh and reachable descriptors and relay capabilities per installation. The lookups
 * on the resulting DeviceRoutes then check signatures with a key the caller supplies. Both stages
 * report to a recorder, and the tests compare its events as well as the routes, since the events
 * tell why a descriptor was left out. The helpers build payloads for mac-1, signed by one of two
 * fixed keys.
 */
#include "domain/hosts/device_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

using Result = PresenceVerifyResult;

const Instant now = Instant::fromMillisecondsSinceEpoch(1767225600000, true);
const std::int64_t nowMs = now.millisecondsSinceEpoch();
constexpr char kEpoch[] = "ZXBvY2gtMTc";

// Derived on first use and then shared, so the returned reference stays valid for the rest of the
// run and can serve as a default argument below.
const DeviceKeyPair& deviceKey() {
  static const DeviceKeyPair key = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
  return key;
}
// What this key signs is well formed but fails against deviceKey(), which gives the badSignature
// cases.
const DeviceKeyPair& otherKey() {
  static const DeviceKeyPair key = ed25519KeyPairFromSeed(std::string(32, '\x09'), 2);
  return key;
}

// The node id repeats the epoch, so a lookup result can be traced to its descriptor: epoch e3
// gives node-e3.
Json iroh(std::int64_t observedAtMs, const std::string& epoch = "ep-7", const DeviceKeyPair& key = deviceKey()) {
  return buildIrohPresenceDescriptor(
      epoch, "mac-1", "node-" + epoch, observedAtMs,
      [&key](std::string_view message) { return signDeviceKeyMessage(message, key.privatePem); }, "ticket-1");
}

// The signature covers the values given here. A test that edits the returned JSON afterwards does
// not renew it.
Json reachable(const std::string& host, std::int64_t observedAtMs = nowMs, const DeviceKeyPair& key = deviceKey()) {
  return buildSignedReachableDescriptor(host, "mac-1", kEpoch, observedAtMs, 50000, key.privatePem);
}

Json relay(std::int64_t observedAtMs) {
  const std::string signature =
      signDeviceKeyMessage(accountRelayCapabilityMessage("mac-1", kEpoch, observedAtMs), deviceKey().privatePem);
  return Json{{"v", 1}, {"listener_epoch", kEpoch}, {"observed_at_ms", observedAtMs},
              {"signature", base64Encode(signature)}};
}

// By itself this gives a tracked installation with one LAN address and no descriptors. Tests add
// to it or override parts of it.
Json payload(Json lanIps = Json::array({"10.0.0.5"})) {
  return Json{{"installation_id", "mac-1"}, {"lan_ips", std::move(lanIps)}, {"route_v", 2},
              {"reachable_endpoints", Json::array()}};
}

// Works on its own copy and replaces a key that is already there, so calls can be nested to set
// several keys.
Json with(Json object, const char* key, Json value) {
  object[key] = std::move(value);
  return object;
}

// The references are numbered by position. The size is read before the element is added, so the
// first presence is ref-0.
RoutePresenceEntry entry(const std::string& key, std::vector<Json> payloads) {
  RoutePresenceEntry built{key, {}};
  for (auto& presence : payloads) {
    built.presences.push_back({"ref-" + std::to_string(built.presences.size()), std::move(presence)});
  }
  return built;
}

// The events a reading recorded, in order.
struct Recorded {
  std::vector<PresenceVerifyEvent> events;
  // The callback holds a pointer to this object, so a Recorded must stay where it is and outlive
  // the call that gets its recorder.
  PresenceVerifyRecorder recorder() {
    return [this](const PresenceVerifyEvent& event) { events.push_back(event); };
  }
};

// Treats each presence as received right now, so in tests that use it the age comes from the
// descriptor's own observation time.
DeviceRoutes snapshot(const std::vector<RoutePresenceEntry>& state, Recorded& recorded) {
  return deviceRouteSnapshotFromPresence(state, now, [](const RoutePresence&) { return now; }, recorded.recorder());
}

// An iroh event names its descriptor by epoch, an endpoint event by the endpoint itself; the other
// field stays empty.
PresenceVerifyEvent irohEvent(Result result, std::string epoch) {
  return {"mac-1", result, std::move(epoch), std::nullopt};
}
// The endpoint is left out when the descriptor could not be read, because there is then nothing to
// name.
PresenceVerifyEvent endpointEvent(Result result, std::optional<ReachableEndpoint> endpoint = std::nullopt) {
  return {"mac-1", result, std::nullopt, std::move(endpoint)};
}

// Keeps the order, so a comparison checks the sorting as well as the selection.
std::vector<std::int64_t> observedTimes(const std::vector<IrohPresenceDescriptor>& descriptors) {
  std::vector<std::int64_t> times;
  for (const auto& descriptor : descriptors) times.push_back(descriptor.observedAtMs);
  return times;
}

// The presence key is the authority. A text id that differs from it discards the payload, while a
// missing id or a number is treated as no id and the payload counts under the key. An empty key
// does not count even when the payload names the same empty id. The LAN list is required: with a
// plain text in its place, the valid iroh descriptor beside it is lost too.
TEST(DeviceRouteSnapshot, a_payload_counts_only_under_the_presence_key_it_names) {
  // Built in two steps because with() can set a key but not remove one.
  Json unnamed = with(payload(), "iroh", iroh(nowMs));
  unnamed.erase("installation_id");
  struct Case {
    const char* name;
    RoutePresenceEntry entry;
    bool tracked;
  };
  const std::vector<Case> cases = {
      {"named by its key", entry("mac-1", {with(payload(), "iroh", iroh(nowMs))}), true},
      {"naming another installation", entry("mac-2", {with(payload(), "iroh", iroh(nowMs))}), false},
      {"naming none", entry("mac-1", {unnamed}), true},
      {"an id that is not a text", entry("mac-1", {with(with(payload(), "iroh", iroh(nowMs)), "installation_id", 7)}),
       true},
      {"no key and no id", entry("", {with(payload(), "installation_id", "")}), false},
      {"lan_ips not a list", entry("mac-1", {with(with(payload(), "iroh", iroh(nowMs)), "lan_ips", "10.0.0.5")}),
       false},
      {"not an object", entry("mac-1", {Json::array({payload()})}), false},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const DeviceRoutes routes = snapshot({c.entry}, recorded);
    // Reading payloads does not make the routes live; the endpoint lookup test further down sets
    // this flag itself.
    EXPECT_FALSE(routes.isLive) << c.name;
    const std::string id = c.entry.key;
    EXPECT_EQ(routes.tracks(id), c.tracked) << c.name;
    EXPECT_EQ(routes.irohDescriptors.contains(id), c.tracked) << c.name;
    // Comparing with an empty value also covers other ids: a payload under mac-2 that names mac-1
    // must not leave anything under mac-1 either.
    if (!c.tracked) EXPECT_EQ(routes, DeviceRoutes{}) << c.name << " contributes nothing";
    // Discarding a payload is silent; events are about single descriptors.
    EXPECT_TRUE(recorded.events.empty()) << c.name;
  }
}

// The payload carries fields that count under version 2. The unreadable list entry is there for
// the events: reading it should report a parse failure, so an empty event list shows that the
// endpoints were not looked at.
TEST(DeviceRouteSnapshot, route_version_1_gives_lan_addresses_only) {
  Json old = with(with(with(payload(), "route_v", 1), "iroh", iroh(nowMs)), "account_relay", relay(nowMs));
  old["reachable_endpoints"] = Json::array({reachable("2001:db9::1"), Json("unreadable")});
  Recorded recorded;
  const DeviceRoutes routes = snapshot({entry("mac-1", {old})}, recorded);
  EXPECT_TRUE(routes.tracks("mac-1"));
  EXPECT_EQ(routes.lanIps.at("mac-1"), std::vector<std::string>{"10.0.0.5"});
  EXPECT_TRUE(routes.irohDescriptors.empty());
  EXPECT_TRUE(routes.reachableDescriptors.empty());
  EXPECT_TRUE(routes.accountRelays.empty());
  EXPECT_TRUE(recorded.events.empty());
}

TEST(DeviceRouteSnapshot, lan_addresses_are_trimmed_and_merged_across_presences) {
  Recorded recorded;
  const DeviceRoutes routes =
      snapshot({entry("mac-1", {payload(Json::array({" 10.0.0.5 ", "", "  ", 7})),
                                payload(Json::array({"10.0.0.5", "fd00::5\t"}))}),
                entry("phone", {with(payload(Json::array()), "installation_id", "phone")})},
               recorded);
  EXPECT_EQ(routes.lanIps.at("mac-1"), (std::vector<std::string>{"10.0.0.5", "fd00::5"}));
  EXPECT_TRUE(routes.tracks("phone")) << "an empty list still tracks the installation";
  EXPECT_TRUE(routes.lanIps.at("phone").empty());
}

// The limit applies to the length of the list. Five good descriptors give none, not the first
// four, and no event is recorded, while LAN address, iroh descriptor and relay capability from the
// same payload still count.
TEST(DeviceRouteSnapshot, more_than_four_reachable_descriptors_are_ignored_whole_while_the_rest_counts) {
  Json crowded = with(with(payload(), "iroh", iroh(nowMs)), "account_relay", relay(nowMs));
  for (int i = 1; i <= 5; ++i) crowded["reachable_endpoints"].push_back(reachable("2001:db9::" + std::to_string(i)));
  Recorded recorded;
  const DeviceRoutes routes = snapshot({entry("mac-1", {crowded})}, recorded);
  EXPECT_TRUE(routes.reachableDescriptors.empty());
  EXPECT_TRUE(recorded.events.empty());
  EXPECT_EQ(routes.lanIps.at("mac-1"), std::vector<std::string>{"10.0.0.5"});
  EXPECT_EQ(routes.irohDescriptors.at("mac-1").size(), 1U);
  EXPECT_TRUE(routes.accountRelays.contains("mac-1"));

  // Index 4 is the fifth descriptor. The four that remain are exactly at the limit and are kept.
  crowded["reachable_endpoints"].erase(4);
  EXPECT_EQ(snapshot({entry("mac-1", {crowded})}, recorded).reachableDescriptors.at("mac-1").size(), 4U);
}

// A snapshot has no key, so it reports form and age but not signatures. An iroh failure names the
// epoch if that can be read: the extra key leaves ep-7 readable, while text in place of an object
// or an epoch of 257 bytes gives "unknown". A null descriptor or an endpoint list of the wrong
// type counts as absent and gives no event.
TEST(DeviceRouteSnapshot, records_descriptors_it_cannot_read_or_that_expired) {
  Json extraKey = iroh(nowMs);
  extraKey["relay"] = "https://relay";
  Json longEpoch = iroh(nowMs);
  longEpoch["endpoint_epoch"] = std::string(257, 'e');
  Json reachableExtra = reachable("2001:db9::1");
  reachableExtra["relay"] = true;
  Json port22 = reachable("2001:db9::1");
  // Port 22 passes this stage and is kept without an event. The endpoint lookup is where it gets
  // refused.
  port22["port"] = 22;
  // Parsing does not look at the age, so it still yields the endpoint that the expired event has
  // to carry. The descriptor is 1 ms past the 600000 ms limit.
  const auto expiredEndpoint =
      PresenceReachableDescriptor::tryParse(reachable("2001:db9::2", nowMs - 600001), "mac-1", now)->endpoint();
  struct Case {
    const char* name;
    Json payload;
    std::vector<PresenceVerifyEvent> events;
    std::size_t irohKept;
    std::size_t reachableKept;
  };
  const std::vector<Case> cases = {
      {"iroh with an extra key", with(payload(), "iroh", extraKey), {irohEvent(Result::parse, "ep-7")}, 0, 0},
      {"iroh not an object", with(payload(), "iroh", "ep-7"), {irohEvent(Result::parse, "unknown")}, 0, 0},
      {"iroh with an epoch past 256 bytes", with(payload(), "iroh", longEpoch), {irohEvent(Result::parse, "unknown")},
       0, 0},
      {"iroh signed 600001 ms ago", with(payload(), "iroh", iroh(nowMs - 600001, "ep-6")),
       {irohEvent(Result::expired, "ep-6")}, 0, 0},
      {"iroh null", with(payload(), "iroh", nullptr), {}, 0, 0},
      {"reachable with an extra key", with(payload(), "reachable_endpoints", Json::array({reachableExtra})),
       {endpointEvent(Result::parse)}, 0, 0},
      {"reachable signed 600001 ms ago",
       with(payload(), "reachable_endpoints", Json::array({reachable("2001:db9::2", nowMs - 600001)})),
       {endpointEvent(Result::expired, expiredEndpoint)}, 0, 0},
      {"reachable on port 22", with(payload(), "reachable_endpoints", Json::array({port22})), {}, 0, 1},
      {"reachable list not a list", with(payload(), "reachable_endpoints", reachable("2001:db9::1")), {}, 0, 0},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    const DeviceRoutes routes = snapshot({entry("mac-1", {c.payload})}, recorded);
    EXPECT_EQ(recorded.events, c.events) << c.name;
    // The lookup with at() throws for a missing id, so a missing entry is turned into a count of 0
    // first.
    EXPECT_EQ(routes.irohDescriptors.contains("mac-1") ? routes.irohDescriptors.at("mac-1").size() : 0, c.irohKept)
        << c.name;
    EXPECT_EQ(routes.reachableDescriptors.contains("mac-1") ? routes.reachableDescriptors.at("mac-1").size() : 0,
              c.reachableKept)
        << c.name;
    // A bad descriptor does not cost the installation its place, because the LAN list of the
    // payload is still good.
    EXPECT_TRUE(routes.tracks("mac-1")) << c.name;
  }
}

// The receipt time is needed for the descriptors but not for the LAN addresses. When asking for it
// fails, mac-2 keeps the address added before and gets no iroh descriptor, and mac-1 keeps what it
// had.
TEST(DeviceRouteSnapshot, a_failing_presence_keeps_what_it_added_and_spoils_no_other) {
  const Json full = with(with(payload(), "iroh", iroh(nowMs)), "account_relay", relay(nowMs));
  const std::vector<RoutePresenceEntry> state = {
      entry("mac-1", {full}), entry("mac-2", {with(with(payload(Json::array({"10.0.0.9"})), "installation_id", "mac-2"),
                                                   "iroh", iroh(nowMs))})};
  Recorded recorded;
  const DeviceRoutes routes = deviceRouteSnapshotFromPresence(
      state, now,
      [](const RoutePresence& presence) {
        // Fails for mac-2 alone. The snapshot has to contain the exception; if it escaped, the
        // routes of mac-1 would be lost with it.
        if (presence.payload["installation_id"] == "mac-2") throw std::runtime_error("no receipt");
        return now;
      },
      recorded.recorder());
  EXPECT_EQ(routes.lanIps.at("mac-2"), std::vector<std::string>{"10.0.0.9"});
  EXPECT_FALSE(routes.irohDescriptors.contains("mac-2"));
  EXPECT_EQ(routes.irohDescriptors.at("mac-1").size(), 1U);
  EXPECT_TRUE(routes.accountRelays.contains("mac-1"));
}

// The fresh ones arrive as 2000, 1000 and 3000 ms old, so taking the first or the last would give
// the wrong one. The fourth lies 1 ms beyond the allowed 120000 ms ahead and would win as the
// newest if it counted.
TEST(DeviceRouteSnapshot, keeps_the_newest_fresh_relay_capability) {
  Recorded recorded;
  const DeviceRoutes routes =
      snapshot({entry("mac-1", {with(payload(), "account_relay", relay(nowMs - 2000)),
                                with(payload(), "account_relay", relay(nowMs - 1000)),
                                with(payload(), "account_relay", relay(nowMs - 3000)),
                                with(payload(), "account_relay", relay(nowMs + 120001))})},
               recorded);
  EXPECT_EQ(routes.accountRelays.at("mac-1").observedAtMs, nowMs - 1000) << "one from the future is not fresh";
}

// Six descriptors of one installation: the newest two signed by another
// key, the third by the device's own.
class IrohLookupTest : public ::testing::Test {
 protected:
  // The same key appears in two entries with their times interleaved, so the newest four are found
  // only by merging both. Descriptors from the other key are included because signatures are not
  // checked while reading.
  DeviceRoutes routes() {
    Recorded recorded;
    const std::vector<RoutePresenceEntry> state = {
        entry("mac-1", {with(payload(), "iroh", iroh(nowMs - 5000, "e5")),
                        with(payload(), "iroh", iroh(nowMs - 1000, "e1", otherKey())),
                        with(payload(), "iroh", iroh(nowMs - 3000, "e3"))}),
        entry("mac-1", {with(payload(), "iroh", iroh(nowMs - 2000, "e2", otherKey())),
                        with(payload(), "iroh", iroh(nowMs - 4000, "e4")),
                        with(payload(), "iroh", iroh(nowMs - 6000, "e6"))}),
    };
    return snapshot(state, recorded);
  }
};

// The four places go by age before any signature is checked, so e1 and e2 take two of them
// although they fail later, and e5 and e6 drop out. The lookup then goes from newest to oldest and
// stops at the first that verifies, so e4 gets no event.
TEST_F(IrohLookupTest, keeps_the_four_newest_and_returns_the_newest_that_verifies) {
  const DeviceRoutes kept = routes();
  EXPECT_EQ(observedTimes(kept.irohDescriptors.at("mac-1")),
            (std::vector<std::int64_t>{nowMs - 1000, nowMs - 2000, nowMs - 3000, nowMs - 4000}));
  Recorded recorded;
  const auto found = kept.irohPresenceFor("mac-1", deviceKey().publicKey, now, recorded.recorder());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->endpointEpoch, "e3");
  EXPECT_EQ(found->nodeId, "node-e3");
  EXPECT_EQ(recorded.events, (std::vector<PresenceVerifyEvent>{irohEvent(Result::badSignature, "e1"),
                                                                irohEvent(Result::badSignature, "e2"),
                                                                irohEvent(Result::verified, "e3")}));
}

// A problem with the key is reported once per descriptor, not once per lookup. In the last case
// the clock moves on by 600 s, which makes even e1 601 s old. It is reported as expired although
// another key signed it, so the age is judged before the signature.
TEST_F(IrohLookupTest, an_unusable_key_is_named_for_each_descriptor) {
  const DeviceRoutes kept = routes();
  struct Case {
    const char* name;
    std::optional<std::string> key;
    Instant at;
    Result result;
  };
  const std::vector<Case> cases = {
      {"no key", std::nullopt, now, Result::missingKey},
      {"empty key", "", now, Result::missingKey},
      {"ssh-rsa key", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ==", now, Result::parse},
      {"undecodable key", "ssh-ed25519 ***", now, Result::parse},
      {"all expired", deviceKey().publicKey, now + std::chrono::seconds(600), Result::expired},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    EXPECT_EQ(kept.irohPresenceFor("mac-1", c.key, c.at, recorded.recorder()), std::nullopt) << c.name;
    const std::vector<PresenceVerifyEvent> expected = {irohEvent(c.result, "e1"), irohEvent(c.result, "e2"),
                                                       irohEvent(c.result, "e3"), irohEvent(c.result, "e4")};
    EXPECT_EQ(recorded.events, expected) << c.name;
  }
  Recorded recorded;
  EXPECT_EQ(kept.irohPresenceFor("mac-9", deviceKey().publicKey, now, recorded.recorder()), std::nullopt);
  EXPECT_TRUE(recorded.events.empty()) << "nothing to verify, nothing recorded";
}

// The first event tells whether the routes are live and the installation is known, and it comes
// even when there is nothing to verify. The descriptors are then checked in their listed order.
// Unlike the iroh lookup, this one goes on after a success, so the result can hold several
// endpoints.
TEST(ReachableEndpointLookup, records_the_presence_state_then_each_verification) {
  Json port22 = reachable("2001:db9::3");
  port22["port"] = 22;
  Json announced = payload();
  // One descriptor for each outcome: the first verifies, the second was changed to port 22 after
  // signing and gives parse, the third is intact but signed by another key and gives badSignature.
  announced["reachable_endpoints"] =
      Json::array({reachable("2001:db9::1"), port22, reachable("2001:db9::2", nowMs, otherKey())});
  Recorded ignored;
  DeviceRoutes routes = snapshot({entry("mac-1", {announced})}, ignored);
  // A reference into routes. It stays valid in the loop below, which changes nothing but isLive.
  const auto& descriptors = routes.reachableDescriptors.at("mac-1");
  ASSERT_EQ(descriptors.size(), 3U);
  struct Case {
    bool isLive;
    const char* id;
    Result presence;
  };
  const std::vector<Case> cases = {
      {true, "mac-1", Result::presenceLiveTracked},
      {true, "mac-9", Result::presenceLiveAbsent},
      {false, "mac-1", Result::presenceStaleTracked},
      {false, "mac-9", Result::presenceStaleAbsent},
  };
  for (const auto& c : cases) {
    routes.isLive = c.isLive;
    Recorded recorded;
    const auto endpoints = routes.reachableEndpointsFor(c.id, deviceKey().publicKey, now, recorded.recorder());
    // Stops before the next line reads the first element of an empty list.
    ASSERT_FALSE(recorded.events.empty());
    EXPECT_EQ(recorded.events[0], (PresenceVerifyEvent{c.id, c.presence, std::nullopt, std::nullopt}));
    if (std::string(c.id) != "mac-1") {
      EXPECT_TRUE(endpoints.empty());
      EXPECT_EQ(recorded.events.size(), 1U);
      continue;
    }
    ASSERT_EQ(endpoints.size(), 1U);
    EXPECT_EQ(endpoints[0], descriptors[0].endpoint());
    // The first event was checked above and is repeated here so that one comparison covers the
    // number and order of the rest.
    EXPECT_EQ(recorded.events, (std::vector<PresenceVerifyEvent>{
                                   recorded.events[0], endpointEvent(Result::verified, descriptors[0].endpoint()),
                                   endpointEvent(Result::parse, descriptors[1].endpoint()),
                                   endpointEvent(Result::badSignature, descriptors[2].endpoint())}));
  }
  // Both lookups add to this one recorder, so back() is the last event of the latest call. It
  // concerns the descriptor signed by the other key, and yet an ssh-rsa key gives parse and an
  // empty key missingKey, not badSignature: the key is judged before the signature.
  Recorded recorded;
  EXPECT_TRUE(routes.reachableEndpointsFor("mac-1", "ssh-rsa AAAA", now, recorded.recorder()).empty());
  EXPECT_EQ(recorded.events.back(), endpointEvent(Result::parse, descriptors[2].endpoint()));
  EXPECT_TRUE(routes.reachableEndpointsFor("mac-1", "", now, recorded.recorder()).empty());
  EXPECT_EQ(recorded.events.back(), endpointEvent(Result::missingKey, descriptors[2].endpoint()));
}

}  // namespace
}  // namespace vessa
