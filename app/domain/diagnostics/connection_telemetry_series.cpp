/*
 * Groups the connection attempts to each host into series and decides which reports go out, so
 * that a run of identical failures is sent as one report with a count. hosts_ holds one JSON entry
 * per host, carrying the series id, index, unacknowledged count and newest report. complete
 * advances that entry and returns what to send. acknowledge must follow once reports are stored,
 * because it resets the count, drops a closing report and records the signature and time that
 * folding depends on.
 */
#include "domain/diagnostics/connection_telemetry_series.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/utf16.h"
#include "core/text/uuid.h"
#include "domain/diagnostics/connection_telemetry_report.h"

namespace vessa {

namespace {

constexpr std::int64_t kMaxRetryDelayMs = 600'000;
// Identical failures closer together than this after a stored report are
// folded into the next one, at most ten to a report.
constexpr std::int64_t kFoldSeconds = 300;
constexpr std::int64_t kMaxFolded = 10;

// Fields that make two events the same for folding. duration_ms is not among them, so failures
// that differ only in timing still match.
constexpr std::array<const char*, 12> kEventSignatureKeys = {
    "stage",      "result",        "route_class",  "route_name",  "error_kind", "error_detail",
    "error_cause", "failure_phase", "error_origin", "deny_reason", "pin_check",  "reason"};
constexpr std::array<const char*, 7> kHealthSignatureKeys = {
    "iroh_state", "presence_state", "managed_state", "managed_permissions", "sshd_config", "login_user_match",
    "client_keys"};

Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? Json() : *found;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
  const Json value = member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::int64_t integerMember(const Json& object, const char* key) {
  const Json value = member(object, key);
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

Json snapshotOf(const Json& series) {
  Json report = member(series, "pending");
  if (!report.is_object()) report = Json::object();
  report["represented_attempts"] = integerMember(series, "pending_count");
  return report;
}

}  // namespace

bool isTelemetryRetrySource(const std::string& word) {
  return std::find(connection_telemetry_report::kRetrySources.begin(), connection_telemetry_report::kRetrySources.end(),
                   word) != connection_telemetry_report::kRetrySources.end();
}

ConnectionTelemetrySeries::ConnectionTelemetrySeries(Json hosts, std::function<std::string()> newId)
    : hosts_(hosts.is_object() ? std::move(hosts) : Json::object()),
      newId_(newId ? std::move(newId) : std::function<std::string()>(uuidV4)) {}

std::string ConnectionTelemetrySeries::signature(const Json& report) {
  std::vector<std::string> events;
  const Json rows = member(report, "events");
  if (rows.is_array()) {
    for (const Json& row : rows) {
      Json event = Json::object();
      for (const char* key : kEventSignatureKeys) {
        if (row.is_object() && row.contains(key)) event[key] = row[key];
      }
      events.push_back(toJsonText(event));
    }
  }
  // Sorted as UTF-16 code units compare, so every platform orders alike.
  std::sort(events.begin(), events.end(),
            [](const std::string& a, const std::string& b) { return toUtf16(a) < toUtf16(b); });
  // unique removes only neighbours, hence the sort first. Five equal rows thus sign like one, and
  // row order does not matter.
  events.erase(std::unique(events.begin(), events.end()), events.end());
  Json parts = Json::array();
  parts.push_back(member(report, "outcome"));
  Json eventList = Json::array();
  for (const auto& event : events) eventList.push_back(event);
  parts.push_back(std::move(eventList));
  parts.push_back(member(report, "client_key_fp8"));
  parts.push_back(member(report, "registered_key_match"));
  // The health part is added only when the key is there, so a report without a snapshot never
  // signs like one with a null snapshot, which adds an empty object.
  if (report.is_object() && report.contains("host_health_snapshot")) {
    const Json health = member(report, "host_health_snapshot");
    Json facts = Json::object();
    for (const char* key : kHealthSignatureKeys) {
      if (health.is_object() && health.contains(key)) facts[key] = health[key];
    }
    parts.push_back(std::move(facts));
  }
  return toJsonText(parts);
}

std::vector<Json> ConnectionTelemetrySeries::complete(const Json& report, std::int64_t delayMs, bool longRun,
                                                       bool newSeries, const std::optional<std::string>& retrySource,
                                                       Instant now) {
  std::vector<Json> output;
  const std::string host = textMember(report, "host_installation_id").value_or("");
  Json series;
  if (const auto found = hosts_.find(host); found != hosts_.end() && found->is_object()) series = *found;
  // A series whose closing report is still waiting ignores the request.
  if (newSeries && series.is_object() && !series.contains("closing")) {
    if (integerMember(series, "pending_count") > 0) output.push_back(snapshotOf(series));
    series = nullptr;
  }
  // Read after a requested reset, so the first attempt of a new series never folds.
  const bool existed = series.is_object();
  // Index -1 becomes 0 for the first attempt through the increment below.
  if (!existed) series = Json{{"id", newId_()}, {"index", -1}, {"pending_count", 0}};
  // The closing report is kept in the new series and returned by later calls too, until
  // acknowledge erases it. Clearing output lets a fresh and a waiting one take the same path, so
  // it appears once, ahead of the current report.
  if (!output.empty()) series["closing"] = output.front();
  output.clear();
  if (series.contains("closing") && series["closing"].is_object()) output.push_back(series["closing"]);
  // Index and count rise together and only the count is reset, which keeps represented_attempts
  // within retry_index + 1 as seriesValid demands.
  series["index"] = integerMember(series, "index") + 1;
  series["pending_count"] = integerMember(series, "pending_count") + 1;

  Json pending = report.is_object() ? report : Json::object();
  pending["attempt_series_id"] = series["id"];
  pending["retry_index"] = series["index"];
  pending["retry_source"] = retrySource && isTelemetryRetrySource(*retrySource) ? *retrySource : "backoff";
  pending["retry_delay_ms"] = std::clamp<std::int64_t>(delayMs, 0, kMaxRetryDelayMs);
  series["pending"] = pending;

  bool folds = false;
  // The count already includes this attempt: after an acknowledged report, failures 1 to 9 can
  // fold, and the tenth goes out with represented_attempts 10. A series with no stored signature
  // or no readable sent_at never folds.
  if (existed && !longRun && member(report, "outcome") == "failed" &&
      integerMember(series, "pending_count") < kMaxFolded && textMember(series, "signature") == signature(report)) {
    if (const auto sentAt = textMember(series, "sent_at")) {
      if (const auto sent = Instant::parseIso8601(*sentAt)) {
        const std::int64_t since = now.microsecondsSinceEpoch() - sent->microsecondsSinceEpoch();
        folds = since < kFoldSeconds * 1'000'000;
      }
    }
  }
  // Sending leaves pending_count alone; until the report is acknowledged, the next snapshot still
  // includes its attempt.
  if (!folds) output.push_back(snapshotOf(series));
  hosts_[host] = std::move(series);
  return output;
}

void ConnectionTelemetrySeries::acknowledge(const std::vector<Json>& stored, Instant storedAt) {
  for (const Json& report : stored) {
    const std::string host = textMember(report, "host_installation_id").value_or("");
    const auto found = hosts_.find(host);
    if (found == hosts_.end() || !found->is_object()) continue;
    Json& series = *found;
    // Only the current attempt clears the count. If index 3 is acknowledged after index 4 has
    // completed, the count stays, since the snapshot for 4 includes those attempts.
    if (member(series, "id") == member(report, "attempt_series_id") &&
        member(series, "index") == member(report, "retry_index")) {
      series["pending_count"] = 0;
      series["signature"] = signature(report);
      series["sent_at"] = storedAt.toUtc().toIso8601();
    }
    // A closing report carries the previous series' id, so it is matched by attempt_id instead.
    if (series.contains("closing") && member(series["closing"], "attempt_id") == member(report, "attempt_id")) {
      series.erase("closing");
    }
  }
}

void ConnectionTelemetrySeries::retainHosts(const std::function<bool(const std::string&)>& keep) {
  for (auto it = hosts_.begin(); it != hosts_.end();) {
    if (keep(it.key())) {
      ++it;
    } else {
      // erase returns the next position, so the loop must not advance again. The host's
      // unacknowledged reports go with its entry.
      it = hosts_.erase(it);
    }
  }
}

}  // namespace vessa
