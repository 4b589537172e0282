/*
 * Drains one user's stored telemetry to the backend and picks the way it travels. A request starts
 * a flush, which picks a route, sends the unacknowledged choices one by one, then sends one batch
 * of reports, writing each accepted answer back to the database. The flags, counters and timer
 * live in a shared state object, so a flush that is still suspended can outlast the uploader that
 * started it. Code after an await checks again that the user and the uploader still stand, because
 * either can change while it waits. Failures surface as exceptions that end the flush and arm a
 * back-off timer. The last part looks for a connected machine of the same account that can forward
 * the calls.
 */
#include "state/connection/telemetry_upload.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/telemetry_forwarding.h"
#include "state/device_keys/device_key_providers.h"

namespace vessa {

namespace {

// The base that gets doubled, not a wait that occurs: the failure count is already 1 when the
// first delay is computed, so the first wait is 60 seconds.
constexpr Duration kFirstRetryDelay = seconds(30);
constexpr Duration kMaxRetryDelay = seconds(3600);
// Keeps the shift below small however long the failures go on; without a bound the shift would
// overflow an int.
constexpr int kMaxRetryDoublings = 8;
// Reports older than this go, sent or not.
constexpr Duration kReportLifetime = seconds(86400);
// The brackets of the list, then each report's JSON and an allowance for
// what the request wraps around it.
constexpr std::size_t kEmptyBatchBytes = 2;
// Counted per report. Ten reports on the host route use 20480 of the 48000 bytes this way, which
// leaves 27518 for their JSON after the two brackets.
constexpr std::size_t kReportAllowanceBytes = 2048;

// The backend refuses these for good: sending the same report again cannot
// succeed.
constexpr auto kPermanentRejections = std::to_array<std::string_view>({
    "invalid_report", "invalid_reports", "invalid_occurred_at", "attempt_conflict", "user_mismatch",
    "device_not_authorized", "invalid_forwarder", "forwarder_not_authorized"});

// 60, 120, 240 ... 1920 seconds, then 3600 for good.
Duration retryDelay(int failures) {
  // Six failures give 30 * 64 = 1920 seconds; seven give 3840, which the upper limit cuts to 3600.
  return std::min<Duration>(kFirstRetryDelay * (1 << std::min(failures, kMaxRetryDoublings)), kMaxRetryDelay);
}

// Compares the whole message, so a listed code with other text around it does not match and is
// retried like a passing failure.
bool permanentRejection(const std::string& message) {
  return std::find(kPermanentRejections.begin(), kPermanentRejections.end(), message) != kPermanentRejections.end();
}

// Reads the current event loop's clock, so times follow that clock and the caller has to be
// running on a loop.
Instant utcNow() { return EventLoop::current().clock().now(); }

// An absent value becomes an explicit JSON null, so its key still appears in the report.
Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

// A missing key and a value that is not a string both give none, so callers treat a malformed
// answer like an incomplete one.
std::optional<std::string> textOrNone(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Instant> timeOf(const Json& object, const char* key) {
  const auto text = textOrNone(object, key);
  if (!text) return std::nullopt;
  return Instant::parseIso8601(*text);
}

// The report object of a stored row, with the keys in the order they are
// sent; the device-only columns stay behind.
Json reportPayload(const ConnectionTelemetryReport& row) {
  // Every key is written for every row, with null where the row has no value. A new column reaches
  // the backend only when it is added here.
  Json payload = Json::object();
  payload["attempt_id"] = row.attemptId;
  payload["attempt_series_id"] = orNull(row.attemptSeriesId);
  payload["retry_index"] = orNull(row.retryIndex);
  payload["represented_attempts"] = orNull(row.representedAttempts);
  payload["retry_source"] = orNull(row.retrySource);
  payload["retry_delay_ms"] = orNull(row.retryDelayMs);
  payload["client_key_fp8"] = orNull(row.clientKeyFp8);
  payload["registered_key_match"] = orNull(row.registeredKeyMatch);
  // Stored as JSON text and parsed here, so it nests as a value; assigning the text directly would
  // send a quoted string. The events below are handled the same way.
  payload["host_health_snapshot"] = row.hostHealthSnapshot ? parseJson(*row.hostHealthSnapshot) : Json(nullptr);
  payload["installation_id"] = row.installationId;
  payload["app_build"] = row.appBuild;
  payload["platform"] = row.platform;
  payload["previous_attempt_id"] = orNull(row.previousAttemptId);
  payload["host_installation_id"] = row.hostInstallationId;
  payload["host_app_build"] = orNull(row.hostAppBuild);
  payload["trigger"] = row.trigger;
  payload["outcome"] = row.outcome;
  payload["network_type"] = row.networkType;
  payload["same_network"] = row.sameNetwork;
  payload["winner"] = orNull(row.winner);
  payload["route_class"] = orNull(row.routeClass);
  payload["elapsed_ms"] = orNull(row.elapsedMs);
  payload["events"] = parseJson(row.events);
  payload["occurred_at"] = row.occurredAt.toUtc().toIso8601();
  payload["schema_version"] = row.schemaVersion;
  payload["client_ip"] = orNull(row.clientIp);
  payload["client_country"] = orNull(row.clientCountry);
  payload["client_asn"] = orNull(row.clientAsn);
  payload["client_as_org"] = orNull(row.clientAsOrg);
  payload["client_colo"] = orNull(row.clientColo);
  payload["client_timezone"] = orNull(row.clientTimezone);
  payload["client_locale"] = orNull(row.clientLocale);
  payload["client_lan_prefix_class"] = orNull(row.clientLanPrefixClass);
  payload["client_ipv6_gua"] = orNull(row.clientIpv6Gua);
  payload["host_ip"] = orNull(row.hostIp);
  payload["host_country"] = orNull(row.hostCountry);
  payload["host_asn"] = orNull(row.hostAsn);
  payload["host_as_org"] = orNull(row.hostAsOrg);
  payload["host_colo"] = orNull(row.hostColo);
  payload["host_timezone"] = orNull(row.hostTimezone);
  payload["host_lan_prefix_class"] = orNull(row.hostLanPrefixClass);
  payload["proxy_suspected"] = orNull(row.proxySuspected);
  return payload;
}

Json choiceParams(const ConnectionTelemetryChoice& choice, const std::optional<std::string>& country) {
  Json params = Json::object();
  params["p_installation_id"] = choice.installationId;
  params["p_app_build"] = choice.appBuild;
  params["p_platform"] = choice.platform;
  params["p_choice"] = choice.choice;
  params["p_occurred_at"] = choice.occurredAt.toUtc().toIso8601();
  params["p_schema_version"] = choice.schemaVersion;
  // Without a country the key is left out altogether, unlike the report fields, which are sent as
  // null.
  if (country) params["p_client_country"] = *country;
  return params;
}

// Used when the backend does not say how the upload arrived: a route with a forwarder counts as
// "host", one without as "client".
std::string defaultUploadVia(const TelemetryUploadRoute& route) {
  return route.forwarderInstallationId ? "host" : "client";
}

// The backend's answer for one choice, checked against the row it answers:
// the same choice made at the same time, with the time it was received.
TelemetryChoiceAcknowledgement choiceAcknowledgement(const ConnectionTelemetryChoice& choice, const Json& result,
                                                     const TelemetryUploadRoute& route) {
  // A missing choice compares unequal too. The exception fails the whole flush, so the row stays
  // unacknowledged and is sent again after the back-off.
  if (!result.is_object() || textOrNone(result, "choice") != choice.choice) {
    throw InvalidDataError("Choice acknowledgement mismatch");
  }
  const auto occurredAt = timeOf(result, "occurred_at");
  const auto receivedAt = timeOf(result, "received_at");
  // Compares moments, not text: 12:00+02:00 matches a stored 10:00Z. The received time only has to
  // be present.
  if (!occurredAt || !occurredAt->isAtSameMomentAs(choice.occurredAt) || !receivedAt) {
    throw InvalidDataError("Choice acknowledgement mismatch");
  }
  TelemetryChoiceAcknowledgement acknowledgement;
  acknowledgement.receivedAt = receivedAt->toUtc();
  acknowledgement.serverObservedIp = textOrNone(result, "server_observed_ip");
  acknowledgement.clientCountry = textOrNone(result, "client_country");
  acknowledgement.uploadVia = textOrNone(result, "upload_via").value_or(defaultUploadVia(route));
  // A key that is present but null means no forwarder and overrides the route; the route's own id
  // is used only when the key is absent.
  acknowledgement.forwarderInstallationId = result.contains("forwarder_installation_id")
                                                ? textOrNone(result, "forwarder_installation_id")
                                                : route.forwarderInstallationId;
  return acknowledgement;
}

// The backend's answer for a batch: every sent report must be named in it.
std::vector<TelemetryReportAcknowledgement> reportAcknowledgements(const std::vector<std::string>& sent,
                                                                   const Json& result,
                                                                   const TelemetryUploadRoute& route) {
  // An answer that is not an object gets the end iterator, and the check below tests for an object
  // first, so that iterator is not dereferenced.
  const auto ids = result.is_object() ? result.find("attempt_ids") : result.end();
  if (!result.is_object() || ids == result.end() || !ids->is_array()) {
    throw InvalidDataError("Report acknowledgement mismatch");
  }
  // Order and duplicates in the answer do not matter, and ids that were not sent are ignored
  // because only the sent ones are looked up.
  std::set<std::string> named;
  for (const auto& id : *ids) {
    if (id.is_string()) named.insert(id.get<std::string>());
  }
  const auto reports = result.find("reports");
  const bool detailed = reports != result.end() && reports->is_array();
  std::vector<TelemetryReportAcknowledgement> acknowledgements;
  acknowledgements.reserve(sent.size());
  for (const auto& attemptId : sent) {
    // One missing id rejects the whole answer: with A and B sent and only A named, neither is
    // marked as uploaded and both are offered again.
    if (!named.contains(attemptId)) throw InvalidDataError("Incomplete report acknowledgement");
    // Points into the parsed answer, so it is valid only while that answer lives; the values are
    // copied out before the loop moves on. The details are optional, and the first entry with a
    // matching id wins.
    const Json* detail = nullptr;
    if (detailed) {
      for (const auto& entry : *reports) {
        if (entry.is_object() && textOrNone(entry, "attempt_id") == attemptId) {
          detail = &entry;
          break;
        }
      }
    }
    TelemetryReportAcknowledgement acknowledged;
    acknowledged.attemptId = attemptId;
    // With a detail entry that lacks the upload path, the route supplies it. The forwarder below
    // has no such fallback: a detail entry without one means none.
    acknowledged.uploadVia =
        (detail ? textOrNone(*detail, "upload_via") : std::nullopt).value_or(defaultUploadVia(route));
    acknowledged.forwarderInstallationId =
        detail ? textOrNone(*detail, "forwarder_installation_id") : route.forwarderInstallationId;
    acknowledgements.push_back(std::move(acknowledged));
  }
  return acknowledgements;
}

// Takes its arguments by value because the coroutine suspends twice and references could dangle by
// then.
Task<Json> callBackend(std::shared_ptr<SupabaseRuntime> backend, std::string function, Json params) {
  const Future<std::shared_ptr<BackendClient>> ready = backend->ready();
  const std::shared_ptr<BackendClient> client = co_await ready;
  Task<Json> call = client->rpc(std::move(function), std::move(params));
  co_return co_await std::move(call);
}

// How a flush ended when it did not fail.
enum class FlushEnd {
  // Stopped early or had nothing to do; the failure count stays.
  quiet,
  // Everything it read was dealt with.
  succeeded,
};

}  // namespace

// Leaves the forwarder id unset, which is how the rest of the code recognises the direct route and
// picks its larger byte limit.
TelemetryUploadRoute directTelemetryUploadRoute(std::shared_ptr<SupabaseRuntime> backend) {
  TelemetryUploadRoute route;
  route.send = [backend = std::move(backend)](std::string function, Json params) {
    // Copied before the name is moved into the call, because it also labels the timeout. The time
    // limit covers waiting for the backend to become ready as well as the call itself.
    std::string what = function;
    return withTimeout(callBackend(backend, std::move(function), std::move(params)), kTelemetryRpcLimit,
                       std::move(what));
  };
  return route;
}

// Owned by the uploader and by any flush under way. The retry timer holds it weakly, so a pending
// retry does not keep it alive.
struct ConnectionTelemetryUploader::State : std::enable_shared_from_this<State> {
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<SupabaseRuntime> backend;
  std::string userId;
  TelemetryUploaderOperations operations;
  // True from the start of a flush until after its failure handling, which keeps a second flush
  // from overlapping it.
  bool running = false;
  // More work is waiting. Set by a request that arrives during a flush, by a full page and by a
  // report that did not fit; cleared when a flush starts.
  bool again = false;
  bool disposed = false;
  // Counts failures in a row. Only a flush that ends as succeeded resets it; a quiet end leaves it
  // alone.
  int failures = 0;
  // Rows to read per page. It shrinks while a rejected report is being isolated and returns to the
  // full size once a batch is acknowledged or the culprit is dropped.
  std::size_t batchLimit = kTelemetryBatchRows;
  Timer retryTimer;

  // False once a flush must stop quietly: disposed, or the user changed.
  bool mayRun() const { return !disposed && (!operations.mayRun || operations.mayRun()); }

  void request(bool force) {
    if (disposed) return;
    // Set before the early returns so that a request made during a flush is not lost: the flush
    // looks at it when it ends.
    again = true;
    if (running) return;
    // An ordinary request leaves a back-off wait in place, since the timer will start a flush
    // anyway. A forced one cancels the wait and starts at once.
    if (!force && retryTimer.isActive()) return;
    retryTimer.cancel();
    spawn(flush(shared_from_this()), "telemetry upload");
  }

  // Static, with the owner passed by value, so the coroutine frame keeps the state alive across
  // every await even if the uploader is destroyed meanwhile.
  static Task<void> flush(std::shared_ptr<State> self) {
    if (self->running || self->disposed) co_return;
    self->running = true;
    // Cleared before any reading, so whatever sets it from here on belongs to the next flush.
    self->again = false;
    std::exception_ptr failure;
    try {
      Task<FlushEnd> steps = self->flushSteps();
      if (co_await std::move(steps) == FlushEnd::succeeded) self->failures = 0;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      self->fail(failure);
      if (self->disposed) {
        self->running = false;
        co_return;
      }
    }
    // Has to come before the request below, which would otherwise see a flush under way and return
    // without starting one.
    self->running = false;
    // After a failure the count is at least 1, so the timer decides when to go on; restarting here
    // would retry without any wait.
    if (self->again && self->failures == 0 && !self->disposed) self->request(false);
  }

  void fail(const std::exception_ptr& failure) {
    // Logs the error's type and leaves out its message.
    logLine("Connection telemetry upload failed (" + errorTypeName(failure) + ").");
    ++failures;
    if (disposed) return;
    // The count is raised first, so it is at least 1 here. The timer is a member of this state, so
    // a strong pointer in its callback would form a cycle.
    retryTimer = Timer::oneShot(retryDelay(failures), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->request(false);
    });
  }

  Task<std::optional<TelemetryUploadRoute>> chosenRoute() {
    if (!operations.selectRoute) co_return std::nullopt;
    Task<std::optional<TelemetryUploadRoute>> selected = operations.selectRoute();
    co_return co_await std::move(selected);
  }

  Task<std::optional<std::string>> countryFor(const ConnectionTelemetryChoice& choice,
                                              const TelemetryUploadRoute& route) {
    // The host's own lookup would give the host's country, so a forwarded
    // choice carries what the device stored.
    if (route.forwarderInstallationId) co_return choice.clientCountry;
    if (!operations.choiceCountry) co_return std::nullopt;
    Task<std::optional<std::string>> country = operations.choiceCountry(choice);
    co_return co_await std::move(country);
  }

  // Asked twice for a report, once after reading the page and again while the batch is built,
  // since consent can change during the awaits between. Without an operation everything is
  // allowed.
  Task<bool> mayUpload(const ConnectionTelemetryReport& row) {
    if (!operations.mayUpload) co_return true;
    Task<bool> allowed = operations.mayUpload(row);
    co_return co_await std::move(allowed);
  }

  Task<void> consentRequired() {
    if (!operations.consentRequired) co_return;
    Task<void> stopped = operations.consentRequired();
    co_await std::move(stopped);
  }

  // The order matters: an exception while sending a choice skips the reports, so reports go out
  // only once the choices read in this flush are acknowledged.
  Task<FlushEnd> flushSteps() {
    if (!mayRun()) co_return FlushEnd::quiet;
    const auto choices = co_await database->unsentTelemetryChoices(userId, static_cast<std::int64_t>(batchLimit));
    // With no choices, one report row is enough to show there is work. Checking this first spares
    // an idle flush the route selection, which may involve other machines.
    if (choices.empty()) {
      const auto anyReport = co_await database->unsentTelemetryReports(userId, 1);
      if (anyReport.empty()) co_return FlushEnd::quiet;
    }
    Task<std::optional<TelemetryUploadRoute>> selecting = chosenRoute();
    std::optional<TelemetryUploadRoute> selected = co_await std::move(selecting);
    // One route serves the entire flush; with none selected, the calls go directly to the backend.
    const TelemetryUploadRoute route = selected ? std::move(*selected) : directTelemetryUploadRoute(backend);
    if (!mayRun()) co_return FlushEnd::quiet;

    for (const auto& choice : choices) {
      if (!mayRun()) co_return FlushEnd::quiet;
      // Counted before the call, so an attempt that throws or times out is counted too.
      co_await database->countTelemetryChoiceAttempt(userId, choice.installationId, choice.appBuild,
                                                     choice.occurredAt);
      Task<std::optional<std::string>> countryLookup = countryFor(choice, route);
      const std::optional<std::string> country = co_await std::move(countryLookup);
      if (!mayRun()) co_return FlushEnd::quiet;
      Task<Json> sent = route.send("record_connection_telemetry_choice", choiceParams(choice, country));
      const Json result = co_await std::move(sent);
      // The answer is dropped if the user changed during the call; the choice then stays
      // unacknowledged.
      if (!mayRun()) co_return FlushEnd::quiet;
      TelemetryChoiceAcknowledgement acknowledgement = choiceAcknowledgement(choice, result, route);
      co_await database->markTelemetryChoiceAcknowledged(userId, choice.installationId, choice.appBuild,
                                                         choice.occurredAt, choice.choice,
                                                         std::move(acknowledgement), utcNow());
    }

    // Runs before the page is read, so reports older than a day are not sent. It is reached only
    // after the choices went through.
    co_await database->deleteTelemetryReportsBefore(userId, utcNow() - kReportLifetime);
    const auto rows = co_await database->unsentTelemetryReports(userId, static_cast<std::int64_t>(batchLimit));
    std::vector<ConnectionTelemetryReport> candidates;
    for (const auto& row : rows) {
      // The twelfth offer still goes ahead; the report is dropped when a later flush reads it with
      // the count at 12.
      if (row.localAttempts >= kTelemetryReportTries) {
        logLine("telemetry: dropping report " + row.attemptId + " after " + std::to_string(row.localAttempts) +
                " failed uploads");
        co_await database->deleteTelemetryReport(userId, row.attemptId);
        continue;
      }
      Task<bool> asking = mayUpload(row);
      // A report the consent no longer covers is deleted, not kept for a later consent.
      if (!co_await std::move(asking)) {
        co_await database->deleteTelemetryReport(userId, row.attemptId);
        continue;
      }
      candidates.push_back(row);
    }

    if (!candidates.empty()) {
      if (!mayRun()) co_return FlushEnd::quiet;
      Task<FlushEnd> sending = sendBatch(std::move(candidates), route);
      if (co_await std::move(sending) == FlushEnd::quiet) co_return FlushEnd::quiet;
    }

    // A full page means more may wait behind it.
    if (choices.size() == kTelemetryBatchRows || rows.size() == kTelemetryBatchRows) again = true;
    // Also reached when every row read was dropped. The failure count then goes back to 0, which
    // lets a flagged follow-up flush start straight away.
    co_return FlushEnd::succeeded;
  }

  // Returns quietly when it stopped early or consent is needed, and throws for other failures.
  // Only an acknowledged batch counts as succeeded.
  Task<FlushEnd> sendBatch(std::vector<ConnectionTelemetryReport> candidates, const TelemetryUploadRoute& route) {
    std::vector<std::string> candidateIds;
    candidateIds.reserve(candidates.size());
    for (const auto& candidate : candidates) candidateIds.push_back(candidate.attemptId);
    // Every flush a report is offered in counts, whether or not it fits.
    co_await database->countTelemetryReportAttempts(userId, candidateIds);

    const bool throughHost = route.forwarderInstallationId.has_value();
    const std::size_t byteLimit = throughHost ? kTelemetryHostBatchBytes : kTelemetryDirectBatchBytes;
    std::size_t size = kEmptyBatchBytes;
    Json payloads = Json::array();
    std::vector<std::string> batch;
    for (const auto& candidate : candidates) {
      Task<bool> asking = mayUpload(candidate);
      // A report refused at this point is left out of the batch but stays stored; the next flush
      // decides about it.
      if (!co_await std::move(asking)) continue;
      Json payload = reportPayload(candidate);
      std::string encoded = toJsonText(payload);
      // A host passes the batch on inside a JSON string: measured as such.
      if (throughHost) encoded = toJsonText(Json(encoded));
      // Added before the test, so the report that crosses the limit is left out. On the direct
      // route, reports of 3000 bytes count 5048 each: 47 make 237258 and fit, the 48th would make
      // 242306 and stops the loop. On the host route the escaped length counts: the 7 bytes of
      // {"a":1} become 11.
      size += encoded.size() + kReportAllowanceBytes;
      // Stops at the first report that does not fit instead of trying smaller ones behind it. The
      // rest stay stored, and the flag asks for another flush.
      if (size > byteLimit || (throughHost && batch.size() >= kTelemetryHostBatchReports)) {
        again = true;
        break;
      }
      payloads.push_back(std::move(payload));
      batch.push_back(candidate.attemptId);
    }
    if (!mayRun()) co_return FlushEnd::quiet;
    // An oversized first report fails the flush, but its offer was already counted above, so
    // repeated failures end with the report being dropped at the try limit.
    if (batch.empty()) {
      // The first report alone is over the limit: it never fits.
      if (again) throw TelemetryForwardException("batch_too_large");
      co_return FlushEnd::quiet;
    }

    Json params = Json::object();
    params["p_reports"] = std::move(payloads);
    // A coroutine cannot await inside a catch block, so the exception is kept and dealt with after
    // it.
    std::exception_ptr refused;
    Json result;
    try {
      Task<Json> sent = route.send("submit_connection_telemetry_reports", std::move(params));
      result = co_await std::move(sent);
    } catch (...) {
      refused = std::current_exception();
    }
    if (refused) {
      // Returns normally only when consent is needed again; for every other refusal it throws, and
      // the flush counts as failed.
      Task<void> handled = handleRefusal(refused, batch);
      co_await std::move(handled);
      co_return FlushEnd::quiet;
    }
    if (!mayRun()) co_return FlushEnd::quiet;
    // Checked before anything is written, so an incomplete answer leaves all rows unsent and the
    // page size as it was.
    auto acknowledgements = reportAcknowledgements(batch, result, route);
    batchLimit = kTelemetryBatchRows;
    co_await database->markTelemetryReportsUploaded(userId, std::move(acknowledgements), utcNow());
    co_return FlushEnd::succeeded;
  }

  // Ends quietly when the backend wants consent again; otherwise rethrows
  // `refused`, after narrowing down a batch the backend rejected for good.
  Task<void> handleRefusal(std::exception_ptr refused, const std::vector<std::string>& batch) {
    if (const auto* backendError = errorAs<BackendApiError>(refused)) {
      // Copied, since the text is still needed across the awaits below.
      const std::string message = backendError->message();
      if (message == "consent_required") {
        // The consent is told first, then the user's unsent reports are deleted. A forwarded
        // refusal, further down, only informs the consent.
        co_await consentRequired();
        co_await database->deleteUnsentTelemetryReports(userId);
        co_return;
      }
      if (permanentRejection(message)) {
        Task<void> narrowing = narrowDown(batch, message);
        co_await std::move(narrowing);
      }
    } else if (const auto* forwardError = errorAs<TelemetryForwardException>(refused);
               forwardError && forwardError->code() == "consent_required") {
      co_await consentRequired();
      co_return;
    }
    // Also reached after narrowing, so the smaller page waits for the back-off like any other
    // retry.
    std::rethrow_exception(refused);
  }

  // Halves the page until the rejected report is sent alone, then drops it.
  Task<void> narrowDown(const std::vector<std::string>& batch, const std::string& message) {
    // Halves the size actually sent, which may be below the page limit because of the byte bounds.
    // A bad report first in line is isolated as 50, 25, 12, 6, 3, 1. The result cannot be 0, since
    // a single report takes the branch below.
    if (batch.size() > 1) {
      batchLimit = batch.size() / 2;
      co_return;
    }
    logLine("telemetry: dropping rejected report " + batch.front() + " (" + message + ")");
    co_await database->deleteTelemetryReport(userId, batch.front());
    batchLimit = kTelemetryBatchRows;
  }
};

// Starts nothing by itself; the first flush needs a request.
ConnectionTelemetryUploader::ConnectionTelemetryUploader(std::shared_ptr<AppDatabase> database,
                                                         std::shared_ptr<SupabaseRuntime> backend, std::string userId,
                                                         TelemetryUploaderOperations operations)
    : state_(std::make_shared<State>()) {
  state_->database = std::move(database);
  state_->backend = std::move(backend);
  state_->userId = std::move(userId);
  state_->operations = std::move(operations);
}

ConnectionTelemetryUploader::~ConnectionTelemetryUploader() { dispose(); }

void ConnectionTelemetryUploader::request(bool force) { state_->request(force); }

// Does not abort a flush under way: a call already sent runs on, and the flush stops at its next
// check. Calling it again is harmless, as the destructor does after an explicit call.
void ConnectionTelemetryUploader::dispose() {
  state_->disposed = true;
  state_->retryTimer.cancel();
}

int ConnectionTelemetryUploader::failures() const { return state_->failures; }
std::size_t ConnectionTelemetryUploader::batchLimit() const { return state_->batchLimit; }
bool ConnectionTelemetryUploader::running() const { return state_->running; }
bool ConnectionTelemetryUploader::waitingToRetry() const { return state_->retryTimer.isActive(); }

namespace {

bool signedInAs(const Ref& ref, const std::string& userId) {
  // The mounted check comes first so that the provider is not read through a reference that is
  // gone.
  return ref.mounted() && signedInUserIdOf(ref.read(authUserProvider)) == userId;
}

// The host is looked up by its installation id. Null covers no connection, no current handle and a
// handle of another kind alike.
std::shared_ptr<SshHandle> sshSessionOf(const Ref& ref, const std::string& hostId) {
  const auto connection = ref.read(connectionManagerProvider)->peek(hostId);
  if (!connection) return nullptr;
  auto handle = connection->currentHandle();
  // This computer's own terminal cannot run a command on another machine.
  if (!handle || handle->kind() != SshHandleKind::session) return nullptr;
  return handle;
}

bool activeDevice(const AccountDeviceRow& row, const std::string& userId, const std::string& installationId) {
  return row.userId == userId && row.installationId == installationId && !row.revokedAt;
}

// The cheap checks run before the database read, and the user is checked again after it because
// the account can change during that wait.
Task<bool> hostRouteStillActive(Ref ref, std::string userId, std::string installationId, std::string hostId,
                                std::weak_ptr<SshHandle> handle) {
  if (!signedInAs(ref, userId)) co_return false;
  const auto current = sshSessionOf(ref, hostId);
  // Compares identity, so a reconnect to the same host ends the old route. An expired handle locks
  // to null, which cannot equal the live one.
  if (!current || current != handle.lock()) co_return false;
  const auto database = ref.read(databaseProvider);
  const auto devices = co_await database->currentDevices();
  if (!signedInAs(ref, userId)) co_return false;
  // Both records have to stand: this device's and the host's, each under this user and not
  // revoked. The host must also still be allowed to host.
  const bool ownRow = std::any_of(devices.begin(), devices.end(), [&](const AccountDeviceRow& row) {
    return activeDevice(row, userId, installationId);
  });
  const bool hostRow = std::any_of(devices.begin(), devices.end(), [&](const AccountDeviceRow& row) {
    return activeDevice(row, userId, hostId) && row.canHost;
  });
  co_return ownRow && hostRow;
}

// Fetches the key when the route asks for it, so the route's closure holds no copy. Throws if the
// provider is gone by then.
Task<std::string> devicePrivateKey(Ref ref) {
  if (!ref.mounted()) throw StateError("the device key is gone with its provider");
  const Future<DeviceKeyPair> keys = ref.read(deviceKeyProvider.future());
  const DeviceKeyPair pair = co_await keys;
  co_return pair.privatePem;
}

}  // namespace

Task<std::optional<TelemetryUploadRoute>> selectTelemetryUploadRoute(Ref ref, std::string userId,
                                                                    std::string installationId,
                                                                    std::function<bool()> mayObserve) {
  if (!signedInAs(ref, userId)) co_return std::nullopt;
  const auto database = ref.read(databaseProvider);
  const auto devices = co_await database->currentDevices();
  // Machines are asked one after another in the order the database returns them, and the first
  // that offers forwarding wins.
  for (const auto& row : devices) {
    // Checked on every round, because asking the previous machine may have taken time in which the
    // user signed out.
    if (!signedInAs(ref, userId)) co_return std::nullopt;
    if (row.installationId == installationId) continue;
    if (row.userId != userId || !row.canHost || row.revokedAt) continue;
    auto handle = sshSessionOf(ref, row.installationId);
    if (!handle) continue;
    // Captures copies, since the route outlives this loop and its rows. The handle is held weakly
    // here so that this check does not keep a closed session alive.
    std::function<Task<bool>()> stillActive = [ref, userId, installationId, hostId = row.installationId,
                                               weak = std::weak_ptr<SshHandle>(handle)] {
      return hostRouteStillActive(ref, userId, installationId, hostId, weak);
    };
    std::function<Task<std::string>()> privateKey = [ref] { return devicePrivateKey(ref); };
    // The handle and both callbacks are rebuilt each round and can be moved; the observing
    // callback is copied because the next machine may need it too.
    Task<std::optional<TelemetryUploadRoute>> asking = telemetryHostRoute(
        std::move(handle), std::move(stillActive), std::move(privateKey), mayObserve, installationId,
        row.installationId, userId);
    auto route = co_await std::move(asking);
    if (route) co_return route;
  }
  co_return std::nullopt;
}

}  // namespace vessa
