/*
 * Collects the events of one connection attempt and hands a single report to a sink. record()
 * makes one row for each candidate of an event through rowFor(), and finishOnce() wraps the rows
 * with the attempt's data and network fields, trims the result and passes it on. Permission is
 * asked again at each event and at the end; a refusal drops the rows and leaves the collector
 * finished. Event details pass a filter that knows each accepted key, and row times count from the
 * collector's construction.
 */
#include "domain/diagnostics/connection_telemetry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/text_checks.h"
#include "core/text/utf8.h"
#include "domain/diagnostics/connection_telemetry_report.h"
#include "domain/diagnostics/telemetry_network_profile.h"
#include "domain/diagnostics/telemetry_values.h"

namespace vessa {

namespace {

using telemetry_values::among;
using telemetry_values::isFingerprint8;
using telemetry_values::jsonInteger;
using telemetry_values::textAmong;

// One hour. Times beyond it are cut to this value, not dropped.
constexpr std::int64_t kMaxMillis = 3600000;

constexpr auto kErrorDetailWords = std::to_array<std::string_view>({
    "SSHHostkeyError", "SSHAuthFailError", "SSHAuthAbortError", "SSHSocketError", "SSHHandshakeError", "SSHPacketError",
    "SSHStateError", "SocketException", "WebSocketException", "TimeoutException", "unknown", "unknown_403",
    "service_suspended", "policy_unavailable", "account_policy_unavailable", "relay_target_unauthorized",
    "account_deleted", "attempt_or_winner_conflict", "RELAY_TARGET_INVALID", "RELAY_TARGET_UNAUTHORIZED",
    "RELAY_LOOP_FORBIDDEN", "RELAY_NO_DIRECT_ROUTE", "RELAY_DOWNSTREAM_TIMEOUT", "RELAY_DOWNSTREAM_REFUSED",
    "RELAY_DOWNSTREAM_AUTH_FAILED", "RELAY_BUSY", "RELAY_INTERNAL", "machine_agent_offline", "relay_not_activated",
    "relay_activated_elsewhere", "relay_gate_unknown_host", "relay_cooldown", "no_route", "cancelled",
    "iroh:directReady", "iroh:relayedOnly", "iroh:cancelled", "iroh:invalidSignal", "iroh:authRejected",
    "iroh:pathTimeout", "iroh:udpBlocked", "iroh:transportClosed", "iroh:ffiPanic", "iroh:unknown"});

constexpr auto kFailurePhases = std::to_array<std::string_view>({
    "probe", "tcp", "app_auth", "ssh_auth", "commit", "transport"});
constexpr auto kErrorOrigins = std::to_array<std::string_view>({
    "ssh", "p4_host", "h_admission", "p4_lease", "p5_upgrade", "p5_activate", "policy_lookup", "cache", "iroh",
    "socket"});
constexpr auto kPinChecks = std::to_array<std::string_view>({
    "not_configured", "matched", "mismatched", "algorithm_mismatch", "not_reached"});
constexpr auto kHostKeyAlgorithms = std::to_array<std::string_view>({
    "ssh-ed25519", "ssh-rsa", "rsa-sha2-256", "rsa-sha2-512", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "unknown"});
constexpr auto kHostKeyMatches = std::to_array<std::string_view>({"yes", "no", "unknown", "not_configured"});
constexpr auto kRouteNames = std::to_array<std::string_view>({
    "lan", "tailscale", "public_direct", "iroh", "account_relay", "accountRelay", "relay", "user_relay", "unknown"});
constexpr auto kReasons = std::to_array<std::string_view>({
    "active_streams", "takeover_rejected", "grace_expired", "lost_race", "commit_failed", "timeout", "compile",
    "platform", "account", "no_descriptor", "descriptor_stale", "runtime_init_failed", "app_hidden", "no_device_key"});
constexpr auto kMillisKeys = std::to_array<std::string_view>({
    "probe_ms", "tcp_ms", "app_auth_ms", "ssh_ms", "budget_ms", "timer_late_ms", "at_ms", "deadline_ms",
    "ssh_authenticated_ms", "prepare_ms", "handoff_ms"});

// What one detail entry becomes: the value to keep, or none to drop it.
std::optional<Json> filtered(std::string_view key, const Json& value) {
  // Keeps the value unchanged or drops the entry, for words, flags and fingerprints.
  const auto keptIf = [&](bool keep) { return keep ? std::optional<Json>(value) : std::nullopt; };
  // For measures and counts, where the nearest bound still tells something: a "tcp_ms" of -5
  // becomes 0 and a "candidate_index" of 300 becomes 255.
  const auto clamped = [&](std::int64_t low, std::int64_t high) -> std::optional<Json> {
    const auto number = jsonInteger(value);
    if (!number) return std::nullopt;
    return Json(std::clamp(*number, low, high));
  };
  // For codes, where clamping would turn one code into another: an "http_status" of 700 is
  // dropped, not reported as 599.
  const auto inRange = [&](std::int64_t low, std::int64_t high) {
    const auto number = jsonInteger(value);
    return keptIf(number && *number >= low && *number <= high);
  };

  // An error word outside the list still shows that something failed, so it is replaced by
  // "unknown", while the other word lists drop what they do not know.
  if (key == "error_detail" || key == "error_cause" || key == "deny_reason") {
    return textAmong(value, kErrorDetailWords) ? value : Json("unknown");
  }
  if (key == "failure_phase") return keptIf(textAmong(value, kFailurePhases));
  if (key == "error_origin") return keptIf(textAmong(value, kErrorOrigins));
  if (key == "pin_check") return keptIf(textAmong(value, kPinChecks));
  if (key == "host_key_algorithm") return keptIf(textAmong(value, kHostKeyAlgorithms));
  if (key == "host_key_current_match") return keptIf(textAmong(value, kHostKeyMatches));
  if (key == "suspended_during_attempt") return keptIf(value.is_boolean());
  if (key == "pin_expected_fp8" || key == "pin_observed_fp8") {
    return keptIf(isFingerprint8(value));
  }
  if (key == "http_status") return inRange(100, 599);
  if (key == "close_code") return inRange(0, 4999);
  if (key == "socket_errno") return inRange(0, 65535);
  if (among(kMillisKeys, key)) return clamped(0, kMaxMillis);
  if (key == "candidate_index") return clamped(0, 255);
  if (key == "raw_count" || key == "truncated_count") return clamped(0, 100000);
  if (key == "route_name" || key == "old_route" || key == "new_route") return keptIf(textAmong(value, kRouteNames));
  if (key == "reason") return keptIf(textAmong(value, kReasons));
  // A key without a rule above is dropped, so a new detail needs its own line here before it can
  // appear in a report.
  return std::nullopt;
}

constexpr auto kTransports = std::to_array<std::string_view>({"ssh", "app_auth_tcp_v1", "iroh", "webrtc", "relay"});
constexpr auto kErrorKinds = std::to_array<std::string_view>({
    "timeout", "authentication", "policy", "transport", "unavailable"});
constexpr auto kNetworkTypes = std::to_array<std::string_view>({"wifi", "cellular", "ethernet", "other"});
constexpr auto kLanPrefixClasses = std::to_array<std::string_view>({
    "private_v4", "cgnat_v4", "gua_v6", "ula_v6", "unknown"});

std::int64_t clampedMillis(std::int64_t milliseconds) { return std::clamp<std::int64_t>(milliseconds, 0, kMaxMillis); }

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Text of 1..maxCharacters characters with no control character, else null.
Json plainTextOrNull(const Json& value, std::size_t maxCharacters) {
  if (!value.is_string()) return nullptr;
  const auto& text = value.get_ref<const std::string&>();
  const std::size_t characters = utf8CodePointCount(text);
  // Text that is too long becomes null rather than being cut. The length counts code points, so
  // "é" is one character although it takes two bytes.
  if (characters < 1 || characters > maxCharacters || hasControlCharacter(text)) return nullptr;
  return value;
}

const Json& valueAt(const Json& object, const std::string& key) {
  // The function returns a reference, so the null for an absent key has to outlive the call; a
  // local value would be gone by then.
  static const Json kAbsent = nullptr;
  const auto found = object.find(key);
  return found == object.end() ? kAbsent : *found;
}

}  // namespace

// Most route names decide the class alone, but "iroh" and "account_relay" also need a known
// transport: "account_relay" over "relay" gives p5, over "app_auth_tcp_v1" p4a, and over "ssh"
// none. None ends up as null in rows and reports.
std::optional<std::string> telemetryRouteClass(const ConnectionTelemetryCandidate& candidate) {
  const std::string_view route = candidate.routeClass, transport = candidate.transport;
  if (route == "lan") return "p0";
  if (route == "tailscale") return "p1";
  if (route == "public_direct") return "p2";
  if (route == "iroh" && transport == "webrtc") return "p3_web";
  if (route == "iroh" && transport == "iroh") return "p3_native";
  if (route == "account_relay" && transport == "relay") return "p5";
  if (route == "account_relay" && transport == "app_auth_tcp_v1") return "p4a";
  if (route == "user_relay") return "p4b";
  if (route == "hosted_relay" || route == "relay") return "p5";
  return std::nullopt;
}

Json telemetryNetworkFields(const Json& raw) {
  // An input that is not an object is read as an empty one, so the fields set below still appear,
  // as null. The empty object is static because `fields` only refers to it.
  static const Json kEmpty = Json::object();
  const Json& fields = raw.is_object() ? raw : kEmpty;
  Json network = Json::object();
  for (const std::string prefix : {"client", "host"}) {
    const auto rawValue = [&](const char* name) -> const Json& { return valueAt(fields, prefix + "_" + name); };
    // The egress type takes names without the side and with its own spelling, so "client_as_org"
    // goes in as "asOrganization"; the prefix is given again when the report fields are made.
    const Json egress = {{"ip", rawValue("ip")},
                         {"country", rawValue("country")},
                         {"asn", rawValue("asn")},
                         {"asOrganization", rawValue("as_org")},
                         {"colo", rawValue("colo")}};
    network.update(ConnectionTelemetryEgress::fromJson(egress).toReportFields(prefix));
    network[prefix + "_timezone"] = plainTextOrNull(rawValue("timezone"), 96);
    const Json& lanClass = rawValue("lan_prefix_class");
    network[prefix + "_lan_prefix_class"] = textAmong(lanClass, kLanPrefixClasses) ? lanClass : Json(nullptr);
  }
  network["client_locale"] = plainTextOrNull(valueAt(fields, "client_locale"), 64);
  for (const std::string key : {"client_ipv6_gua", "proxy_suspected"}) {
    const Json& flag = valueAt(fields, key);
    // Null keeps "not known" apart from false, so a missing flag is not reported as a no.
    network[key] = flag.is_boolean() ? flag : Json(nullptr);
  }
  return network;
}

Json telemetryEventDetails(const Json& details) {
  Json kept = Json::object();
  if (!details.is_object()) return kept;
  for (auto item = details.begin(); item != details.end(); ++item) {
    // Builds a new object from accepted entries instead of erasing from the given one, so only
    // what the filter returns can get through.
    if (auto value = filtered(item.key(), item.value())) kept[item.key()] = std::move(*value);
  }
  return kept;
}

ConnectionTelemetryCollector::ConnectionTelemetryCollector(const Clock& clock, ConnectionTelemetryAttempt attempt,
                                                           StillAllowed stillAllowed,
                                                           NetworkFieldsSource networkFields, Sink sink)
    : clock_(clock),
      attempt_(std::move(attempt)),
      stillAllowed_(std::move(stillAllowed)),
      networkFields_(std::move(networkFields)),
      sink_(std::move(sink)),
      startedAt_(clock.now()) {
  // Settled once here because report() copies both without a further check. Any trigger but
  // "reconnect" counts as "manual", and a network type outside the list as "unknown".
  if (attempt_.trigger != "reconnect") attempt_.trigger = "manual";
  if (!among(kNetworkTypes, attempt_.networkType)) attempt_.networkType = "unknown";
}

std::int64_t ConnectionTelemetryCollector::elapsedMsAt(const Instant& time) const {
  // Saturates instead of overflowing: an event time comes from elsewhere.
  std::int64_t microseconds = 0;
  // The builtin returns true when the difference does not fit in 64 bits; the comparison then
  // picks the end of the range: the hour for a later time, 0 for an earlier one.
  if (__builtin_sub_overflow(time.microsecondsSinceEpoch(), startedAt_.microsecondsSinceEpoch(), &microseconds)) {
    return time > startedAt_ ? kMaxMillis : 0;
  }
  // The division drops the fraction, so 1999 microseconds are 1 ms; an event dated before the
  // start gives 0.
  return clampedMillis(microseconds / 1000);
}

void ConnectionTelemetryCollector::record(const ConnectionTelemetryEvent& event) {
  namespace report = connection_telemetry_report;
  if (finished_) return;
  // A refusal is final: discard() marks the collector finished, so later events and finishOnce()
  // do nothing even if permission comes back.
  if (!stillAllowed_()) {
    discard();
    return;
  }
  const bool keyStage = report::isKeyStage(event.stage);
  const auto addRow = [&](const ConnectionTelemetryCandidate* candidate) {
    // With the row list full, a row of an ordinary stage is not added, while one of a key stage
    // takes the place of the row that firstRowToDrop picks. The count therefore stays at the
    // limit, which is applied to each candidate separately.
    if (rows_.size() >= report::kMaxEventRows) {
      if (!keyStage) return;
      rows_.erase(report::firstRowToDrop(rows_));
    }
    rows_.push_back(rowFor(event, candidate));
  };
  if (event.candidates.empty()) {
    // An event without candidates still gets one row, which then has no "route_class" or
    // "transport".
    addRow(nullptr);
  } else {
    for (const auto& candidate : event.candidates) addRow(&candidate);
  }
}

Json ConnectionTelemetryCollector::rowFor(const ConnectionTelemetryEvent& event,
                                          const ConnectionTelemetryCandidate* candidate) const {
  const std::int64_t atMs = elapsedMsAt(event.time);
  Json row = Json::object();
  // Both times are written before the details are laid over the row, so an accepted detail named
  // "at_ms" or "ssh_authenticated_ms" replaces the computed value.
  if (event.stage == "ready") row["ssh_authenticated_ms"] = atMs;
  row["at_ms"] = atMs;

  // Works on a copy, into which the event's own error fields are merged. They replace details of
  // the same name and go through the same filter, so an unlisted error text becomes "unknown" here
  // as well.
  Json details = event.details.is_object() ? event.details : Json::object();
  const auto withError = [&](const char* key, const std::optional<std::string>& value) {
    if (value) details[key] = *value;
  };
  withError("error_detail", event.errorDetail);
  withError("error_cause", event.causeDetail);
  withError("failure_phase", event.failurePhase);
  withError("error_origin", event.errorOrigin);
  row.update(telemetryEventDetails(details));

  row["stage"] = event.stage;
  row["result"] = event.result;
  if (candidate != nullptr) {
    row["route_class"] = textOrNull(telemetryRouteClass(*candidate));
    // An unlisted transport is named "unknown", while a route without a class is null in the line
    // above.
    row["transport"] = among(kTransports, candidate->transport) ? candidate->transport : "unknown";
  }
  if (event.durationMs) row["duration_ms"] = clampedMillis(*event.durationMs);
  // An error type alone is enough to mark the row as failed, but its text is not copied: without a
  // listed kind the row says "unknown".
  if (event.errorKind || event.errorType) {
    row["error_kind"] = event.errorKind && among(kErrorKinds, *event.errorKind) ? *event.errorKind : "unknown";
  }
  return row;
}

void ConnectionTelemetryCollector::finishOnce(const std::optional<ConnectionTelemetryCandidate>& winner) {
  if (finished_) return;
  // Set before any callback runs, so a call back into the collector from the permission check, the
  // network source or the sink finds it finished, and the sink gets at most one report.
  finished_ = true;
  // Permission may have been withdrawn since the last event, so it is asked once more before
  // anything is built.
  if (!stillAllowed_()) {
    rows_ = Json::array();
    return;
  }
  Json finished = report(winner);
  // The report holds its own copy of the rows by now, so trimming it does not depend on the
  // collector's list.
  rows_ = Json::array();
  connection_telemetry_report::trimToSize(finished);
  sink_(std::move(finished));
}

// Ends the attempt without calling the sink.
void ConnectionTelemetryCollector::discard() {
  finished_ = true;
  rows_ = Json::array();
}

Json ConnectionTelemetryCollector::report(const std::optional<ConnectionTelemetryCandidate>& winner) const {
  const auto winnerClass = winner ? telemetryRouteClass(*winner) : std::nullopt;
  Json report = Json::object();
  report["attempt_id"] = attempt_.attemptId;
  report["client_key_fp8"] = nullptr;
  report["registered_key_match"] = nullptr;
  report["host_health_snapshot"] = attempt_.hostHealthSnapshot;
  report["previous_attempt_id"] = textOrNull(attempt_.previousAttemptId);
  report["host_installation_id"] = attempt_.hostInstallationId;
  report["host_app_build"] = attempt_.hostAppBuild ? Json(*attempt_.hostAppBuild) : Json(nullptr);
  report["trigger"] = attempt_.trigger;
  // Follows the presence of a winner, not its class: a winner whose route has no class is still
  // "winner", with null in "winner" and "route_class".
  report["outcome"] = winner ? "winner" : "failed";
  report["network_type"] = attempt_.networkType;
  // Only a "lan" winner has class p0. An empty class compares unequal, so a failed attempt says
  // "unknown".
  report["same_network"] = winnerClass == "p0" ? "likely" : "unknown";
  report["winner"] = textOrNull(winnerClass);
  report["route_class"] = textOrNull(winnerClass);
  report["elapsed_ms"] = elapsedMsAt(clock_.now());
  report["events"] = rows_;
  // The start of the attempt, not the moment of reporting; adding "elapsed_ms" gives the end,
  // unless the hour limit cut it.
  report["occurred_at"] = startedAt_.toIso8601();
  report["schema_version"] = connection_telemetry_report::kSchemaVersion;
  // The source is called only now, so the report carries the network fields as they are at the end
  // of the attempt.
  report.update(telemetryNetworkFields(networkFields_()));
  return report;
}

}  // namespace vessa
