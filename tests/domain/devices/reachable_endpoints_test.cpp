/*
 * Checks the two steps that reachable endpoints pass through. Parsing a manual list is strict, and
 * one bad entry throws a FormatError for the whole list. Normalising is lenient: it drops expired
 * and repeated endpoints and cuts each source to its share, keeping the order of what remains.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/devices/account_device_record.h"

namespace vessa {
namespace {

// A fixed current time, passed in explicitly so that expiry does not depend on the clock.
const Instant now = Instant::fromSecondsSinceEpoch(1767225600, true);

// Leaves receivedAt and validFor unset; such endpoints are not dropped as expired. Two results
// with the same host are alike even if their sources differ.
ReachableEndpoint at(std::string host, ReachableEndpointSource source) {
  return ReachableEndpoint{
      .host = std::move(host), .port = 7443, .transport = "app_auth_tcp_v1", .routeClass = "public_direct",
      .source = source};
}

std::vector<std::string> hostsOf(const std::vector<ReachableEndpoint>& endpoints) {
  std::vector<std::string> hosts;
  for (const auto& endpoint : endpoints) hosts.push_back(endpoint.host);
  return hosts;
}

TEST(ManualReachableEndpoints, reject_the_whole_list_for_any_bad_entry) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string good = R"({"host":"r.example.net","port":7443,"transport":"ssh","route_class":"user_relay"})";
  std::string nine = "[";
  // The nine entries are identical and would collapse into one, so the refusal shows that the
  // length is checked before repeats are removed.
  for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + good;
  nine += "]";
  // An empty error text means that any FormatError will do. Port 0 and port 22 fail with different
  // messages: 0 is invalid for an endpoint in general, 22 only for a manual one.
  const std::vector<Case> cases = {
      {"not a list", R"({"host":"x"})", "Invalid manual reachable endpoints."},
      {"not JSON", "[", "Invalid manual reachable endpoints."},
      {"nine entries", nine, "Invalid manual reachable endpoints."},
      {"an extra key", R"([{"host":"a","port":7443,"transport":"ssh","route_class":"user_relay","x":1}])", ""},
      {"a privileged port", R"([{"host":"a","port":22,"transport":"ssh","route_class":"user_relay"}])",
       "Invalid manual reachable endpoint."},
      {"port 0", R"([{"host":"a","port":0,"transport":"ssh","route_class":"user_relay"}])",
       "Invalid reachable endpoint."},
      {"unknown transport", R"([{"host":"a","port":7443,"transport":"quic","route_class":"user_relay"}])",
       "Unknown reachable transport."},
      {"unknown route class", R"([{"host":"a","port":7443,"transport":"ssh","route_class":"lan"}])",
       "Unknown reachable route class."},
  };
  for (const auto& c : cases) {
    try {
      // The argument is a JSON string that itself contains JSON text, which the parser has to
      // decode first.
      parseManualReachableEndpoints(Json(c.text));
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const FormatError& error) {
      if (!c.error.empty()) {
        EXPECT_EQ(error.message(), c.error) << c.name;
      }
    }
  }
  // Trimming and lower-casing turn " R.Example.NET " into "r.example.net", which makes the entry
  // equal to the second one.
  const auto parsed = parseManualReachableEndpoints(
      Json(R"([{"host":" R.Example.NET ","port":7443,"transport":"ssh","route_class":"user_relay"},)" + good + "]"));
  ASSERT_EQ(parsed.size(), 1U) << "the same endpoint once its host is normalised";
  EXPECT_EQ(parsed[0].host, "r.example.net");
  EXPECT_EQ(parsed[0].source, ReachableEndpointSource::manualDevice);
  // A null value means that no manual endpoints are set and is not an error.
  EXPECT_TRUE(parseManualReachableEndpoints(Json()).empty());
}

TEST(NormalizeReachableEndpoints, drops_expired_and_repeated_endpoints_and_caps_each_source) {
  using Source = ReachableEndpointSource;
  // The endpoint was received 60 s ago and is valid for 60 s plus the given rest. With a rest of 0
  // its validity ends exactly now, which already counts as expired; with 1 it has a second left.
  auto expiring = [](std::string host, int secondsLeft) {
    ReachableEndpoint endpoint = at(std::move(host), Source::presenceGua);
    endpoint.receivedAt = now - seconds(60);
    endpoint.validFor = seconds(60 + secondsLeft);
    return endpoint;
  };
  std::vector<ReachableEndpoint> endpoints = {expiring("expired", 0), expiring("fresh", 1), at("fresh", Source::manualDevice)};
  EXPECT_EQ(hostsOf(normalizeReachableEndpoints(endpoints, now)), (std::vector<std::string>{"fresh"}))
      << "the first of two endpoints alike is kept";
  EXPECT_EQ(normalizeReachableEndpoints(endpoints, std::nullopt).size(), 2U) << "without a time nothing expires";

  std::vector<ReachableEndpoint> many;
  for (int i = 0; i < 6; ++i) many.push_back(at("gua" + std::to_string(i), Source::presenceGua));
  for (int i = 0; i < 10; ++i) many.push_back(at("manual" + std::to_string(i), Source::manualDevice));
  for (int i = 0; i < 10; ++i) many.push_back(at("lan" + std::to_string(i), Source::presenceLan));
  // Of the 26 endpoints, 4 of the 6 global ones and 8 of the 10 manual ones are kept. That makes
  // 12, so the total of 16 leaves room for just 4 of the 10 LAN endpoints.
  const auto kept = normalizeReachableEndpoints(many, now);
  ASSERT_EQ(kept.size(), 16U);
  EXPECT_EQ(kept[3].host, "gua3");
  EXPECT_EQ(kept[4].host, "manual0") << "at most 4 global presence endpoints";
  EXPECT_EQ(kept[11].host, "manual7");
  EXPECT_EQ(kept[12].host, "lan0") << "at most 8 manual endpoints";
  EXPECT_EQ(kept[15].host, "lan3") << "at most 16 in all";
}

}  // namespace
}  // namespace vessa
