/*
 * Checks which network details from a machine's published setup state reach telemetry. The profile
 * counts only when it is an object whose observation time can be read and lies close to the
 * instant passed in; otherwise the result is an empty object. Within an accepted profile a value
 * that fails its check becomes null while its neighbours stay.
 */
#include "domain/hosts/account_host_telemetry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The ages in the case names are measured from this fixed instant, not from the real clock.
const Instant kNow = *Instant::parseIso8601("2027-03-04T12:00:00Z");

// The values here all pass their checks, so cases built on this profile differ in the time alone
// unless they override a field.
Json profileObservedAt(const std::string& observedAt) {
  return Json{{"ip", "203.0.113.7"},     {"country", "NL"},       {"asn", 64500},
              {"asOrganization", "Example Net"}, {"colo", "AMS"}, {"observedAt", observedAt},
              {"timezone", "CET +01:00"}, {"lan_prefix_class", "private_v4"}};
}

AccountHost machineWith(std::optional<Json> setupState) {
  AccountHost host;
  host.id = "studio";
  host.setupState = std::move(setupState);
  return host;
}

// The output uses its own key names, such as host_as_org for asOrganization, and leaves the
// observation time out.
const Json kFreshFields = {{"host_ip", "203.0.113.7"},     {"host_country", "NL"},
                           {"host_asn", 64500},            {"host_as_org", "Example Net"},
                           {"host_colo", "AMS"},           {"host_timezone", "CET +01:00"},
                           {"host_lan_prefix_class", "private_v4"}};

TEST(TelemetryHostFields, reads_only_a_recent_profile_the_machine_published) {
  // The time is fresh, so only the five overridden values can fail. The organisation and colo stay
  // untouched to show that valid values survive beside nulls.
  Json checked = profileObservedAt("2027-03-04T11:59:00Z");
  checked["country"] = "nl";
  checked["asn"] = 0;
  checked["ip"] = "fe80::1%eth0";
  checked["timezone"] = "";
  checked["lan_prefix_class"] = "public_v4";
  Json unreadableTime = profileObservedAt("yesterday");
  Json withoutTime = profileObservedAt("");
  // The helper writes the key in any case, so it is erased to test an absent time and not an empty
  // one.
  withoutTime.erase("observedAt");
  struct Case {
    const char* name;
    std::optional<Json> setupState;
    Json expected;
  };
  // The window is wider towards the past: 11:50 is exactly ten minutes old and accepted, 11:49 is
  // refused. Ahead of the clock, 12:01 is accepted and 12:02 refused. The offset has to be
  // applied, since 13:01+01:00 is 12:01 UTC; read without it, the time would be an hour ahead and
  // the profile dropped.
  const std::vector<Case> cases = {
      {"a profile observed a minute ago", Json{{"connection_telemetry", profileObservedAt("2027-03-04T11:59:00Z")}},
       kFreshFields},
      {"observed exactly ten minutes ago", Json{{"connection_telemetry", profileObservedAt("2027-03-04T11:50:00Z")}},
       kFreshFields},
      {"observed a minute ahead of this clock",
       Json{{"connection_telemetry", profileObservedAt("2027-03-04T13:01:00+01:00")}}, kFreshFields},
      {"observed 11 minutes ago", Json{{"connection_telemetry", profileObservedAt("2027-03-04T11:49:00Z")}},
       Json::object()},
      {"observed 2 minutes in the future", Json{{"connection_telemetry", profileObservedAt("2027-03-04T12:02:00Z")}},
       Json::object()},
      {"without an observation time", Json{{"connection_telemetry", withoutTime}}, Json::object()},
      {"with an unreadable observation time", Json{{"connection_telemetry", unreadableTime}}, Json::object()},
      {"a profile that is not an object", Json{{"connection_telemetry", Json::array({"203.0.113.7"})}},
       Json::object()},
      {"a profile as text", Json{{"connection_telemetry", "203.0.113.7"}}, Json::object()},
      {"no profile published", Json{{"connection_health", Json::object()}}, Json::object()},
      {"no setup state", std::nullopt, Json::object()},
      {"values that fail their checks are null, never raw",
       Json{{"connection_telemetry", checked}},
       Json{{"host_ip", nullptr},
            {"host_country", nullptr},
            {"host_asn", nullptr},
            {"host_as_org", "Example Net"},
            {"host_colo", "AMS"},
            {"host_timezone", nullptr},
            {"host_lan_prefix_class", nullptr}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(telemetryHostFields(machineWith(c.setupState), kNow), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
