/*
 * Checks which account devices are offered as relays towards a target, which of their endpoints
 * becomes the way in, and how their starts are staggered. The tests begin with relay(), a device
 * that qualifies, then change one property or pass several such devices to
 * accountRelayCandidatesFor between this installation's id and the target's id. The listener epoch
 * in the capability links device and endpoint: an endpoint that names an epoch has to name the
 * same one.
 */
#include "domain/hosts/account_relay_candidates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/hosts/account_host.h"

namespace vessa {
namespace {

const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);
const std::string epoch = "ZXBvY2gtMTc";

// Without an epoch the endpoint does not say which listener it belongs to. That does not rule it
// out, as the manual endpoint of relay() shows.
ReachableEndpoint endpoint(std::string host, std::string transport, ReachableEndpointSource source,
                           std::optional<std::string> listenerEpoch = std::nullopt) {
  return ReachableEndpoint{.host = std::move(host),
                           .port = 7443,
                           .transport = std::move(transport),
                           .routeClass = "public_direct",
                           .source = source,
                           .listenerEpoch = std::move(listenerEpoch)};
}

// A desktop that may relay: SSH details known, a verified capability and a
// manual app_auth_tcp_v1 endpoint.
AccountHost relay(std::string id, std::string platform = "linux") {
  const std::string host = id + ".example.net";
  // The capability counts as already verified, so its signature is just 64 filler bytes. Candidate
  // selection accepts it as it stands, which means a caller has to verify capabilities before
  // passing devices in.
  return AccountHost{
      .name = id,
      .sshUsername = "ana",
      .platform = std::move(platform),
      .sshPort = 22,
      .id = id,
      .canHost = true,
      .reachableEndpoints = {endpoint(host, "app_auth_tcp_v1", ReachableEndpointSource::manualDevice)},
      .relayCapability = PresenceAccountRelayCapability{id, epoch, now.millisecondsSinceEpoch(), std::string(64, 's'),
                                                        now},
  };
}

// Each refusing case starts from the same qualifying device and changes one thing, so a failure
// names the condition. Android is turned down although it can host and has a capability, which
// makes the platform a condition of its own.
TEST(AccountRelayCandidates, only_capable_desktops_with_an_ingress_of_their_listener_relay) {
  struct Case {
    const char* name;
    std::function<void(AccountHost&)> change;
    bool candidate;
  };
  using Source = ReachableEndpointSource;
  const std::vector<Case> cases = {
      {"linux relay", [](AccountHost&) {}, true},
      {"windows relay with a manual endpoint", [](AccountHost& h) { h.platform = "windows"; }, true},
      {"macos relay", [](AccountHost& h) { h.platform = "macos"; }, true},
      {"android", [](AccountHost& h) { h.platform = "android"; }, false},
      {"cannot host", [](AccountHost& h) { h.canHost = false; }, false},
      {"waits for connection details", [](AccountHost& h) { h.waitingForConnectionDetails = true; }, false},
      {"no capability", [](AccountHost& h) { h.relayCapability.reset(); }, false},
      {"only an ssh endpoint",
       [](AccountHost& h) { h.reachableEndpoints = {endpoint("r.example.net", "ssh", Source::manualDevice)}; }, false},
      {"only a LAN presence endpoint",
       [](AccountHost& h) {
         // The transport fits; the LAN source is what rules this endpoint out.
         h.reachableEndpoints = {endpoint("192.168.1.9", "app_auth_tcp_v1", Source::presenceLan)};
       },
       false},
      {"only an endpoint of another listener epoch",
       [](AccountHost& h) {
         // Transport and source both fit, and the foreign epoch alone rules this endpoint out. The
         // case after it differs just by carrying the matching epoch.
         h.reachableEndpoints = {endpoint("r.example.net", "app_auth_tcp_v1", Source::presenceGua, "b3RoZXI")};
       },
       false},
      {"a global presence endpoint of the same epoch",
       [](AccountHost& h) {
         h.reachableEndpoints = {endpoint("r.example.net", "app_auth_tcp_v1", Source::presenceGua, epoch)};
       },
       true},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so one change cannot leak into the next.
    AccountHost host = relay("relay");
    c.change(host);
    const auto candidates = accountRelayCandidatesFor("own", {host}, "target");
    EXPECT_EQ(candidates.size(), c.candidate ? 1U : 0U) << c.name;
  }
  // Both devices would qualify, so the id alone excludes them: once as this installation, once as
  // the target.
  EXPECT_TRUE(accountRelayCandidatesFor("relay", {relay("relay")}, "target").empty()) << "this installation";
  EXPECT_TRUE(accountRelayCandidatesFor("own", {relay("target")}, "target").empty()) << "the target itself";
}

// List order decides among fitting endpoints. The first three are passed over for their source,
// their epoch and their transport; the fourth fits and wins over the manual endpoint behind it.
TEST(AccountRelayCandidates, the_ingress_is_the_first_fitting_endpoint_stamped_with_the_listener_epoch) {
  using Source = ReachableEndpointSource;
  AccountHost host = relay("relay");
  host.reachableEndpoints = {endpoint("192.168.1.9", "app_auth_tcp_v1", Source::presenceLan),
                             endpoint("old.example.net", "app_auth_tcp_v1", Source::presenceGua, "b3RoZXI"),
                             endpoint("ssh.example.net", "ssh", Source::presenceGua),
                             endpoint("gua.example.net", "app_auth_tcp_v1", Source::presenceGua),
                             endpoint("manual.example.net", "app_auth_tcp_v1", Source::manualDevice)};
  const auto candidates = accountRelayCandidatesFor("own", {host}, "target");
  ASSERT_EQ(candidates.size(), 1U);
  EXPECT_EQ(candidates[0].relayInstallationId, "relay");
  EXPECT_EQ(candidates[0].targetInstallationId, "target");
  // The chosen endpoint was listed without an epoch. The expected value is that endpoint with the
  // capability's epoch filled in and the rest unchanged.
  ReachableEndpoint expected = endpoint("gua.example.net", "app_auth_tcp_v1", Source::presenceGua, epoch);
  EXPECT_EQ(candidates[0].ingress, expected);
}

// The devices go in as c, a, b, so the result has to be sorted. The delay follows the place after
// sorting, index times 25 ms: a starts at 0, b at 25 and c at 50.
TEST(AccountRelayCandidates, candidates_start_25_ms_apart_in_order_of_installation_id) {
  const auto candidates = accountRelayCandidatesFor("own", {relay("c"), relay("a", "windows"), relay("b", "macos")},
                                                    "target");
  // Stops the test on a wrong count, because the loop below indexes candidates by the expected
  // positions.
  ASSERT_EQ(candidates.size(), 3U);
  const std::vector<std::pair<std::string, Duration>> expected = {
      {"a", milliseconds(0)}, {"b", milliseconds(25)}, {"c", milliseconds(50)}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(candidates[i].relayInstallationId, expected[i].first);
    EXPECT_EQ(candidates[i].startDelay, expected[i].second);
  }
}

}  // namespace
}  // namespace vessa
