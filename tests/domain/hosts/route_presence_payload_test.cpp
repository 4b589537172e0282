/*
 * Checks the presence payload in which a device publishes its routes, from building through
 * signing to reading back. The builder starts from plain LAN addresses and adds signed descriptors
 * for reachable endpoints, iroh and the account relay when a private key and their inputs are
 * there. The reader turns the payload into routes that are then verified against the matching
 * public key. A fingerprint of the same payload leaves out what changes with each signing, so it
 * differs only when a route does. The tests share one key, one clock value and one listener.
 */
#include "domain/hosts/route_presence_payload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/devices/device_keys.h"
#include "domain/hosts/device_routes.h"

namespace vessa {
namespace {

// The extra 999 microseconds show that the payload's milliseconds are cut off, not rounded:
// 1767225600000999 becomes 1767225600000.
const Instant now = Instant::fromMicrosecondsSinceEpoch(1767225600000999, true);
constexpr char kEpoch[] = "ZXBvY2gtMTc";

// Built once, on first use, from a fixed seed, so the tests sign and verify with the same pair.
const DeviceKeyPair& deviceKey() {
  static const DeviceKeyPair key = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
  return key;
}

// Its time is 100 s before now, which lets a test tell the publication time from the build time.
const IrohPresencePublication publication{"node-1", "ticket-1", "ep-7", 1767225500000};

ReachableListenerSnapshot listener(int port = 50000) {
  // The fifth address lies past the four a payload carries, the second is
  // no GUA.
  return ReachableListenerSnapshot::of({{"2001:db9::1", "eth0"},
                                        {"fd00::1", "eth0"},
                                        {"2001:DB9::2", "eth0"},
                                        {"2001:db9::3", "eth0"},
                                        {"2001:db9::4", "eth0"}},
                                       kEpoch, port);
}

// Keeps the iteration order, so comparing the result checks the order of the keys as well as their
// presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Wraps the payload as the only presence entry of device mac-1, under ref-1. The callback gives
// now as the time for it, so age plays no part in what is read.
DeviceRoutes readBack(const Json& payload) {
  return deviceRouteSnapshotFromPresence({{"mac-1", {{"ref-1", payload}}}}, now,
                                         [](const RoutePresence&) { return now; }, {});
}

// The relay is ready and both a publication and a listener are passed, so the missing key alone
// keeps the signed parts out. The endpoint list stays in the payload as an empty array.
TEST(RoutePresencePayload, without_a_private_key_carries_only_the_lan_addresses) {
  const Json payload =
      buildDeviceRoutePresencePayload(true, "mac-1", publication, {"10.0.0.5", "fd00::5"}, listener(), now, std::nullopt);
  EXPECT_EQ(toJsonText(payload),
            R"({"installation_id":"mac-1","lan_ips":["10.0.0.5","fd00::5"],"route_v":2,"reachable_endpoints":[]})");
}

TEST(RoutePresencePayload, a_full_payload_reads_back_as_routes_that_verify_against_the_device_key) {
  const Json payload = buildDeviceRoutePresencePayload(true, "mac-1", publication, {"10.0.0.5"}, listener(), now,
                                                       deviceKey().privatePem);
  EXPECT_EQ(keysOf(payload), (std::vector<std::string>{"installation_id", "lan_ips", "route_v", "reachable_endpoints",
                                                       "iroh", "account_relay"}));
  const std::int64_t observedAtMs = 1767225600000;
  for (const auto& descriptor : payload["reachable_endpoints"]) EXPECT_EQ(descriptor["observed_at_ms"], observedAtMs);
  EXPECT_EQ(payload["iroh"]["observed_at_ms"], observedAtMs) << "the build time, not the publication's";
  EXPECT_EQ(payload["account_relay"]["observed_at_ms"], observedAtMs);

  const DeviceRoutes routes = readBack(payload);
  std::vector<std::string> hosts;
  for (const auto& endpoint : routes.reachableEndpointsFor("mac-1", deviceKey().publicKey, now, {})) {
    hosts.push_back(endpoint.host);
    EXPECT_EQ(endpoint.port, 50000);
    EXPECT_EQ(endpoint.listenerEpoch, kEpoch);
  }
  // The limit of four applies before the filter: of the first four addresses fd00::1 drops out,
  // which leaves three, and the fifth does not move up. The upper-case address comes back in lower
  // case.
  EXPECT_EQ(hosts, (std::vector<std::string>{"2001:db9::1", "2001:db9::2", "2001:db9::3"}));
  const auto iroh = routes.irohPresenceFor("mac-1", deviceKey().publicKey, now, {});
  ASSERT_TRUE(iroh.has_value());
  EXPECT_EQ(iroh->nodeId, "node-1");
  EXPECT_EQ(iroh->ticket, "ticket-1");
  EXPECT_EQ(iroh->endpointEpoch, "ep-7");
  ASSERT_TRUE(routes.accountRelays.contains("mac-1"));
  EXPECT_TRUE(verified(routes.accountRelays.at("mac-1"), deviceKey().publicKey, now).has_value());
  EXPECT_EQ(routes.lanIps.at("mac-1"), std::vector<std::string>{"10.0.0.5"});
}

TEST(RoutePresencePayload, writes_each_descriptor_only_when_its_inputs_are_there) {
  struct Case {
    const char* name;
    bool relayReady;
    std::optional<IrohPresencePublication> publication;
    std::optional<ReachableListenerSnapshot> listener;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> base = {"installation_id", "lan_ips", "route_v", "reachable_endpoints"};
  auto plus = [&](std::vector<std::string> more) {
    auto keys = base;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  // The relay descriptor needs the listener as well as the ready flag, so the case without a
  // listener has neither the relay nor any endpoints. An iroh publication with an empty node id is
  // left out silently, and the rest is still written.
  const std::vector<Case> cases = {
      {"relay not ready", false, publication, listener(), plus({"iroh"})},
      {"no listener", true, publication, std::nullopt, plus({"iroh"})},
      {"no publication", true, std::nullopt, listener(), plus({"account_relay"})},
      {"an iroh descriptor that cannot be signed", true, IrohPresencePublication{"", "ticket-1", "ep-7", 0},
       listener(), plus({"account_relay"})},
  };
  for (const auto& c : cases) {
    const Json payload = buildDeviceRoutePresencePayload(c.relayReady, "mac-1", c.publication, {}, c.listener, now,
                                                         deviceKey().privatePem);
    EXPECT_EQ(keysOf(payload), c.keys) << c.name;
    EXPECT_EQ(payload["reachable_endpoints"].size(), c.listener ? 3U : 0U) << c.name;
  }
}

// Unlike the iroh descriptor, these fail loudly. The first call turns the relay off, so the error
// comes from an endpoint with port 22. The second has no addresses, so the error comes from the
// relay with its empty epoch.
TEST(RoutePresencePayload, a_reachable_descriptor_or_relay_that_cannot_be_signed_fails_the_build) {
  EXPECT_THROW(buildDeviceRoutePresencePayload(false, "mac-1", std::nullopt, {}, listener(22), now,
                                               deviceKey().privatePem),
               FormatError);
  EXPECT_THROW(buildDeviceRoutePresencePayload(true, "mac-1", std::nullopt, {},
                                               ReachableListenerSnapshot::of({}, "", 50000), now,
                                               deviceKey().privatePem),
               ArgumentError);
}

TEST(RoutePresenceTrackingFingerprint, ignores_signing_and_sees_every_route) {
  // Builds and signs a fresh payload each time, with defaults that let each check vary one input.
  auto build = [&](Instant at, std::vector<std::string> lan = {"10.0.0.5"},
                   IrohPresencePublication published = publication) {
    return deviceRoutePresenceTrackingFingerprint(
        buildDeviceRoutePresencePayload(true, "mac-1", published, lan, listener(), at, deviceKey().privatePem));
  };
  const std::string first = build(now);
  // Five seconds change the observed times and what is signed, yet the fingerprint must hold, or
  // each rebuild would look like a new route.
  EXPECT_EQ(build(now + std::chrono::seconds(5)), first) << "signed again later";
  EXPECT_NE(build(now, {"10.0.0.6"}), first);
  // The publication time differs here too, but the next check shows that it does not count, so the
  // node id makes the difference.
  EXPECT_NE(build(now, {"10.0.0.5"}, {"node-2", "ticket-1", "ep-7", 0}), first);
  EXPECT_EQ(build(now, {"10.0.0.5"}, {"node-1", "ticket-1", "ep-7", 99}), first)
      << "the publication time is not published";

  // Input the builder would not produce must not throw. The incomplete iroh object shrinks to an
  // empty string, the bare 7 passes through, and signature and observed_at_ms are removed wherever
  // they appear.
  const Json odd = Json{{"installation_id", "mac-1"},
                        {"iroh", Json{{"node_id", "n"}}},
                        {"reachable_endpoints", Json::array({Json{{"host", "h"}, {"signature", "s"}}, 7})},
                        {"account_relay", Json{{"v", 1}, {"observed_at_ms", 5}}}};
  EXPECT_EQ(deviceRoutePresenceTrackingFingerprint(odd),
            R"({"installation_id":"mac-1","iroh":"","reachable_endpoints":[{"host":"h"},7],"account_relay":{"v":1}})");
}

}  // namespace
}  // namespace vessa
