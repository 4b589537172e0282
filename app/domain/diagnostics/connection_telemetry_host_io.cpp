/*
 * Checks a telemetry report field by field before it is passed on. validTelemetryReport first
 * refuses unknown keys, then tests the retry series, the optional fields, the health snapshot and
 * the event rows, stopping at the first failure. Missing and null count alike for the fields read
 * through present. Nothing is repaired: one bad value refuses the whole report, and the envelope
 * check then refuses every report sent with it.
 */
#include "domain/diagnostics/connection_telemetry_host_io.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/uuid.h"
#include "domain/diagnostics/connection_health.h"
#include "domain/diagnostics/connection_telemetry.h"
#include "domain/diagnostics/connection_telemetry_report.h"
#include "domain/diagnostics/telemetry_values.h"

namespace vessa {

namespace {

using telemetry_values::among;
using telemetry_values::integerIn;
using telemetry_values::isFingerprint8;
using telemetry_values::jsonInteger;
using telemetry_values::textAmong;

constexpr std::int64_t kMaxRetries = 1000000;
constexpr std::int64_t kMaxRetryDelayMs = 600000;
// One hour, the same ceiling the collector's elapsedMsAt clamps to.
constexpr std::int64_t kMaxDurationMs = 3600000;

using connection_telemetry_report::kRetrySources;

constexpr auto kKeyMatches = std::to_array<std::string_view>({"yes", "no", "unknown"});

// A word missing from these lists fails its row, and with it the whole report, so a stage or
// result newly emitted by the device has to be added here too.
constexpr auto kStages = std::to_array<std::string_view>({
    "start", "probe_ok", "ready", "cancel", "fail", "grace", "commit_start", "commit_end", "probe_winner",
    "final_winner", "gate", "candidates", "probe", "dial", "activate", "winner", "relayFallback", "upgradeProbe",
    "upgrade", "presenceVerify", "died"});
constexpr auto kResults = std::to_array<std::string_view>({
    "skipped", "snapshot", "freeDirect", "reachable", "unreachable", "selected", "succeeded", "failed", "fallback",
    "hit", "deferred", "taken_over", "miss", "noCandidates", "unsupported", "verified", "missingKey", "expired",
    "badSignature", "parse", "presenceLiveTracked", "presenceLiveAbsent", "presenceStaleTracked",
    "presenceStaleAbsent"});
constexpr auto kRouteClasses = std::to_array<std::string_view>({
    "p0", "p1", "p2", "p3_web", "p3_native", "p4a", "p4b", "p5"});
constexpr auto kTransports = std::to_array<std::string_view>({
    "ssh", "app_auth_tcp_v1", "iroh", "webrtc", "relay", "unknown"});
constexpr auto kErrorKinds = std::to_array<std::string_view>({
    "timeout", "authentication", "policy", "transport", "unavailable", "unknown"});

// Null stands for a field the device had no value for.
const Json* present(const Json& report, const char* key) {
  // A non-null result points into `report`, so it is usable only while the report lives unchanged.
  const auto found = report.find(key);
  return found == report.end() || found->is_null() ? nullptr : &*found;
}

bool isUuidText(const Json& value) {
  return value.is_string() && isUuid(value.get_ref<const std::string&>());
}

// Series fields come as a set: one of them alone says nothing about how
// many attempts the report stands for.
bool seriesValid(const Json& report) {
  const Json* series = present(report, "attempt_series_id");
  const Json* index = present(report, "retry_index");
  const Json* represented = present(report, "represented_attempts");
  if (!series && !index && !represented) return true;
  if (!series || !index || !represented || !isUuidText(*series)) return false;
  if (!integerIn(*index, 0, kMaxRetries) || !integerIn(*represented, 1, kMaxRetries)) return false;
  // Indexes count from 0, so at index 4 five attempts have been made and 5 is the most a report
  // can represent; 6 fails. The dereferences rely on both integerIn tests having passed.
  return *jsonInteger(*represented) <= *jsonInteger(*index) + 1;
}

bool eventValid(const Json& event) {
  if (!event.is_object()) return false;
  Json details = Json::object();
  for (auto item = event.begin(); item != event.end(); ++item) {
    const std::string& key = item.key();
    const Json& value = item.value();
    bool valid = true;
    if (key == "stage") {
      valid = textAmong(value, kStages);
    } else if (key == "result") {
      valid = textAmong(value, kResults);
    } else if (key == "route_class") {
      // The device writes null for a candidate whose route has no class.
      valid = value.is_null() || textAmong(value, kRouteClasses);
    } else if (key == "transport") {
      valid = textAmong(value, kTransports);
    } else if (key == "error_kind") {
      valid = textAmong(value, kErrorKinds);
    } else if (key == "duration_ms") {
      valid = integerIn(value, 0, kMaxDurationMs);
    } else {
      // Keys without a check of their own are gathered and judged together below. An unknown one
      // is dropped by telemetryEventDetails, so the result no longer equals what went in and the
      // row fails.
      details[key] = value;
    }
    if (!valid) return false;
  }
  // Anything the device's allow-list would rewrite, clamp or drop was not
  // made by the device.
  return telemetryEventDetails(details) == details;
}

bool eventsValid(const Json& report) {
  const Json* events = present(report, "events");
  // A report without events is accepted, and so is an empty array; 128 rows are within the limit
  // and 129 are not.
  if (!events) return true;
  return events->is_array() && events->size() <= connection_telemetry_report::kMaxEventRows &&
         std::all_of(events->begin(), events->end(), eventValid);
}

}  // namespace

bool validTelemetryReport(const Json& report) {
  if (!report.is_object()) return false;
  for (auto item = report.begin(); item != report.end(); ++item) {
    // Names are checked regardless of value, so an unknown key fails even when it holds null.
    if (!among(connection_telemetry_report::kKeys, item.key())) return false;
  }
  if (!seriesValid(report)) return false;
  // Each optional field is tested only when it has a value; present gives a null pointer
  // otherwise, and the && keeps that from being dereferenced.
  if (const Json* delay = present(report, "retry_delay_ms"); delay && !integerIn(*delay, 0, kMaxRetryDelayMs)) {
    return false;
  }
  if (const Json* source = present(report, "retry_source"); source && !textAmong(*source, kRetrySources)) return false;
  if (const Json* match = present(report, "registered_key_match"); match && !textAmong(*match, kKeyMatches)) {
    return false;
  }
  if (const Json* fingerprint = present(report, "client_key_fp8"); fingerprint && !isFingerprint8(*fingerprint)) {
    return false;
  }
  const Json* health = present(report, "host_health_snapshot");
  if (health && !connectionHealthValid(*health)) return false;
  return eventsValid(report);
}

}  // namespace vessa
