/*
 * Checks which connection reports validTelemetryReport accepts. A complete report that passes is
 * the starting point: each table case edits a fresh copy of it and names the expected verdict, so
 * the edit alone decides the outcome. The tests go from the top-level keys through the retry
 * series and the key and health fields down to single event rows. One bad value anywhere in this
 * structure is enough to refuse the whole report.
 */
#include "domain/diagnostics/connection_telemetry_host_io.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// Has to satisfy the validator as it stands, since the unchanged report that contains it is
// expected to pass.
Json healthSnapshot() {
  return Json{{"v", 1},
              {"observed_at_ms", 1797500000000},
              {"host_app_build", 264},
              {"run_mode", "gui"},
              {"iroh_state", "starting"},
              {"iroh_detail", "unknown"},
              {"presence_state", "disconnected"},
              {"sshd_loopback", "ok"},
              {"sshd_advertised", "refused"},
              {"managed_version", 1},
              {"managed_state", "missing"},
              {"managed_permissions", "unknown"},
              {"sshd_config", "different"},
              {"login_user_match", "no"},
              {"client_keys", Json::array()}};
}

// A report as a device sends it: all of its keys, a retry series, a host
// health snapshot and event rows as the collector writes them.
Json deviceReport() {
  // Cases address the event rows by position: 0 is the start row, 1 the probe row with its error
  // details, 3 the row with truncated_count. The values also show what is allowed: a series id
  // with both capital and small hex digits, null in several fields and in the route_class of row
  // 2, and three attempts at retry_index 2, the highest count for that index.
  return Json{{"attempt_id", "3f0e8a52-6c1b-4d8e-9a77-1b2c3d4e5f60"},
              {"attempt_series_id", "A1B2C3D4-E5F6-4789-8abc-def012345678"},
              {"retry_index", 2},
              {"represented_attempts", 3},
              {"retry_source", "backoff"},
              {"retry_delay_ms", 30000},
              {"client_key_fp8", "0a1b2c3d"},
              {"registered_key_match", "yes"},
              {"host_health_snapshot", healthSnapshot()},
              {"installation_id", "inst-a"},
              {"app_build", 264},
              {"platform", "linux"},
              {"previous_attempt_id", nullptr},
              {"host_installation_id", "host-1"},
              {"host_app_build", 264},
              {"trigger", "reconnect"},
              {"outcome", "winner"},
              {"network_type", "unknown"},
              {"same_network", "likely"},
              {"winner", "p0"},
              {"route_class", "p0"},
              {"elapsed_ms", 812},
              {"events", Json::array({Json{{"at_ms", 0}, {"stage", "start"}, {"result", "snapshot"}},
                                      Json{{"at_ms", 40},
                                           {"failure_phase", "tcp"},
                                           {"error_detail", "SocketException"},
                                           {"socket_errno", 111},
                                           {"stage", "probe"},
                                           {"result", "unreachable"},
                                           {"route_class", "p1"},
                                           {"transport", "ssh"},
                                           {"duration_ms", 38},
                                           {"error_kind", "transport"}},
                                      Json{{"at_ms", 90},
                                           {"candidate_index", 1},
                                           {"stage", "dial"},
                                           {"result", "failed"},
                                           {"route_class", nullptr},
                                           {"transport", "unknown"}},
                                      Json{{"ssh_authenticated_ms", 800},
                                           {"at_ms", 800},
                                           {"stage", "ready"},
                                           {"result", "selected"},
                                           {"route_class", "p0"},
                                           {"transport", "ssh"},
                                           {"truncated_count", 4}}})},
              {"occurred_at", "2026-12-17T09:05:00.000Z"},
              {"schema_version", 1},
              {"client_ip", "203.0.113.7"},
              {"client_country", "DE"},
              {"client_asn", 3320},
              {"client_as_org", "Example Telecom"},
              {"client_colo", "FRA"},
              {"client_timezone", "Europe/Berlin"},
              {"client_locale", "de-DE"},
              {"client_lan_prefix_class", "private_v4"},
              {"client_ipv6_gua", false},
              {"host_ip", nullptr},
              {"host_country", nullptr},
              {"host_asn", nullptr},
              {"host_as_org", nullptr},
              {"host_colo", nullptr},
              {"host_timezone", nullptr},
              {"host_lan_prefix_class", "unknown"},
              {"proxy_suspected", nullptr}};
}

// change edits a copy of the valid device report, and valid is the verdict expected afterwards.
struct ReportCase {
  std::string name;
  std::function<void(Json&)> change;
  bool valid;
};

// The key is added when the report lacks it, which is how the cases with foreign keys are made.
// Key and value are copied into the returned function because it runs later, in expectCases.
std::function<void(Json&)> set(const std::string& key, Json value) {
  return [key, value](Json& report) { report[key] = value; };
}

// Leaves the key out altogether, which is a different input from setting it to null.
std::function<void(Json&)> erase(const std::string& key) {
  return [key](Json& report) { report.erase(key); };
}

// Each case starts from a new deviceReport(), so changes do not add up. A mismatch is reported
// under the name of its case and the rest still run.
void expectCases(const std::vector<ReportCase>& cases) {
  for (const auto& c : cases) {
    Json report = deviceReport();
    c.change(report);
    EXPECT_EQ(validTelemetryReport(report), c.valid) << c.name;
  }
}

// Keys are held to a fixed list: a single foreign key is enough to refuse an otherwise valid
// report, while several of the known ones may be missing.
TEST(ValidTelemetryReport, takes_the_devices_report_and_only_its_keys) {
  expectCases({
      {"as the device sends it", [](Json&) {}, true},
      {"keys that carry no rule may be left out",
       [](Json& report) {
         // All four are erased in the same case, so the report passes without any of them.
         for (const char* key : {"client_ip", "host_installation_id", "occurred_at", "platform"}) report.erase(key);
       },
       true},
      {"a user id", set("user_id", "user-1"), false},
      {"a host name", set("host_name", "desk.local"), false},
      {"the stored row's upload route", set("upload_via", "client"), false},
  });
  // The report must be the object itself. A list that holds one valid report is refused, and so is
  // the same report given as JSON text.
  EXPECT_FALSE(validTelemetryReport(Json::array({deviceReport()})));
  EXPECT_FALSE(validTelemetryReport(Json(deviceReport().dump())));
}

// Series id, index and count are either all set, or all missing or null. When set, the index runs
// from 0 to 1000000 and the count from 1 to index + 1: index 2 with count 3 passes, index 1 with
// count 3 does not.
TEST(ValidTelemetryReport, holds_the_retry_series_fields_together_and_in_range) {
  // Keeps the valid series id of the base report, so the two numbers decide the verdict.
  const auto series = [](Json index, Json represented) {
    return [index, represented](Json& report) {
      report["retry_index"] = index;
      report["represented_attempts"] = represented;
    };
  };
  // The ids without dashes and with a misplaced dash have 36 characters like a proper UUID, so a
  // check of the length alone would let them through. Index -1 with count 0 fits count = index + 1
  // and is still refused. 2.0 fails because the index must be stored as an integer. A delay may be
  // null or lie between 0 and 600000 ms, both ends included.
  expectCases({
      {"no series at all",
       [](Json& report) {
         // retry_source and retry_delay_ms stay in the report, so they are accepted without a
         // series.
         for (const char* key : {"attempt_series_id", "retry_index", "represented_attempts"}) report.erase(key);
       },
       true},
      {"series fields all null",
       [](Json& report) {
         // Null in all three fields counts the same as leaving the keys out.
         for (const char* key : {"attempt_series_id", "retry_index", "represented_attempts"}) report[key] = nullptr;
       },
       true},
      {"a series id alone",
       [](Json& report) {
         // The id is left without its two numbers, and a series given in part is refused.
         report.erase("retry_index");
         report.erase("represented_attempts");
       },
       false},
      {"counts without a series id", erase("attempt_series_id"), false},
      {"a series id that is not a UUID", set("attempt_series_id", "series-1"), false},
      {"a UUID without dashes", set("attempt_series_id", "a1b2c3d4e5f64789a8bcdef012345678abcd"), false},
      {"a UUID with a dash out of place", set("attempt_series_id", "a1b2c3d-4e5f6-4789-8abc-def012345678"), false},
      {"a UUID with a letter beyond f", set("attempt_series_id", "g1b2c3d4-e5f6-4789-8abc-def012345678"), false},
      {"the first attempt", series(0, 1), true},
      {"three attempts at the third try", series(2, 3), true},
      {"three attempts at the second try", series(1, 3), false},
      {"no attempt represented", series(0, 0), false},
      {"a negative try", series(-1, 0), false},
      {"the last try there can be", series(1000000, 1000000), true},
      {"a try past the last", series(1000001, 1), false},
      {"a try as a float", series(2.0, 3), false},
      {"a delay at its bounds", set("retry_delay_ms", 600000), true},
      {"no delay", set("retry_delay_ms", 0), true},
      {"a delay over ten minutes", set("retry_delay_ms", 600001), false},
      {"a negative delay", set("retry_delay_ms", -1), false},
      {"a delay as text", set("retry_delay_ms", "30000"), false},
      {"no known delay", set("retry_delay_ms", nullptr), true},
      {"a restart as the source", set("retry_source", "p4_restart"), true},
      {"a source the device does not use", set("retry_source", "manual"), false},
      {"no known source", set("retry_source", nullptr), true},
  });
}

// The fingerprint is text of exactly eight lower-case hex digits, so eight decimal digits given as
// a number fail. The key match is a lower-case word, not a flag.
TEST(ValidTelemetryReport, checks_the_key_fields_and_the_host_health_snapshot) {
  const auto health = [](const std::string& key, Json value) {
    // Changes one entry inside the nested snapshot and leaves the others valid. A name the
    // snapshot lacks, such as ssh_port, is added by the indexing.
    return [key, value](Json& report) { report["host_health_snapshot"][key] = value; };
  };
  // The snapshot may be null or missing, but one that is there must be an object with known keys,
  // v equal to 1 and a build above zero. Its JSON text is not taken in its place.
  expectCases({
      {"a key match unknown", set("registered_key_match", "unknown"), true},
      {"a key match in capitals", set("registered_key_match", "YES"), false},
      {"a key match as a flag", set("registered_key_match", true), false},
      {"no key fields yet",
       [](Json& report) {
         report["client_key_fp8"] = nullptr;
         report["registered_key_match"] = nullptr;
       },
       true},
      {"a key fingerprint in capitals", set("client_key_fp8", "0A1B2C3D"), false},
      {"a key fingerprint of nine digits", set("client_key_fp8", "0a1b2c3d4"), false},
      {"a key fingerprint as a number", set("client_key_fp8", 12345678), false},
      {"no health snapshot", set("host_health_snapshot", nullptr), true},
      {"health snapshot left out", erase("host_health_snapshot"), true},
      {"health with an unknown key", health("ssh_port", 22), false},
      {"health of another version", health("v", 2), false},
      {"health with build zero", health("host_app_build", 0), false},
      {"health as text", set("host_health_snapshot", healthSnapshot().dump()), false},
  });
}

// Values are checked, not corrected: a row that the filter would clamp, rewrite or strip makes the
// report invalid even when the other rows are good. Words are compared with their case, so
// Unreachable fails where unreachable passes.
TEST(ValidTelemetryReport, refuses_event_rows_the_device_would_not_have_written) {
  // The index has to name one of the four rows of the base report.
  const auto row = [](std::size_t index, const std::string& key, Json value) {
    return [index, key, value](Json& report) { report["events"][index][key] = value; };
  };
  const auto rows = [](std::size_t count) {
    return [count](Json& report) {
      Json events = Json::array();
      // Small rows that are valid in themselves. at_ms reaches 128 at most and so stays far below
      // its limit, which leaves the number of rows to decide.
      for (std::size_t i = 0; i < count; ++i)
        events.push_back(Json{{"at_ms", i}, {"stage", "probe"}, {"result", "miss"}});
      // Replaces the list instead of adding to it, so the four base rows do not count towards the
      // limit.
      report["events"] = events;
    };
  };
  // Limits are inclusive: 128 rows pass and 129 do not, a duration of 3600000 ms passes and
  // 3600001 does not. Durations are whole numbers, so 37.5 fails. A sentence with an address in
  // error_detail is refused where the base report's SocketException passes, and status 503 passes
  // where 600 does not.
  expectCases({
      {"128 rows", rows(128), true},
      {"129 rows", rows(129), false},
      {"no rows", rows(0), true},
      {"rows as an object", set("events", Json{{"0", Json{{"stage", "start"}}}}), false},
      {"a row that is not an object", [](Json& report) { report["events"].push_back("start"); }, false},
      {"an unknown stage", row(0, "stage", "connect"), false},
      {"an unknown result", row(0, "result", "ok"), false},
      {"a result in another case", row(1, "result", "Unreachable"), false},
      {"a route class beyond the list", row(1, "route_class", "p6"), false},
      {"an unknown transport", row(1, "transport", "tcp"), false},
      {"an unknown error kind", row(1, "error_kind", "crash"), false},
      {"a stage as a number", row(0, "stage", 1), false},
      {"a duration of an hour", row(1, "duration_ms", 3600000), true},
      {"a duration over an hour", row(1, "duration_ms", 3600001), false},
      {"a negative duration", row(1, "duration_ms", -1), false},
      {"a fractional duration", row(1, "duration_ms", 37.5), false},
      {"a time the filter would clamp", row(0, "at_ms", 3600001), false},
      {"a count the filter would clamp", row(3, "truncated_count", 100001), false},
      {"an error text the filter would rewrite", row(1, "error_detail", "connect to 10.0.0.5:22 refused"), false},
      {"a status the filter would drop", row(1, "http_status", 600), false},
      {"a detail the filter does not know", row(1, "host", "10.0.0.5"), false},
      {"a detail the filter keeps", row(1, "http_status", 503), true},
      {"a denial word the filter keeps", row(1, "deny_reason", "RELAY_BUSY"), true},
  });
}

}  // namespace
}  // namespace vessa
