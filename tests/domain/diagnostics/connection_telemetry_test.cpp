/*
 * Filters raw connection events and network facts down to listed keys and values, and checks the
 * single report a collector builds from them. The first tests call the filter functions directly;
 * the later ones drive ConnectionTelemetryCollector, mostly through a fixture with a virtual
 * clock. Its record method turns events into rows, and finishOnce puts those rows in a report and
 * passes it to a callback, provided the consent callback still agrees. Ending a collector empties
 * its rows, so tests read rows before the end and the report's events after it.
 */
#include "domain/diagnostics/connection_telemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "domain/diagnostics/connection_telemetry_host_io.h"
#include "domain/diagnostics/connection_telemetry_report.h"

namespace vessa {
namespace {

// Expected is the whole result, so a key that should be dropped is simply left out of it and any
// leftover key fails the comparison.
struct DetailsCase {
  std::string name;
  Json details;
  Json expected;
};

// Two rules apply to bad words. The keys error_detail, error_cause and deny_reason turn into
// "unknown", so a report still shows that an error was there; the other word keys vanish.
TEST(TelemetryEventDetails, keeps_known_words_and_rewrites_unknown_error_words) {
  // Words match by exact case: "SSHAuthFailError" is kept while "sshauthfailerror" becomes
  // "unknown". A null error_detail counts as present and also becomes "unknown". Fingerprints need
  // eight lower-case hex digits, so "0A1B2C3D" and the seven-digit "0a1b2c3" are dropped, and
  // pin_check_fp8 goes despite a well-formed value because its key is not listed.
  const std::vector<DetailsCase> cases = {
      {"error words kept",
       {{"error_detail", "SSHAuthFailError"}, {"error_cause", "iroh:udpBlocked"}, {"deny_reason", "unknown_403"}},
       {{"error_detail", "SSHAuthFailError"}, {"error_cause", "iroh:udpBlocked"}, {"deny_reason", "unknown_403"}}},
      {"free error text never leaves",
       {{"error_detail", "connect to 192.168.1.20 refused"}, {"error_cause", "sshauthfailerror"}},
       {{"error_detail", "unknown"}, {"error_cause", "unknown"}}},
      {"an error word that is not text is still reported as unknown",
       {{"deny_reason", 403}, {"error_detail", nullptr}},
       {{"deny_reason", "unknown"}, {"error_detail", "unknown"}}},
      {"phase, origin, pin and host key words",
       {{"failure_phase", "app_auth"},
        {"error_origin", "p5_upgrade"},
        {"pin_check", "algorithm_mismatch"},
        {"host_key_algorithm", "ecdsa-sha2-nistp521"},
        {"host_key_current_match", "not_configured"}},
       {{"failure_phase", "app_auth"},
        {"error_origin", "p5_upgrade"},
        {"pin_check", "algorithm_mismatch"},
        {"host_key_algorithm", "ecdsa-sha2-nistp521"},
        {"host_key_current_match", "not_configured"}}},
      {"unknown phase, origin, pin and host key words are dropped, not rewritten",
       {{"failure_phase", "dns"},
        {"error_origin", "tls"},
        {"pin_check", "MATCHED"},
        {"host_key_algorithm", "ssh-dss"},
        {"host_key_current_match", "maybe"}},
       Json::object()},
      {"route words, including the older camel-case relay name",
       {{"route_name", "accountRelay"}, {"old_route", "lan"}, {"new_route", "user_relay"}, {"reason", "lost_race"}},
       {{"route_name", "accountRelay"}, {"old_route", "lan"}, {"new_route", "user_relay"}, {"reason", "lost_race"}}},
      {"unlisted route and reason words",
       {{"route_name", "hosted_relay"}, {"new_route", "p0"}, {"reason", "user_cancelled"}},
       Json::object()},
      {"flags and short fingerprints",
       {{"suspended_during_attempt", false}, {"pin_expected_fp8", "0a1b2c3d"}, {"pin_observed_fp8", "ffffffff"}},
       {{"suspended_during_attempt", false}, {"pin_expected_fp8", "0a1b2c3d"}, {"pin_observed_fp8", "ffffffff"}}},
      {"a flag as text and fingerprints of the wrong form",
       {{"suspended_during_attempt", "true"},
        {"pin_expected_fp8", "0A1B2C3D"},
        {"pin_observed_fp8", "0a1b2c3"},
        {"pin_check_fp8", "0a1b2c3d"}},
       Json::object()},
      {"anything not on the list",
       {{"host", "desk.local"}, {"ip", "10.0.0.5"}, {"route", "lan"}, {"message", "Connection reset"}},
       Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetryEventDetails(c.details), c.expected) << c.name;
}

// A clamped code would read as a different, real code, so codes out of range are left out. A
// clamped duration or count still says that the value was at least that large or not above zero.
TEST(TelemetryEventDetails, drops_codes_out_of_range_but_clamps_durations_and_counts) {
  // This does not fit a signed 64-bit integer. Read as signed it would turn negative and clamp to
  // 0, so the expected 3600000 shows that the unsigned case is handled apart.
  const auto huge = std::numeric_limits<std::uint64_t>::max();
  // Traced examples: ssh_ms 3600001 becomes 3600000, candidate_index 300 becomes 255 and
  // truncated_count -3 becomes 0, while http_status 99 and 600 are both removed. The type is
  // tested before the range, so 200.0 is dropped although it is a whole number inside the range,
  // and true does not count as 1.
  const std::vector<DetailsCase> cases = {
      {"codes at their bounds",
       {{"http_status", 100}, {"close_code", 4999}, {"socket_errno", 65535}},
       {{"http_status", 100}, {"close_code", 4999}, {"socket_errno", 65535}}},
      {"codes past their bounds are dropped, not clamped",
       {{"http_status", 600}, {"close_code", 5000}, {"socket_errno", -1}},
       Json::object()},
      {"a status below 100", {{"http_status", 99}, {"socket_errno", 0}}, {{"socket_errno", 0}}},
      {"durations clamp to an hour",
       {{"probe_ms", -5}, {"ssh_ms", 3600001}, {"handoff_ms", huge}, {"at_ms", 1500}},
       {{"probe_ms", 0}, {"ssh_ms", 3600000}, {"handoff_ms", 3600000}, {"at_ms", 1500}}},
      {"every duration key is recognised",
       {{"tcp_ms", 1},
        {"app_auth_ms", 2},
        {"budget_ms", 3},
        {"timer_late_ms", 4},
        {"deadline_ms", 5},
        {"ssh_authenticated_ms", 6},
        {"prepare_ms", 7}},
       {{"tcp_ms", 1},
        {"app_auth_ms", 2},
        {"budget_ms", 3},
        {"timer_late_ms", 4},
        {"deadline_ms", 5},
        {"ssh_authenticated_ms", 6},
        {"prepare_ms", 7}}},
      {"counts clamp to their own ranges",
       {{"candidate_index", 300}, {"raw_count", 100001}, {"truncated_count", -3}},
       {{"candidate_index", 255}, {"raw_count", 100000}, {"truncated_count", 0}}},
      {"numbers that are not integers are dropped",
       {{"probe_ms", 12.5}, {"http_status", 200.0}, {"candidate_index", "1"}, {"raw_count", true}},
       Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetryEventDetails(c.details), c.expected) << c.name;
}

TEST(TelemetryEventDetails, gives_an_empty_object_for_anything_but_an_object) {
  // The array holds an object with a valid key, which shows that the function does not look inside
  // other containers.
  for (const Json& value : {Json(nullptr), Json("error_detail"), Json::array({Json{{"at_ms", 1}}})}) {
    EXPECT_EQ(telemetryEventDetails(value), Json::object()) << value.dump();
  }
}


// A route name alone is not enough for iroh and account_relay, where the transport picks the class
// or leaves none. For lan, even an unknown transport still gives p0.
TEST(TelemetryRouteClass, names_each_route_only_with_the_transports_it_uses) {
  struct Case {
    std::string route, transport;
    std::optional<std::string> expected;
  };
  // The pair account_relay and relay gives p5, but account_relay with app_auth_tcp_v1 gives p4a.
  // Names match exactly: "accountRelay" has no class here, although the detail filter accepts it
  // as a route_name.
  const std::vector<Case> cases = {
      {"lan", "ssh", "p0"},
      {"lan", "anything", "p0"},
      {"tailscale", "ssh", "p1"},
      {"public_direct", "app_auth_tcp_v1", "p2"},
      {"iroh", "webrtc", "p3_web"},
      {"iroh", "iroh", "p3_native"},
      {"iroh", "relay", std::nullopt},
      {"iroh", "ssh", std::nullopt},
      {"account_relay", "relay", "p5"},
      {"account_relay", "app_auth_tcp_v1", "p4a"},
      {"account_relay", "ssh", std::nullopt},
      {"user_relay", "ssh", "p4b"},
      {"hosted_relay", "relay", "p5"},
      {"relay", "relay", "p5"},
      {"accountRelay", "relay", std::nullopt},
      {"LAN", "ssh", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(telemetryRouteClass({c.route, c.transport}), c.expected) << c.route << "/" << c.transport;
  }
}

// The order is part of what is tested, both here and at the end of the full report's key list. It
// is not alphabetical, so the comparisons hold only while Json keeps insertion order.
const std::vector<std::string> kNetworkKeys = {
    "client_ip", "client_country", "client_asn", "client_as_org", "client_colo", "client_timezone",
    "client_lan_prefix_class", "host_ip", "host_country", "host_asn", "host_as_org", "host_colo", "host_timezone",
    "host_lan_prefix_class", "client_locale", "client_ipv6_gua", "proxy_suspected"};

// Keys come out in iteration order, and the vectors compared with the result make that order
// count.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto item = object.begin(); item != object.end(); ++item) keys.push_back(item.key());
  return keys;
}

// Unlike event details, which lose a bad key, the result has the full set of keys for any input,
// even an array, and a bad value becomes null.
TEST(TelemetryNetworkFields, keeps_valid_values_and_nulls_the_rest) {
  struct Case {
    std::string name;
    Json raw;
    Json expected;  // the keys that are not null
  };
  // The limits are tested from both sides where they are easy to get wrong by one: a timezone of
  // 96 characters stays and 97 becomes null, a locale of 64 stays and 65 becomes null. An AS
  // number of 0 is refused, as is 4294967296, one more than 32 bits can hold. An IPv6 address with
  // a zone suffix is refused too.
  const std::vector<Case> cases = {
      {"valid client and host values",
       {{"client_ip", "203.0.113.7"},
        {"client_country", "DE"},
        {"client_asn", 2147483647},
        {"client_as_org", "Deutsche Telekom AG"},
        {"client_colo", "FRA"},
        {"client_timezone", "CET +01:00"},
        {"client_lan_prefix_class", "private_v4"},
        {"client_locale", "de-DE"},
        {"client_ipv6_gua", false},
        {"proxy_suspected", true},
        {"host_ip", "2001:db8::1"},
        {"host_asn", 1},
        {"host_lan_prefix_class", "unknown"}},
       {{"client_ip", "203.0.113.7"},
        {"client_country", "DE"},
        {"client_asn", 2147483647},
        {"client_as_org", "Deutsche Telekom AG"},
        {"client_colo", "FRA"},
        {"client_timezone", "CET +01:00"},
        {"client_lan_prefix_class", "private_v4"},
        {"host_ip", "2001:db8::1"},
        {"host_asn", 1},
        {"host_lan_prefix_class", "unknown"},
        {"client_locale", "de-DE"},
        {"client_ipv6_gua", false},
        {"proxy_suspected", true}}},
      {"asn out of range, lower-case country, an address with a zone",
       {{"client_asn", 0}, {"host_asn", 4294967296}, {"client_country", "de"}, {"client_ip", "fe80::1%eth0"}},
       Json::object()},
      {"addresses that do not parse, colo and country of the wrong length",
       {{"client_ip", "192.168.1"}, {"host_ip", "desk.local"}, {"client_colo", "FR"}, {"host_country", "DEU"}},
       Json::object()},
      {"values of the wrong type",
       {{"client_asn", "13335"}, {"client_ipv6_gua", "true"}, {"proxy_suspected", 1}, {"host_timezone", 9}},
       Json::object()},
      {"text limits count characters and refuse control characters",
       {{"client_timezone", std::string(96, 'z')},
        {"host_timezone", std::string(97, 'z')},
        {"client_locale", std::string(64, 'x')},
        {"client_as_org", std::string(257, 'o')},
        {"host_as_org", "Ex\tample"},
        {"host_colo", "AMS"}},
       {{"client_timezone", std::string(96, 'z')}, {"client_locale", std::string(64, 'x')}, {"host_colo", "AMS"}}},
      {"an over-long locale, an empty zone, an unknown LAN class",
       {{"client_locale", std::string(65, 'x')}, {"client_timezone", ""}, {"host_lan_prefix_class", "public_v4"}},
       Json::object()},
      {"not an object", Json::array({Json{{"client_ip", "203.0.113.7"}}}), Json::object()},
  };
  for (const auto& c : cases) {
    const Json fields = telemetryNetworkFields(c.raw);
    EXPECT_EQ(keysOf(fields), kNetworkKeys) << c.name;
    for (const auto& key : kNetworkKeys) {
      // The contains check is needed because c.expected is const, and looking up a missing key in
      // a const Json object is not allowed.
      EXPECT_EQ(fields[key], c.expected.contains(key) ? c.expected[key] : Json(nullptr)) << c.name << ": " << key;
    }
  }
}

// A collector on a virtual clock that keeps what it hands on.
struct CollectorFixture {
  // The clock and the other members down to reports must stay above collector, which is built with
  // a reference to the clock and callbacks that use the rest.
  VirtualClock clock;
  // Read through a callback at the time of asking, so a test can withdraw consent halfway through
  // an attempt.
  bool allowed = true;
  // The AS number 0 is invalid on purpose, so the raw fields need filtering before a report can
  // carry them.
  Json networkFields = {{"client_country", "NL"}, {"client_asn", 0}};
  std::vector<Json> reports;
  // The callbacks capture this, so a fixture must stay where it was built and cannot be copied or
  // moved.
  ConnectionTelemetryCollector collector{
      clock,
      {.attemptId = "0d3c9a4e-2f1b-4c5d-8e6f-7a8b9c0d1e2f",
       .previousAttemptId = std::nullopt,
       .trigger = "manual",
       .hostInstallationId = "host-install-1",
       .hostAppBuild = 263,
       .hostHealthSnapshot = nullptr,
       .networkType = "unknown"},
      [this] { return allowed; },
      [this] { return networkFields; },
      [this](Json report) { reports.push_back(std::move(report)); }};

  // Offsets count from the collector's own start, so at_ms in a row equals the number a test
  // passed, within the clamp limits.
  Instant at(std::int64_t milliseconds) const {
    return collector.startedAt() + std::chrono::milliseconds(milliseconds);
  }
  // The result is "failed" unless a test overwrites it, whatever the stage. Without candidates the
  // event gives one row with no route.
  ConnectionTelemetryEvent event(std::string stage, std::int64_t milliseconds = 0,
                                 std::vector<ConnectionTelemetryCandidate> candidates = {}) const {
    ConnectionTelemetryEvent event;
    event.time = at(milliseconds);
    event.stage = std::move(stage);
    event.result = "failed";
    event.candidates = std::move(candidates);
    return event;
  }
  // A full list: `stageOf(i)` names the stage of row i, whose candidate_index is i.
  template <class StageOf>
  void fill(StageOf stageOf) {
    // 128 is the row limit, so the next event recorded after a fill has to displace a row or be
    // left out.
    for (int index = 0; index < 128; ++index) {
      auto next = event(stageOf(index), index);
      next.details = {{"candidate_index", index}};
      collector.record(next);
    }
  }
  // A row without an index gives -1, which keeps an event added after the fill apart from row 0.
  std::vector<std::int64_t> rowIndexes() const {
    std::vector<std::int64_t> indexes;
    for (const auto& row : collector.rows()) indexes.push_back(row.value("candidate_index", std::int64_t{-1}));
    return indexes;
  }
};

TEST(ConnectionTelemetryCollector, writes_one_row_per_candidate_and_one_without_any) {
  CollectorFixture fixture;
  fixture.collector.record(fixture.event("gate", 40));
  fixture.collector.record(fixture.event(
      "probe", 75, {{"lan", "ssh"}, {"iroh", "relay"}, {"tailscale", "quic"}}));

  const Json& rows = fixture.collector.rows();
  ASSERT_EQ(rows.size(), 4u);
  // No candidate means that route_class and transport are absent rather than null. The extra
  // parentheses stop the preprocessor from splitting the macro's arguments at the commas inside
  // the braces.
  EXPECT_EQ(rows[0], (Json{{"at_ms", 40}, {"stage", "gate"}, {"result", "failed"}}));
  struct Expected {
    Json routeClass;
    std::string transport;
  };
  // The two route fields fail separately. The pair iroh and relay has no class but keeps its
  // transport, while tailscale with quic keeps p1 and has its unlisted transport replaced by
  // "unknown".
  const std::vector<Expected> candidates = {{"p0", "ssh"}, {nullptr, "relay"}, {"p1", "unknown"}};
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    // Row 0 belongs to the gate event, so candidate 0 is in row 1.
    const Json& row = rows[index + 1];
    EXPECT_EQ(row, (Json{{"at_ms", 75},
                         {"stage", "probe"},
                         {"result", "failed"},
                         {"route_class", candidates[index].routeClass},
                         {"transport", candidates[index].transport}}))
        << index;
  }
}

TEST(ConnectionTelemetryCollector, writes_row_keys_in_order_with_sanitised_error_fields) {
  CollectorFixture fixture;
  // The ready row gets ssh_authenticated_ms as well, equal to its own at_ms of 1250; the gate and
  // probe rows in the test above have no such key.
  auto ready = fixture.event("ready", 1250, {{"account_relay", "app_auth_tcp_v1"}});
  ready.result = "selected";
  // The error_detail and failure_phase given here are valid words, so their absence from the row
  // proves that the event's own fields won even though those are unlisted.
  ready.details = {{"reason", "lost_race"},
                   {"error_detail", "SSHAuthFailError"},
                   {"failure_phase", "ssh_auth"},
                   {"host", "desk.local"}};
  ready.errorDetail = "connection to 10.0.0.4 refused";
  ready.causeDetail = "TimeoutException";
  ready.failurePhase = "dns";
  ready.errorOrigin = "socket";
  // More than an hour, so the row carries 3600000, the same upper limit as the durations in
  // details.
  ready.durationMs = 4000000;
  ready.errorKind = "timeout";
  fixture.collector.record(ready);

  // Error fields override same-named details, then pass the allow-list: free
  // text becomes "unknown" and an unknown phase goes, taking the detail's too.
  EXPECT_EQ(fixture.collector.rows().at(0), (Json{{"ssh_authenticated_ms", 1250},
                                                  {"at_ms", 1250},
                                                  {"reason", "lost_race"},
                                                  {"error_detail", "unknown"},
                                                  {"error_cause", "TimeoutException"},
                                                  {"error_origin", "socket"},
                                                  {"stage", "ready"},
                                                  {"result", "selected"},
                                                  {"route_class", "p4a"},
                                                  {"transport", "app_auth_tcp_v1"},
                                                  {"duration_ms", 3600000},
                                                  {"error_kind", "timeout"}}));
}

// An error type without a kind still marks the row as an error of "unknown" kind. Only when both
// are missing does the row have no error_kind at all.
TEST(ConnectionTelemetryCollector, reports_known_error_kinds_and_unknown_for_the_rest) {
  struct Case {
    std::string name;
    std::optional<std::string> kind, type;
    Json expected;  // null: no error_kind key
  };
  const std::vector<Case> cases = {
      {"a known kind", "authentication", "SSHAuthFailError", "authentication"},
      {"a kind outside the list", "dns", std::nullopt, "unknown"},
      {"only an error type", std::nullopt, "SocketException", "unknown"},
      {"no error", std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    CollectorFixture fixture;
    auto failed = fixture.event("fail");
    failed.errorKind = c.kind;
    failed.errorType = c.type;
    fixture.collector.record(failed);
    const Json& row = fixture.collector.rows().at(0);
    // The contains check turns a missing key into null, so that a row without an error can be told
    // from one whose kind is "unknown".
    EXPECT_EQ(row.contains("error_kind") ? row["error_kind"] : Json(nullptr), c.expected) << c.name;
  }
}

TEST(ConnectionTelemetryCollector, clamps_event_times_to_the_first_hour) {
  struct Case {
    std::string name;
    std::int64_t microsecondsAfterStart;
    std::int64_t expected;
  };
  // Division to milliseconds cuts the rest: 1500999 microseconds give 1500, not 1501. Half the
  // 64-bit maximum is far past the limit and still leaves room for adding the start time.
  const std::vector<Case> cases = {
      {"before the start", -2500000, 0},
      {"at the start", 0, 0},
      {"partial milliseconds are cut, not rounded", 1500999, 1500},
      {"exactly an hour", 3600000000, 3600000},
      {"more than an hour", 3600001000, 3600000},
      {"far beyond any clock", std::numeric_limits<std::int64_t>::max() / 2, 3600000},
  };
  for (const auto& c : cases) {
    CollectorFixture fixture;
    auto probe = fixture.event("probe");
    // Set directly because the fixture's event helper takes whole milliseconds and could not
    // express 1500999 microseconds.
    probe.time = fixture.collector.startedAt() + std::chrono::microseconds(c.microsecondsAfterStart);
    fixture.collector.record(probe);
    EXPECT_EQ(fixture.collector.rows().at(0)["at_ms"], c.expected) << c.name;
    // Rows and elapsedMsAt must agree on cutting and clamping, or a row's time and the report's
    // elapsed time could contradict each other.
    EXPECT_EQ(fixture.collector.elapsedMsAt(probe.time), c.expected) << c.name;
  }
  CollectorFixture fixture;
  // Subtracting a start after the epoch from the smallest 64-bit value would overflow, so the
  // clamp to 0 has to hold without relying on that difference.
  EXPECT_EQ(fixture.collector.elapsedMsAt(Instant::fromMicrosecondsSinceEpoch(
                std::numeric_limits<std::int64_t>::min(), true)),
            0);
}

// The front indexes show which row went, and the last stages show that new rows are appended at
// the end, not put in the place of the removed one.
TEST(ConnectionTelemetryCollector, keeps_at_most_128_rows_and_lets_only_key_stages_replace_others) {
  // Row 0 gets the key stage "start" and the others the non-key stage "probe", so the first row
  // that may be replaced is row 1.
  const auto probeAfterStart = [](int index) { return index == 0 ? "start" : "probe"; };
  const auto allKey = [](int) { return "gate"; };

  struct Case {
    std::string name;
    bool allKeyRows;
    std::string stage;
    std::size_t candidates;
    std::vector<std::int64_t> firstIndexes;  // row indexes at the front afterwards
    std::vector<std::string> lastStages;
  };
  // In the three-candidate case each new row removes the earliest probe left, so 1, 2 and 3 go and
  // the front reads 0, 4, 5. When all rows are key rows there is no probe to give up, and row 0
  // goes instead. A non-key event never displaces anything, so the front stays 0, 1, 2.
  const std::vector<Case> cases = {
      {"a non-key event adds nothing", false, "probe", 1, {0, 1, 2}, {"probe"}},
      {"a key event replaces the earliest non-key row", false, "fail", 1, {0, 2, 3}, {"probe", "fail"}},
      {"each candidate of a key event replaces one", false, "probe_ok", 3, {0, 4, 5},
       {"probe", "probe_ok", "probe_ok", "probe_ok"}},
      {"with only key rows the earliest row goes", true, "fail", 1, {1, 2, 3}, {"gate", "fail"}},
  };
  for (const auto& c : cases) {
    CollectorFixture fixture;
    if (c.allKeyRows) {
      fixture.fill(allKey);
    } else {
      fixture.fill(probeAfterStart);
    }
    ASSERT_EQ(fixture.collector.rows().size(), 128u) << c.name;
    fixture.collector.record(fixture.event(c.stage, 500, std::vector<ConnectionTelemetryCandidate>(c.candidates,
                                                                                                   {"lan", "ssh"})));

    const Json& rows = fixture.collector.rows();
    EXPECT_EQ(rows.size(), 128u) << c.name;
    const auto indexes = fixture.rowIndexes();
    EXPECT_EQ(std::vector<std::int64_t>(indexes.begin(), indexes.begin() + 3), c.firstIndexes) << c.name;
    std::vector<std::string> lastStages;
    // Only as many rows as the case lists are compared, counted back from the end. Naming the old
    // stage before the new ones also shows that no extra row was added.
    for (std::size_t index = rows.size() - c.lastStages.size(); index < rows.size(); ++index) {
      lastStages.push_back(rows[index]["stage"].get<std::string>());
    }
    EXPECT_EQ(lastStages, c.lastStages) << c.name;
  }
}

TEST(ConnectionTelemetryCollector, fills_winner_fields_from_the_winning_candidate) {
  struct Case {
    std::string name;
    std::optional<ConnectionTelemetryCandidate> winner;
    std::string outcome;
    Json routeClass;
    std::string sameNetwork;
  };
  // Having a winner decides the outcome, not having a route class: iroh with relay reports
  // "winner" with a null class. Of these cases only the lan winner makes same_network "likely".
  const std::vector<Case> cases = {
      {"a winner on the LAN", ConnectionTelemetryCandidate{"lan", "ssh"}, "winner", "p0", "likely"},
      {"a relayed winner", ConnectionTelemetryCandidate{"account_relay", "app_auth_tcp_v1"}, "winner", "p4a",
       "unknown"},
      {"a winner whose route has no class", ConnectionTelemetryCandidate{"iroh", "relay"}, "winner", nullptr,
       "unknown"},
      {"no winner", std::nullopt, "failed", nullptr, "unknown"},
  };
  for (const auto& c : cases) {
    CollectorFixture fixture;
    // No event was recorded, so this also shows that an attempt without rows still produces a
    // report.
    fixture.collector.finishOnce(c.winner);
    ASSERT_EQ(fixture.reports.size(), 1u) << c.name;
    const Json& report = fixture.reports[0];
    EXPECT_EQ(report["outcome"], c.outcome) << c.name;
    EXPECT_EQ(report["winner"], c.routeClass) << c.name;
    EXPECT_EQ(report["route_class"], c.routeClass) << c.name;
    EXPECT_EQ(report["same_network"], c.sameNetwork) << c.name;
  }
}

TEST(ConnectionTelemetryCollector, builds_the_report_dated_by_the_start_with_its_keys_in_order) {
  // The start is 1767225600 seconds plus 123456 microseconds, which is the occurred_at expected
  // below. The fraction shows that microseconds are not cut from the date.
  VirtualClock clock(1767225600LL * 1000000 + 123456);
  std::vector<Json> reports;
  ConnectionTelemetryCollector collector(
      clock,
      {.attemptId = "0d3c9a4e-2f1b-4c5d-8e6f-7a8b9c0d1e2f",
       .previousAttemptId = "9f8e7d6c-5b4a-4321-8fed-cba987654321",
       .trigger = "Reconnect",
       .hostInstallationId = "host-install-1",
       .hostAppBuild = std::nullopt,
       .hostHealthSnapshot = Json{{"v", 1}},
       .networkType = "wifi"},
      [] { return true; }, [] { return Json{{"client_ip", "203.0.113.7"}, {"host_asn", 4294967296}}; },
      [&](Json report) { reports.push_back(std::move(report)); });
  auto start = ConnectionTelemetryEvent{};
  start.time = collector.startedAt();
  start.stage = "start";
  start.result = "snapshot";
  collector.record(start);
  // Moving the clock after construction separates the two times: elapsed_ms becomes 2750 while
  // occurred_at stays at the start.
  clock.shiftWallClock(std::chrono::milliseconds(2750));
  collector.finishOnce(ConnectionTelemetryCandidate{"tailscale", "ssh"});

  ASSERT_EQ(reports.size(), 1u);
  const Json& report = reports[0];
  // Network keys are appended after schema_version, so the whole list fixes one order for the
  // complete report.
  std::vector<std::string> expectedKeys = {
      "attempt_id", "client_key_fp8", "registered_key_match", "host_health_snapshot", "previous_attempt_id",
      "host_installation_id", "host_app_build", "trigger", "outcome", "network_type", "same_network", "winner",
      "route_class", "elapsed_ms", "events", "occurred_at", "schema_version"};
  expectedKeys.insert(expectedKeys.end(), kNetworkKeys.begin(), kNetworkKeys.end());
  EXPECT_EQ(keysOf(report), expectedKeys);
  EXPECT_EQ(report["attempt_id"], "0d3c9a4e-2f1b-4c5d-8e6f-7a8b9c0d1e2f");
  EXPECT_EQ(report["previous_attempt_id"], "9f8e7d6c-5b4a-4321-8fed-cba987654321");
  // Nothing given to the collector supplies these two values. The keys are still written, as null,
  // so the set of keys does not depend on what is known.
  EXPECT_EQ(report["client_key_fp8"], nullptr);
  EXPECT_EQ(report["registered_key_match"], nullptr);
  EXPECT_EQ(report["host_health_snapshot"], (Json{{"v", 1}}));
  EXPECT_EQ(report["host_app_build"], nullptr);
  EXPECT_EQ(report["trigger"], "manual") << "only the exact word makes a reconnect";
  EXPECT_EQ(report["network_type"], "wifi");
  EXPECT_EQ(report["elapsed_ms"], 2750);
  EXPECT_EQ(report["occurred_at"], "2026-01-01T00:00:00.123456Z");
  EXPECT_EQ(report["schema_version"], 1);
  EXPECT_EQ(report["events"], Json::array({Json{{"at_ms", 0}, {"stage", "start"}, {"result", "snapshot"}}}));
  EXPECT_EQ(report["client_ip"], "203.0.113.7");
  // The provider returned 4294967296, so the raw network object was filtered on its way into the
  // report.
  EXPECT_EQ(report["host_asn"], nullptr);
  EXPECT_TRUE(collector.rows().empty());
}

// Feeds values that break the limits through the whole path and then applies the report validator,
// so the collector's filtering and the validator's rules cannot drift apart unnoticed.
TEST(ConnectionTelemetryCollector, hands_on_a_report_the_host_inbox_and_backend_accept) {
  CollectorFixture fixture;
  auto start = fixture.event("start");
  start.result = "snapshot";
  auto probe = fixture.event("probe", 20, {{"lan", "ssh"}, {"iroh", "webrtc"}, {"iroh", "relay"}});
  // The four numbers meet both rules: 300 and 250000 are clamped to 255 and 100000, while 99 and
  // 5000 disappear.
  probe.details = {{"candidate_index", 300}, {"http_status", 99}, {"close_code", 5000}, {"raw_count", 250000}};
  auto failed = fixture.event("fail", 900, {{"relay", "quic"}});
  failed.details = {{"pin_observed_fp8", "0A1B2C3D"}, {"pin_check", "mismatched"}};
  failed.errorKind = "authentication";
  failed.errorDetail = "SSHAuthFailError";
  failed.failurePhase = "ssh_auth";
  failed.durationMs = -4;
  auto ready = fixture.event("ready", 1900, {{"tailscale", "ssh"}});
  ready.result = "taken_over";
  // The events give 1, 3, 1 and 1 rows, six in all. That puts the first probe candidate at index 1
  // and the failure at index 4 in the checks below.
  for (const auto& event : {start, probe, failed, ready}) fixture.collector.record(event);
  fixture.collector.finishOnce(ConnectionTelemetryCandidate{"tailscale", "ssh"});

  ASSERT_EQ(fixture.reports.size(), 1u);
  const Json& report = fixture.reports[0];
  EXPECT_TRUE(validTelemetryReport(report)) << report.dump();
  // The validator's verdict is backed by a direct check that the report has no key outside the
  // published list.
  for (const auto& key : keysOf(report)) {
    EXPECT_TRUE(std::find(connection_telemetry_report::kKeys.begin(), connection_telemetry_report::kKeys.end(),
                          key) != connection_telemetry_report::kKeys.end())
        << key;
  }
  const Json& rows = report["events"];
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1]["candidate_index"], 255);
  EXPECT_EQ(rows[1]["raw_count"], 100000);
  EXPECT_FALSE(rows[1].contains("http_status"));
  EXPECT_FALSE(rows[1].contains("close_code"));
  EXPECT_FALSE(rows[4].contains("pin_observed_fp8"));
  EXPECT_EQ(rows[4]["duration_ms"], 0);
  EXPECT_EQ(rows[4]["transport"], "unknown");
}

// Both words are matched exactly and have different fallbacks: an unlisted trigger becomes
// "manual", an unlisted network type "unknown". "WIFI" therefore ends as "unknown", although
// "wifi" is a known word.
TEST(ConnectionTelemetryCollector, normalises_trigger_and_network_type_words) {
  struct Case {
    std::string trigger, networkType;
    std::string expectedTrigger, expectedNetworkType;
  };
  const std::vector<Case> cases = {
      {"reconnect", "ethernet", "reconnect", "ethernet"},
      {"manual", "cellular", "manual", "cellular"},
      {"", "other", "manual", "other"},
      {"retry", "WIFI", "manual", "unknown"},
      {"reconnect", "bluetooth", "reconnect", "unknown"},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    Json report;
    // The callback writes to report by reference, so report is declared first and outlives the
    // collector.
    ConnectionTelemetryCollector collector(
        clock, {.attemptId = "a", .trigger = c.trigger, .hostInstallationId = "h", .networkType = c.networkType},
        [] { return true; }, [] { return Json::object(); }, [&](Json finished) { report = std::move(finished); });
    collector.finishOnce();
    EXPECT_EQ(report["trigger"], c.expectedTrigger) << c.trigger;
    EXPECT_EQ(report["network_type"], c.expectedNetworkType) << c.networkType;
  }
}

TEST(ConnectionTelemetryCollector, reports_once_and_never_after_consent_is_withdrawn_or_it_is_discarded) {
  struct Case {
    std::string name;
    std::function<void(CollectorFixture&)> steps;
    std::size_t reports;
  };
  // A refusal is final. When record meets it, the collector ends at once, so allowing again before
  // finishOnce brings no report. Consent is asked again at the end, so rows gathered earlier are
  // discarded if it was withdrawn in between. After a second finishOnce there is still only the
  // first report.
  const std::vector<Case> cases = {
      {"finished twice",
       [](CollectorFixture& f) {
         f.collector.finishOnce(ConnectionTelemetryCandidate{"lan", "ssh"});
         f.collector.finishOnce();
       },
       1},
      {"consent withdrawn before an event",
       [](CollectorFixture& f) {
         f.allowed = false;
         f.collector.record(f.event("probe"));
         f.allowed = true;
         f.collector.finishOnce();
       },
       0},
      {"consent withdrawn before the end",
       [](CollectorFixture& f) {
         f.collector.record(f.event("probe"));
         f.allowed = false;
         f.collector.finishOnce();
       },
       0},
      {"discarded", [](CollectorFixture& f) { f.collector.discard(); f.collector.finishOnce(); }, 0},
  };
  for (const auto& c : cases) {
    CollectorFixture fixture;
    c.steps(fixture);
    EXPECT_EQ(fixture.reports.size(), c.reports) << c.name;
    // Whichever way an attempt ends, with a report or without one, the collector counts as
    // finished and keeps no rows.
    EXPECT_TRUE(fixture.collector.finished()) << c.name;
    EXPECT_TRUE(fixture.collector.rows().empty()) << c.name;
  }

  CollectorFixture fixture;
  fixture.collector.record(fixture.event("start"));
  fixture.collector.finishOnce();
  fixture.collector.record(fixture.event("fail"));
  EXPECT_TRUE(fixture.collector.rows().empty()) << "an event after the end is ignored";
  ASSERT_EQ(fixture.reports.size(), 1u);
  // The late "fail" event changed neither the emptied rows nor the report already handed on, which
  // still has just its "start" row.
  EXPECT_EQ(fixture.reports[0]["events"].size(), 1u);
}

TEST(ConnectionTelemetryCollector, trims_a_large_report_from_the_front_keeping_key_stages) {
  // Rows full of details the allow-list keeps, so 128 of them are well
  // beyond the size limit; every eighth row is a key stage.
  CollectorFixture large;
  // Exactly 128 events, so the row limit removes none and any loss comes from the size limit.
  // Multiples of 8 from 0 to 120 give 16 key rows, and the other 112 are dial rows.
  for (int index = 0; index < 128; ++index) {
    auto next = large.event(index % 8 == 0 ? "commit_start" : "dial", index, {{"public_direct", "ssh"}});
    next.details = {{"candidate_index", index},
                    {"error_detail", "RELAY_DOWNSTREAM_AUTH_FAILED"},
                    {"error_cause", "iroh:transportClosed"},
                    {"deny_reason", "account_policy_unavailable"},
                    {"host_key_algorithm", "ecdsa-sha2-nistp256"},
                    {"pin_check", "algorithm_mismatch"},
                    {"pin_expected_fp8", "0a1b2c3d"},
                    {"pin_observed_fp8", "4e5f6a7b"},
                    {"route_name", "account_relay"},
                    {"reason", "runtime_init_failed"}};
    next.errorKind = "unavailable";
    next.durationMs = 1000 + index;
    large.collector.record(next);
  }
  // Guards the test itself: if shorter rows ever fit into 40000 bytes, nothing would be trimmed
  // and the checks below would prove nothing.
  ASSERT_GT(connection_telemetry_report::encodedSize(Json{{"events", large.collector.rows()}}), 40000u);
  large.collector.finishOnce();

  ASSERT_EQ(large.reports.size(), 1u);
  // A copy, because truncated_count is erased from it further down. The rows reference points into
  // this copy.
  Json report = large.reports[0];
  const Json& rows = report["events"];
  const auto removed = 128 - static_cast<std::int64_t>(rows.size());
  ASSERT_GT(removed, 0);
  // The last row records how many rows were taken out, so a reader of the report can tell a
  // trimmed list from a short one.
  EXPECT_EQ(rows.back()["truncated_count"], removed);
  std::size_t keyRows = 0;
  for (const auto& row : rows) keyRows += row["stage"] == "commit_start";
  EXPECT_EQ(keyRows, 16u) << "every key row survives";
  // The dial rows left are the latest ones: their indexes run on to the end.
  std::vector<std::int64_t> dialIndexes;
  for (const auto& row : rows) {
    if (row["stage"] == "dial") dialIndexes.push_back(row["candidate_index"].get<std::int64_t>());
  }
  ASSERT_FALSE(dialIndexes.empty());
  EXPECT_EQ(dialIndexes.back(), 127);
  // All removed rows must be dial rows, as the 16 key rows are still there.
  EXPECT_EQ(static_cast<std::int64_t>(dialIndexes.size()), 112 - removed);
  for (std::size_t index = 1; index < dialIndexes.size(); ++index) {
    const std::int64_t previous = dialIndexes[index - 1];
    // Dial indexes skip the multiples of 8, so 7 is followed by 9, a step of 2, and 9 by 10, a
    // step of 1. With 127 as the last index, unbroken steps mean that only the oldest dial rows
    // were removed.
    EXPECT_EQ(dialIndexes[index], previous + (previous % 8 == 7 ? 2 : 1));
  }
  // The size limit is checked without the count, since that mark describes the trimming and is not
  // part of what had to fit.
  report["events"].back().erase("truncated_count");
  EXPECT_LE(connection_telemetry_report::encodedSize(report), 40000u);
}

}  // namespace
}  // namespace vessa
