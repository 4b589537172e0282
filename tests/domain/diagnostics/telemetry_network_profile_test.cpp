/*
 * Checks how raw network facts are reduced to values fit for a telemetry report. LAN addresses
 * become one class plus an IPv6 flag, and an outside answer about the egress is filtered field by
 * field before it is published or renamed for a report. The zone word built from a name and an
 * offset has the same shape as the zone text that the proxy check reads next to organisation and
 * country. The tests are tables of input and expected output, with rows placed on both sides of
 * the limits.
 */
#include "domain/diagnostics/telemetry_network_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

using std::chrono::seconds;

// Repeats whole units, not bytes: 256 times "é" is 512 bytes in UTF-8. The length rows below rely
// on that difference.
std::string repeated(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(TelemetryLanProfile, the_most_telling_address_class_wins_and_the_ipv6_flag_follows_what_was_seen) {
  using enum TelemetryIpv6Gua;
  const struct {
    std::vector<std::string> addresses;
    std::string prefixClass;
    // Three states: unknown when no entry could be parsed, no when something parsed but none of it
    // was global IPv6, yes when a global address was seen. An address with a zone suffix such as
    // "fe80::1%eth0" counts as unparsed, so it leaves the flag at unknown, while plain "fe80::1"
    // gives no.
    TelemetryIpv6Gua ipv6Gua;
  } cases[] = {
      {{"192.168.1.5", "100.70.0.1"}, "cgnat_v4", no},
      {{}, "unknown", unknown},
      {{"not an address", "fe80::1%eth0", "192.168.1", ""}, "unknown", unknown},
      {{"fe80::1"}, "unknown", no},
      {{"8.8.8.8"}, "unknown", no},
      {{"::ffff:192.168.1.5"}, "unknown", no},
      {{"10.0.0.1"}, "private_v4", no},
      {{"172.16.0.1"}, "private_v4", no},
      {{"172.31.255.255"}, "private_v4", no},
      {{"172.15.255.255"}, "unknown", no},
      {{"172.32.0.1"}, "unknown", no},
      {{"192.169.0.1"}, "unknown", no},
      {{"100.64.0.0"}, "cgnat_v4", no},
      {{"100.127.255.255"}, "cgnat_v4", no},
      {{"100.63.255.255"}, "unknown", no},
      {{"100.128.0.1"}, "unknown", no},
      {{"192.168.1.5", "fd7a:115c:a1e0::1"}, "ula_v6", no},
      {{"fc00::1"}, "ula_v6", no},
      {{"fe00::1"}, "unknown", no},
      {{"2001:db8::1", "10.0.0.1"}, "private_v4", no},
      {{"10.0.0.1", "fd00::1", "100.70.0.1", "2a01:4f8::1"}, "gua_v6", yes},
      {{"not an address", "2a01:4f8::1"}, "gua_v6", yes},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& address : c.addresses) label += address + " ";
    const TelemetryLanProfile profile = telemetryLanProfile(c.addresses);
    EXPECT_EQ(profile.prefixClass, c.prefixClass) << label;
    EXPECT_EQ(profile.ipv6Gua, c.ipv6Gua) << label;
  }
}

TEST(ConnectionTelemetryEgress, each_value_from_outside_passes_its_check_or_becomes_null) {
  // Values are checked by JSON type as well as range, so 13335.0, "13335" and true are all refused
  // as an asn. The upper bound is 2147483647; 4294967296 is 2 to the power 32, which would wrap to
  // 0 in a 32-bit integer. The organisation limit is 256 characters rather than bytes, since 256
  // times "é" passes. The 45-character mapped address is the longest textual form an IPv6 address
  // takes and has to fit.
  const struct {
    std::string key;
    Json value;
    // What is published, which can differ from the input: a time is rewritten in UTC, so 03:04:05
    // at +09:00 becomes 18:04:05 on the day before. Six fraction digits survive, and a time
    // without a fraction gets three zeros.
    Json kept;
  } cases[] = {
      {"ip", "203.0.113.7", "203.0.113.7"},
      {"ip", "2001:db8::1", "2001:db8::1"},
      {"ip", "0000:0000:0000:0000:0000:ffff:192.168.100.200", "0000:0000:0000:0000:0000:ffff:192.168.100.200"},
      {"ip", "fe80::1%eth0", nullptr},
      {"ip", "203.0.113", nullptr},
      {"ip", "example.com", nullptr},
      {"ip", 3405803783, nullptr},
      {"country", "US", "US"},
      {"country", "us", nullptr},
      {"country", "USA", nullptr},
      {"country", "U1", nullptr},
      {"asn", 1, 1},
      {"asn", 2147483647, 2147483647},
      {"asn", 0, nullptr},
      {"asn", 2147483648, nullptr},
      {"asn", 4294967296, nullptr},
      {"asn", -13335, nullptr},
      {"asn", 13335.0, nullptr},
      {"asn", "13335", nullptr},
      {"asn", true, nullptr},
      {"asOrganization", "Example Networks", "Example Networks"},
      {"asOrganization", repeated("x", 256), repeated("x", 256)},
      {"asOrganization", repeated("é", 256), repeated("é", 256)},
      {"asOrganization", repeated("x", 257), nullptr},
      {"asOrganization", "", nullptr},
      {"asOrganization", "Example\nNetworks", nullptr},
      {"asOrganization", "Example\x7fNetworks", nullptr},
      {"colo", "NRT", "NRT"},
      {"colo", "nrt", nullptr},
      {"colo", "NR", nullptr},
      {"observedAt", "2027-01-02T03:04:05+09:00", "2027-01-01T18:04:05.000Z"},
      {"observedAt", "2027-01-02T03:04:05.123456Z", "2027-01-02T03:04:05.123456Z"},
      {"observedAt", "yesterday", nullptr},
      {"observedAt", 1798848000, nullptr},
  };
  for (const auto& c : cases) {
    // The answer holds a single key, so a field has to be accepted or refused without help from
    // the others.
    Json answer = Json::object();
    answer[c.key] = c.value;
    EXPECT_EQ(ConnectionTelemetryEgress::fromJson(answer).toJson()[c.key], c.kept) << c.key << " " << c.value.dump();
  }
}

TEST(ConnectionTelemetryEgress, an_answer_that_is_not_an_object_gives_an_egress_of_nulls) {
  for (const Json& answer : {Json::array({"203.0.113.7"}), Json("203.0.113.7"), Json(nullptr)}) {
    EXPECT_EQ(ConnectionTelemetryEgress::fromJson(answer), ConnectionTelemetryEgress{}) << answer.dump();
  }
}

TEST(ConnectionTelemetryEgress, a_published_egress_reads_back_as_the_same_value) {
  const ConnectionTelemetryEgress egress = ConnectionTelemetryEgress::fromJson(Json{
      {"ip", "2a01:4f8::1"},
      {"country", "DE"},
      {"asn", 24940},
      {"asOrganization", "Example Hosting"},
      {"colo", "FRA"},
      {"observedAt", "2027-01-02T03:04:05.000007Z"},
  });
  // Without this guard a refused time would be null on both sides, and the comparison below would
  // pass without testing the microseconds. The value .000007 also shows that leading zeros in the
  // fraction are kept.
  ASSERT_TRUE(egress.observedAt.has_value());
  EXPECT_EQ(ConnectionTelemetryEgress::fromJson(egress.toJson()), egress);
  EXPECT_EQ(ConnectionTelemetryEgress::fromJson(ConnectionTelemetryEgress{}.toJson()), ConnectionTelemetryEgress{});
}

TEST(ConnectionTelemetryEgress, report_fields_carry_the_side_in_their_names_and_only_two_sides_exist) {
  const ConnectionTelemetryEgress egress = ConnectionTelemetryEgress::fromJson(Json{
      {"ip", "203.0.113.7"}, {"country", "JP"}, {"asn", 2516}, {"asOrganization", "Example Carrier"}, {"colo", "NRT"}});
  EXPECT_EQ(egress.toReportFields("host"), (Json{{"host_ip", "203.0.113.7"},
                                                 {"host_country", "JP"},
                                                 {"host_asn", 2516},
                                                 {"host_as_org", "Example Carrier"},
                                                 {"host_colo", "NRT"}}));
  // Empty fields are still written, as null, so the report has the same five keys whether or not
  // anything is known. No observation time is among them.
  EXPECT_EQ(ConnectionTelemetryEgress{}.toReportFields("client"), (Json{{"client_ip", nullptr},
                                                                        {"client_country", nullptr},
                                                                        {"client_asn", nullptr},
                                                                        {"client_as_org", nullptr},
                                                                        {"client_colo", nullptr}}));
  // The side is matched exactly, case included, and anything else throws instead of producing
  // oddly named keys.
  for (const char* prefix : {"server", "", "Client"}) {
    EXPECT_THROW(egress.toReportFields(prefix), ArgumentError) << prefix;
  }
}

TEST(TelemetryTimezone, the_zone_name_is_followed_by_the_signed_offset_in_hours_and_minutes) {
  // The sign has to come from the whole offset: for minus 1800 seconds the hour part is 0 and
  // could not carry it. Leftover seconds are dropped, so 1172 seconds gives +00:19.
  const struct {
    std::string zone;
    seconds offset;
    std::string word;
  } cases[] = {
      {"CET", seconds(3600), "CET +01:00"},
      {"UTC", seconds(0), "UTC +00:00"},
      {"IST", seconds(5 * 3600 + 30 * 60), "IST +05:30"},
      {"NST", -seconds(3 * 3600 + 30 * 60), "NST -03:30"},
      {"AZOT", -seconds(30 * 60), "AZOT -00:30"},
      {"LINT", seconds(14 * 3600), "LINT +14:00"},
      {"LMT", seconds(19 * 60 + 32), "LMT +00:19"},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetryTimezone(c.zone, c.offset), c.word) << c.zone;
}

TEST(TelemetryProxySuspected, a_hosting_organisation_or_a_country_foreign_to_the_zone_is_suspected) {
  const std::optional<std::string> none;
  // Either signal is enough alone. A hosting word in the organisation counts in any letter case
  // and inside a longer word, even with no country and an unknown zone. The country counts only if
  // it is in capitals and the zone can be placed.
  const struct {
    std::optional<std::string> organization;
    std::optional<std::string> country;
    // An abbreviation is ambiguous until its offset is read: CST at +08:00 fits TW and CN, CST at
    // -06:00 fits US. Zones that cannot be placed raise no suspicion by country.
    std::string zone;
    bool suspected;
  } cases[] = {
      {none, "US", "Asia/Tokyo", true},
      {none, "US", "Asia/Tokyo +09:00", true},
      {none, "JP", "Asia/Tokyo +09:00", false},
      {none, "CA", "America/New_York -05:00", true},
      {none, "US", "Mars/Olympus +01:00", false},
      {none, "US", "", false},
      {none, "US", "CST +08:00", true},
      {none, "TW", "CST +08:00", false},
      {none, "CN", "CST +08:00", false},
      {none, "US", "CST -06:00", false},
      {none, "us", "Asia/Tokyo", false},
      {none, none, "Asia/Tokyo", false},
      {"Example Hosting GmbH", "DE", "Europe/Berlin +01:00", true},
      {"EXAMPLE HOSTING", "JP", "Asia/Tokyo", true},
      {"webhostingexample", none, "Mars/Olympus +01:00", true},
      {"Example VPN", "GB", "Europe/London +00:00", true},
      {"Superproxy Ltd", "GB", "Europe/London +00:00", true},
      {"Google Cloud", "US", "America/Chicago -06:00", true},
      {"Example Data Center", "FR", "Europe/Paris +01:00", true},
      {"OVH SAS", "FR", "Europe/Paris +01:00", true},
      {"Hetzner Online GmbH", "DE", "Europe/Berlin +01:00", true},
      {"Cloudflare, Inc.", "US", "America/New_York -05:00", false},
      {"Deutsche Telekom AG", "DE", "Europe/Berlin +01:00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(telemetryProxySuspected(c.organization, c.country, c.zone), c.suspected)
        << c.organization.value_or("(none)") << " / " << c.country.value_or("(none)") << " / " << c.zone;
  }
}

}  // namespace
}  // namespace vessa
