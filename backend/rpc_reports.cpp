// Analytics, diagnostics, telemetry and install hand-off functions. Every
// identity a payload names is checked against the caller: the user against
// the token, installations against the account's devices.
#include <vector>

#include "backend/json_integer.h"
#include "backend/rpc_params.h"
#include "backend/stored_values.h"
#include "core/text/utf8.h"
#include "domain/diagnostics/connection_telemetry_host_io.h"

namespace vessa::backend {

namespace {

// The batch and report sizes are bytes of the serialized JSON array, not of the request body.
constexpr std::size_t kEventsPerBatch = 50;
constexpr std::size_t kEventBatchBytes = 256 * 1024;
constexpr std::size_t kDirectReportBytes = 240000;
constexpr std::size_t kForwardedReports = 10;
constexpr std::size_t kForwardedReportBytes = 48000;
constexpr std::size_t kAttemptIdLength = 128;
// 90 days in microseconds, 7,776,000,000,000. The LL suffix makes the whole product 64-bit; in
// 32-bit int it would overflow.
constexpr std::int64_t kConsentLifetimeMicros = 90LL * 24 * 3600 * 1000000;

// An absent member and one of another type both give none, so callers cannot tell them apart and
// treat both as missing.
std::optional<std::string> textMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Stores each event as a row of its own, all with the same received_at. The count and the total
// size are checked before the first insert. An empty list is accepted and stores nothing.
Json logClientEvents(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const Json& events = params.value("events");
  if (!events.is_array()) params.invalid("events");
  if (events.size() > kEventsPerBatch) throw raised("too_many_events", "54000");
  if (toJsonText(events).size() > kEventBatchBytes) throw raised("events_too_large", "54000");
  const std::int64_t now = backend.clock().nowMicros();
  for (const Json& event : events) {
    if (!event.is_object()) params.invalid("events");
    backend.store().execute("INSERT INTO client_events (user_id, event, received_at) VALUES (?, ?, ?)",
                            {caller.userId, toJsonText(event), now});
  }
  return nullptr;
}

Json submitKeyringDiagnostic(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const Json& payload = params.object("payload");
  // The user_id is required here: a missing one reads as none, which is unequal to any id and
  // gives user_mismatch.
  if (textMember(payload, "user_id") != caller.userId) throw raised("user_mismatch", "42501");
  const auto code = textMember(payload, "code");
  const auto detail = textMember(payload, "detail");
  // Counted in code points, so text outside ASCII gets the same length as plain text. Both members
  // are optional, and one that is not a string skips its length check.
  if ((code && utf8CodePointCount(*code) > 128) || (detail && utf8CodePointCount(*detail) > 1024)) {
    params.invalid("payload");
  }
  backend.store().execute("INSERT INTO keyring_diagnostics (user_id, payload, received_at) VALUES (?, ?, ?)",
                          {caller.userId, toJsonText(payload), backend.clock().nowMicros()});
  return nullptr;
}

// A host forwards what its clients gave it; both ends must be devices of
// the caller's account.
struct Forwarding {
  std::string forwarderInstallationId;
};

// None means the client sent its data directly. Otherwise both parameters must be present and fit
// together: via alone, a forwarder alone or a via other than "host" is refused.
std::optional<Forwarding> forwardingOf(Backend& backend, const Caller& caller, const RpcParams& params) {
  const Json& via = params.value("p_upload_via");
  const Json& forwarder = params.value("p_forwarder_installation_id");
  if (via.is_null() && forwarder.is_null()) return std::nullopt;
  if (via != "host" || !forwarder.is_string() || forwarder.get_ref<const std::string&>().empty()) {
    throw raised("invalid_forwarder", "22023");
  }
  Forwarding forwarding{forwarder.get<std::string>()};
  // The id comes from the payload, so it has to be found among the caller's own devices before
  // anything is recorded under it.
  if (!accountDevice(backend, caller.userId, forwarding.forwarderInstallationId)) {
    throw raised("forwarder_not_authorized", "42501");
  }
  return forwarding;
}

// Direct uploads get no such members at all, not null ones.
void addForwarding(Json& object, const std::optional<Forwarding>& forwarding) {
  if (!forwarding) return;
  object["upload_via"] = "host";
  object["forwarder_installation_id"] = forwarding->forwarderInstallationId;
}

Json recordConnectionTelemetryChoice(Backend& backend, const Caller& caller, const Json& json,
                                     const ApiRequest& request) {
  const RpcParams params(json);
  // All parameters are read before the device is looked up, so a malformed call fails as such
  // whichever device it names.
  const std::string installationId = params.text("p_installation_id");
  const std::int64_t appBuild = params.integer("p_app_build");
  const std::string platform = params.text("p_platform");
  const std::string choice = params.oneOf("p_choice", {"allow", "decline", "dismissed"});
  const std::int64_t occurredAt = params.time("p_occurred_at");
  const std::int64_t schemaVersion = params.integer("p_schema_version");
  const auto country = params.optionalText("p_client_country");
  const auto forwarding = forwardingOf(backend, caller, params);
  // This is the device the choice is about. The forwarder, if there is one, was already checked in
  // forwardingOf, so both ends are known to belong to the account.
  if (!accountDevice(backend, caller.userId, installationId)) throw raised("device_not_authorized", "42501");

  // Kept apart from occurred_at, which is the client's claim. The consent check relies on this
  // server time.
  const std::int64_t now = backend.clock().nowMicros();
  Json record = Json::object();
  record["choice"] = choice;
  record["occurred_at"] = formatTimestamp(occurredAt);
  record["received_at"] = formatTimestamp(now);
  // A forwarded choice arrives from the host's address, not the client's.
  record["server_observed_ip"] =
      forwarding || request.peerAddress.empty() ? Json(nullptr) : Json(request.peerAddress);
  record["client_country"] = country ? Json(*country) : Json(nullptr);
  addForwarding(record, forwarding);
  // The stored copy also carries the installation, build, platform and schema version. The caller
  // gets back the shorter record without them.
  Json stored = record;
  stored["installation_id"] = installationId;
  stored["app_build"] = appBuild;
  stored["platform"] = platform;
  stored["schema_version"] = schemaVersion;
  // One row per user, installation and build, so a new choice replaces the previous one. After
  // "allow" and then "decline", only "decline" is left for hasConsent to find. A new build has no
  // row until a choice is made for it.
  backend.store().execute(
      "INSERT INTO telemetry_choices (user_id, installation_id, app_build, record, choice, received_at) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, installation_id, app_build) DO UPDATE SET "
      "record = excluded.record, choice = excluded.choice, received_at = excluded.received_at",
      {caller.userId, installationId, appBuild, toJsonText(stored), choice, now});
  return record;
}

// The members of a report that the later checks and the insert need, copied out once they are
// known to be present and well typed.
struct TelemetryReport {
  std::string attemptId;
  std::string installationId;
  std::int64_t appBuild;
};

// Judges one report by its content alone, without the database. Once the attempt id is known it
// goes into the error details, so a client can tell which report of a batch was refused.
TelemetryReport checkedReport(const Caller& caller, const Json& report) {
  if (!report.is_object()) throw raised("invalid_report", "22023");
  const auto attemptId = textMember(report, "attempt_id");
  const auto installationId = textMember(report, "installation_id");
  const auto found = report.find("app_build");
  // A missing app_build and one that is not an integer both give none and fail the check below.
  const auto appBuild = found == report.end() ? std::nullopt : jsonInteger(*found);
  if (!attemptId || attemptId->empty() || attemptId->size() > kAttemptIdLength || !installationId ||
      installationId->empty() || !appBuild) {
    throw raised("invalid_report", "22023", attemptId.value_or(""));
  }
  const auto occurredAt = textMember(report, "occurred_at");
  if (!occurredAt || !parseTimestamp(*occurredAt)) throw raised("invalid_occurred_at", "22023", *attemptId);
  // A report may leave user_id out, but one that is present must be a string equal to the caller's
  // id; null is refused.
  if (report.contains("user_id") && textMember(report, "user_id") != caller.userId) {
    throw raised("user_mismatch", "42501", *attemptId);
  }
  // The same rules a host applies before forwarding, so a report refused
  // there cannot be slipped in directly.
  if (!validTelemetryReport(report)) throw raised("invalid_report", "22023", *attemptId);
  return {*attemptId, *installationId, *appBuild};
}

// Reports are taken only while the installation's latest choice for its
// build allows them, and not from a choice older than 90 days.
bool hasConsent(Backend& backend, const Caller& caller, const TelemetryReport& report) {
  // Looked up by the exact build of the report: an "allow" given for build 10 does not cover a
  // report from build 11.
  const auto choice = backend.store().selectOne(
      "SELECT choice, received_at FROM telemetry_choices WHERE user_id = ? AND installation_id = ? AND app_build = ?",
      {caller.userId, report.installationId, report.appBuild});
  // No row, another choice and an expired one all mean no consent. The age runs from received_at,
  // so a client's clock cannot stretch it. A choice received exactly 90 days ago no longer counts.
  return choice && textOf(*choice, "choice") == "allow" &&
         integerOf(*choice, "received_at").value_or(0) > backend.clock().nowMicros() - kConsentLifetimeMicros;
}

// Takes a batch as a whole: the first report that fails raises an error, so an answer always
// acknowledges every report that was sent. An empty list passes and gets two empty lists back.
Json submitConnectionTelemetryReports(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const Json& reports = params.value("p_reports");
  if (!reports.is_array()) throw raised("invalid_reports", "22023");
  // A host's batch is held to the host's smaller limits, whoever it claims
  // to forward for.
  const bool forwarded = !params.value("p_upload_via").is_null() || !params.value("p_forwarder_installation_id").is_null();
  const std::size_t bytes = toJsonText(reports).size();
  // A forwarded batch is bounded by count and by bytes, a direct one by bytes alone. Eleven small
  // reports pass when sent directly but are refused when forwarded.
  if (forwarded ? reports.size() > kForwardedReports || bytes > kForwardedReportBytes : bytes > kDirectReportBytes) {
    throw raised("invalid_reports", "22023");
  }
  // Runs after the size check, so an oversized batch is refused before any device lookup.
  const auto forwarding = forwardingOf(backend, caller, params);

  auto& store = backend.store();
  const std::int64_t now = backend.clock().nowMicros();
  Json attemptIds = Json::array();
  Json acknowledged = Json::array();
  // The whole batch is read before any of it is judged, so a malformed
  // report is named as such wherever it sits.
  std::vector<TelemetryReport> checkedReports;
  for (const Json& report : reports) checkedReports.push_back(checkedReport(caller, report));
  // The checked entries stand in the same order as the input, so index i names the same report in
  // both lists.
  for (std::size_t i = 0; i < checkedReports.size(); ++i) {
    const Json& report = reports[i];
    const TelemetryReport& checked = checkedReports[i];
    // Repeated for each report, because a batch may hold reports of several installations.
    if (!accountDevice(backend, caller.userId, checked.installationId)) {
      throw raised("device_not_authorized", "42501", checked.attemptId);
    }
    if (!hasConsent(backend, caller, checked)) throw raised("consent_required", "42501", checked.attemptId);
    // A resend after a lost answer is acknowledged again; the same attempt
    // with other content is refused.
    const std::string content = canonicalJsonText(report);
    // Attempt ids are unique per user, not globally, so two accounts may use the same one.
    const auto existing = store.selectOne("SELECT report FROM telemetry_reports WHERE user_id = ? AND attempt_id = ?",
                                          {caller.userId, checked.attemptId});
    // The comparison is on canonical text, the same form that is stored below. Storing any other
    // form would make honest resends look like conflicts.
    if (existing && textOf(*existing, "report") != content) {
      throw raised("attempt_conflict", "22023", checked.attemptId);
    }
    // A known attempt keeps its first row, with its original received_at and forwarder. If one
    // batch holds the same report twice, the second finds the row the first inserted and is
    // acknowledged without another insert.
    if (!existing) {
      store.execute(
          "INSERT INTO telemetry_reports (user_id, attempt_id, report, upload_via, forwarder_installation_id, "
          "received_at) VALUES (?, ?, ?, ?, ?, ?)",
          {caller.userId, checked.attemptId, content, forwarding ? SqlValue("host") : SqlValue{},
           forwarding ? SqlValue(forwarding->forwarderInstallationId) : SqlValue{}, now});
    }
    // The answer lists each attempt twice: as a bare id, and as an object that also names the
    // forwarder when there is one.
    attemptIds.push_back(checked.attemptId);
    Json ack = Json{{"attempt_id", checked.attemptId}};
    addForwarding(ack, forwarding);
    acknowledged.push_back(std::move(ack));
  }
  return Json{{"attempt_ids", attemptIds}, {"reports", acknowledged}};
}

// The blocker is a required, non-empty text of up to 64 bytes. The note is optional and may have
// up to 4000 code points; an absent one is stored as NULL. Repeated reports add rows instead of
// replacing earlier ones.
Json reportInstallBlocker(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string blocker = params.text("blocker");
  const auto note = params.optionalText("note");
  if (blocker.size() > 64) params.invalid("blocker");
  if (note && utf8CodePointCount(*note) > 4000) params.invalid("note");
  backend.store().execute("INSERT INTO install_blockers (user_id, blocker, note, received_at) VALUES (?, ?, ?, ?)",
                          {caller.userId, blocker, nullable(note), backend.clock().nowMicros()});
  return nullptr;
}

// Only records the wish. A time in the past is accepted, and each call adds another row.
Json scheduleInstallReminder(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const std::int64_t remindAt = RpcParams(json).time("remind_at");
  backend.store().execute("INSERT INTO install_reminders (user_id, remind_at, received_at) VALUES (?, ?, ?)",
                          {caller.userId, remindAt, backend.clock().nowMicros()});
  return nullptr;
}

}  // namespace

// Handlers are reachable only through these names, so a new one has to be added here as well.
void registerReportRpcs(Backend& backend) {
  backend.addRpc("log_client_events", logClientEvents);
  backend.addRpc("submit_keyring_diagnostic", submitKeyringDiagnostic);
  backend.addRpc("record_connection_telemetry_choice", recordConnectionTelemetryChoice);
  backend.addRpc("submit_connection_telemetry_reports", submitConnectionTelemetryReports);
  backend.addRpc("report_install_blocker", reportInstallBlocker);
  backend.addRpc("schedule_install_reminder", scheduleInstallReminder);
}

}  // namespace vessa::backend
