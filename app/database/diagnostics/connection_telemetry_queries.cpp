/*
 * Keeps connection reports and the user's telemetry choice in the database until their upload is
 * acknowledged, and lets the choice decide whether reports are queued at all. Recording a choice
 * starts a new period and drops unsent reports; once that choice is itself marked acknowledged,
 * and is allow, queueTelemetryReport can turn attempts into report rows. Both tables treat a null
 * local_uploaded_at as unsent, which is what the paging and dropping queries look for. Recording a
 * choice, claiming a prompt and queueing a report each run in one transaction, so the rows and the
 * saved series change together.
 */
#include "database/diagnostics/connection_telemetry_queries.h"

#include <string>
#include <utility>
#include <vector>

#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/base/instant.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "domain/diagnostics/connection_telemetry_series.h"

namespace vessa {

namespace {

// Reports kept per user, newest first.
constexpr std::int64_t kKeptReports = 200;

// A missing key and a value of another type give the same result, nothing, so a number under
// "trigger" counts as no trigger and callers need no type checks of their own.
std::optional<std::string> text(const Json& report, const char* key) {
  const auto found = report.find(key);
  if (found == report.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Accepts JSON integers only: 12 is read, while 12.0 and "12" give nothing.
std::optional<std::int64_t> integer(const Json& report, const char* key) {
  const auto found = report.find(key);
  if (found == report.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// Takes true and false only; 0 and 1 are numbers in JSON and give nothing.
std::optional<bool> flag(const Json& report, const char* key) {
  const auto found = report.find(key);
  if (found == report.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// The build number is part of the key, so a choice made under one build is not found by another,
// and the user counts as undecided again after the number changes.
Query choiceOf(const std::string& userId, const std::string& installationId) {
  Query query;
  query.where = "user_id = ? AND installation_id = ? AND app_build = ?";
  query.params = {userId, installationId, std::int64_t{appBuildNumber}};
  return query;
}

// Expects rows selected by choiceOf, where user, installation and build name one row; an empty
// result means no choice was made.
std::optional<ConnectionTelemetryChoice> onlyChoice(const std::vector<ConnectionTelemetryChoice>& rows) {
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Row 1 of the device preferences holds both telemetry columns.
Task<void> writePreferences(AppDatabase& database, DevicePreferencesCompanion change) {
  // The fixed id makes the first write create the row and later writes land on it.
  change.id = std::int64_t{1};
  co_await database.store().insert(database.devicePreferences(), change, InsertMode::insertOrUpdate);
}

// Serves the reports and the choices alike, since both tables have these two columns; the caller
// picks the table and adds an order or a limit.
Query unsentOf(const std::string& userId) {
  Query query;
  query.where = "user_id = ? AND local_uploaded_at IS NULL";
  query.params = {userId};
  return query;
}

// One choice row by its key and the time of the choice it holds.
Query choiceAt(const std::string& userId, const std::string& installationId, std::int64_t appBuild,
               const Instant& occurredAt) {
  // The time keeps an upload's result from landing on a newer choice: once the row is replaced,
  // its occurred_at differs and this matches nothing. It is bound through write, in the form the
  // column stores.
  Query query;
  query.where = "user_id = ? AND installation_id = ? AND app_build = ? AND occurred_at = ?";
  query.params = {userId, installationId, appBuild, column_codec::write(occurredAt)};
  return query;
}

Query reportOf(const std::string& userId, const std::string& attemptId) {
  Query query;
  query.where = "user_id = ? AND attempt_id = ?";
  query.params = {userId, attemptId};
  return query;
}

}  // namespace

// Turns one JSON report into a row ready to insert, or nothing when it is not an object or lacks
// one of the seven required values. User, installation, build and platform come from this side,
// not from the report.
std::optional<ConnectionTelemetryReportsCompanion> telemetryReportRow(const Json& report, const std::string& userId,
                                                                      const std::string& installationId) {
  if (!report.is_object()) return std::nullopt;
  const auto attemptId = text(report, "attempt_id");
  const auto host = text(report, "host_installation_id");
  const auto trigger = text(report, "trigger");
  const auto outcome = text(report, "outcome");
  const auto networkType = text(report, "network_type");
  const auto sameNetwork = text(report, "same_network");
  const auto occurredText = text(report, "occurred_at");
  // A time that is present but does not parse ends up like a missing one, and the check below
  // turns the report down.
  const auto occurredAt = occurredText ? Instant::parseIso8601(*occurredText) : std::nullopt;
  if (!attemptId || !host || !trigger || !outcome || !networkType || !sameNetwork || !occurredAt) return std::nullopt;
  const auto events = report.find("events");

  // None of these can reject the report: a missing or mistyped value just leaves its field empty.
  ConnectionTelemetryReportsCompanion optional;
  optional.attemptSeriesId = text(report, "attempt_series_id");
  optional.retryIndex = integer(report, "retry_index");
  optional.representedAttempts = integer(report, "represented_attempts");
  optional.retrySource = text(report, "retry_source");
  optional.retryDelayMs = integer(report, "retry_delay_ms");
  optional.clientKeyFp8 = text(report, "client_key_fp8");
  optional.registeredKeyMatch = text(report, "registered_key_match");
  optional.previousAttemptId = text(report, "previous_attempt_id");
  optional.hostAppBuild = integer(report, "host_app_build");
  optional.winner = text(report, "winner");
  optional.routeClass = text(report, "route_class");
  optional.elapsedMs = integer(report, "elapsed_ms");
  optional.clientIp = text(report, "client_ip");
  optional.clientCountry = text(report, "client_country");
  optional.clientAsn = integer(report, "client_asn");
  optional.clientAsOrg = text(report, "client_as_org");
  optional.clientColo = text(report, "client_colo");
  optional.clientTimezone = text(report, "client_timezone");
  optional.clientLocale = text(report, "client_locale");
  optional.clientLanPrefixClass = text(report, "client_lan_prefix_class");
  optional.clientIpv6Gua = flag(report, "client_ipv6_gua");
  optional.hostIp = text(report, "host_ip");
  optional.hostCountry = text(report, "host_country");
  optional.hostAsn = integer(report, "host_asn");
  optional.hostAsOrg = text(report, "host_as_org");
  optional.hostColo = text(report, "host_colo");
  optional.hostTimezone = text(report, "host_timezone");
  optional.hostLanPrefixClass = text(report, "host_lan_prefix_class");
  optional.proxySuspected = flag(report, "proxy_suspected");
  // Stored as JSON text, and only when it is an object.
  if (const auto health = report.find("host_health_snapshot"); health != report.end() && health->is_object()) {
    optional.hostHealthSnapshot = std::optional<std::string>(toJsonText(*health));
  }
  // Events that are missing or not an array are stored as [], so the column holds a JSON array
  // either way.
  return ConnectionTelemetryReportsCompanion::insert(
      *attemptId, userId, installationId, appBuildNumber, "linux", *host, *trigger, *outcome, *networkType,
      *sameNetwork, toJsonText(events != report.end() && events->is_array() ? *events : Json::array()),
      occurredAt->toUtc(), std::move(optional));
}

AppDatabase& ConnectionTelemetryQueries::database() { return static_cast<AppDatabase&>(*this); }

// Rows whose key is already stored are ignored, so storing an attempt twice keeps the first row
// with its upload mark and attempt count. The loop opens no transaction; a caller that needs all
// or nothing wraps the call, as queueTelemetryReport does.
Task<void> ConnectionTelemetryQueries::storeTelemetryReports(std::vector<ConnectionTelemetryReportsCompanion> rows) {
  co_await database().ready();
  for (const auto& row : rows) {
    co_await database().store().insert(database().connectionTelemetryReports(), row, InsertMode::insertOrIgnore);
  }
}

// The inner select picks the user's newest rows and the delete takes the rest, sent or not: with
// 203 reports and keep at 200, the three oldest go. attempt_id breaks ties between equal times, so
// the cut is the same on each run. The user id is bound twice because both the delete and the
// inner select need it.
Task<void> ConnectionTelemetryQueries::pruneTelemetryReports(std::string userId, std::int64_t keep) {
  co_await database().ready();
  Query older;
  older.where =
      "user_id = ? AND attempt_id NOT IN (SELECT attempt_id FROM connection_telemetry_reports WHERE user_id = ? "
      "ORDER BY occurred_at DESC, attempt_id DESC LIMIT ?)";
  older.params = {userId, userId, keep};
  co_await database().store().deleteWhere(database().connectionTelemetryReports(), std::move(older));
}

// Uses the same order as pruneTelemetryReports, so the rows at the end of this list are the first
// that pruning removes.
Task<std::vector<ConnectionTelemetryReport>> ConnectionTelemetryQueries::telemetryReportsOf(std::string userId) {
  co_await database().ready();
  Query mine;
  mine.where = "user_id = ?";
  mine.params = {std::move(userId)};
  mine.orderBy = "occurred_at DESC, attempt_id DESC";
  co_return co_await database().store().select(database().connectionTelemetryReports(), std::move(mine));
}

Task<std::optional<ConnectionTelemetryChoice>> ConnectionTelemetryQueries::telemetryChoiceOf(
    std::string userId, std::string installationId) {
  co_await database().ready();
  co_return onlyChoice(
      co_await database().store().select(database().connectionTelemetryChoices(), choiceOf(userId, installationId)));
}

// Gives an empty optional while there is no choice row, so a listener can tell undecided from
// declined.
Stream<std::optional<ConnectionTelemetryChoice>> ConnectionTelemetryQueries::watchTelemetryChoice(
    std::string userId, std::string installationId) {
  auto rows = database().store().watch(database().connectionTelemetryChoices(), choiceOf(userId, installationId));
  return afterReady(database().ready(), std::move(rows)).map(onlyChoice);
}

// Clears the two places where unsent data can wait: report rows without an upload mark, and the
// saved series that later reports would be built from. Uploaded reports stay. It opens no
// transaction itself; recordTelemetryChoice runs it inside its own.
Task<void> ConnectionTelemetryQueries::dropUnsentTelemetry(std::string userId) {
  co_await database().ready();
  co_await database().store().deleteWhere(database().connectionTelemetryReports(), unsentOf(userId));
  DevicePreferencesCompanion series;
  // An empty value clears the stored series, so the next queued report starts from no hosts.
  series.localConnectionTelemetrySeries = std::optional<std::string>();
  co_await writePreferences(database(), std::move(series));
}

// Covers the user's choices of other installations and builds too, since the filter is the user
// alone. The two extra sort columns fix the order of choices made in the same second.
Task<std::vector<ConnectionTelemetryChoice>> ConnectionTelemetryQueries::unsentTelemetryChoices(std::string userId,
                                                                                                  std::int64_t limit) {
  co_await database().ready();
  Query page = unsentOf(userId);
  page.orderBy = "occurred_at ASC, installation_id ASC, app_build ASC";
  page.limit = limit;
  co_return co_await database().store().select(database().connectionTelemetryChoices(), std::move(page));
}

// Adds one inside the SQL, so there is no read and write back that another update could slip
// between. A choice replaced in the meantime is not counted.
Task<void> ConnectionTelemetryQueries::countTelemetryChoiceAttempt(std::string userId, std::string installationId,
                                                                   std::int64_t appBuild, Instant occurredAt) {
  co_await database().ready();
  Query row = choiceAt(userId, installationId, appBuild, occurredAt);
  std::vector<std::string> touched = {"connection_telemetry_choices"};
  co_await database().store().customStatement(
      "UPDATE connection_telemetry_choices SET local_attempts = local_attempts + 1 WHERE " + row.where,
      std::move(row.params), std::move(touched));
}

// Marks the choice as received only if the row still holds exactly what was uploaded. Say an allow
// stamped 1000 is on its way when the user declines: the row now holds a decline stamped 1001 or
// later, the update matches nothing, the result is false, and the decline stays unsent for the
// next round.
Task<bool> ConnectionTelemetryQueries::markTelemetryChoiceAcknowledged(
    std::string userId, std::string installationId, std::int64_t appBuild, Instant occurredAt, std::string choice,
    TelemetryChoiceAcknowledgement acknowledgement, Instant now) {
  co_await database().ready();
  Query row = choiceAt(userId, installationId, appBuild, occurredAt);
  // Appended last in both the condition and the parameters, as placeholders are bound by position.
  row.where += " AND choice = ?";
  row.params.push_back(std::move(choice));
  ConnectionTelemetryChoicesCompanion received;
  received.localUploadedAt = std::optional<Instant>(now.toUtc());
  received.receivedAt = std::optional<Instant>(acknowledgement.receivedAt.toUtc());
  received.serverObservedIp = std::move(acknowledgement.serverObservedIp);
  received.clientCountry = std::move(acknowledgement.clientCountry);
  received.uploadVia = std::move(acknowledgement.uploadVia);
  received.forwarderInstallationId = std::move(acknowledgement.forwarderInstallationId);
  const std::int64_t changed =
      co_await database().store().update(database().connectionTelemetryChoices(), received, std::move(row));
  co_return changed > 0;
}

// The cutoff is exclusive, so a report at that very time stays. Upload state plays no part: old
// unsent reports go as well.
Task<void> ConnectionTelemetryQueries::deleteTelemetryReportsBefore(std::string userId, Instant cutoff) {
  co_await database().ready();
  Query older;
  older.where = "user_id = ? AND occurred_at < ?";
  older.params = {std::move(userId), column_codec::write(cutoff)};
  co_await database().store().deleteWhere(database().connectionTelemetryReports(), std::move(older));
}

// Oldest first, so a backlog larger than the limit drains in the order it arose, with attempt_id
// settling equal times.
Task<std::vector<ConnectionTelemetryReport>> ConnectionTelemetryQueries::unsentTelemetryReports(std::string userId,
                                                                                               std::int64_t limit) {
  co_await database().ready();
  Query page = unsentOf(userId);
  page.orderBy = "occurred_at ASC, attempt_id ASC";
  page.limit = limit;
  co_return co_await database().store().select(database().connectionTelemetryReports(), std::move(page));
}

Task<void> ConnectionTelemetryQueries::deleteTelemetryReport(std::string userId, std::string attemptId) {
  co_await database().ready();
  co_await database().store().deleteWhere(database().connectionTelemetryReports(), reportOf(userId, attemptId));
}

// One statement raises the count for the whole batch. The user id takes the first placeholder and
// the attempts follow, so three ids make "?, ?, ?" with four parameters. Ids of another user's
// reports are left alone by the user condition.
Task<void> ConnectionTelemetryQueries::countTelemetryReportAttempts(std::string userId,
                                                                    std::vector<std::string> attemptIds) {
  co_await database().ready();
  if (attemptIds.empty()) co_return;
  std::string slots;
  std::vector<SqlValue> params = {std::move(userId)};
  for (auto& attemptId : attemptIds) {
    slots += slots.empty() ? "?" : ", ?";
    params.push_back(std::move(attemptId));
  }
  std::vector<std::string> touched = {"connection_telemetry_reports"};
  co_await database().store().customStatement(
      "UPDATE connection_telemetry_reports SET local_attempts = local_attempts + 1 WHERE user_id = ? AND "
      "attempt_id IN (" + slots + ")",
      std::move(params), std::move(touched));
}

// One transaction marks the whole batch, so a failure part of the way leaves none of it marked and
// the reports are still found as unsent. An acknowledgement for a report that has since been
// deleted updates no row and is passed over.
Task<void> ConnectionTelemetryQueries::markTelemetryReportsUploaded(
    std::string userId, std::vector<TelemetryReportAcknowledgement> acknowledgements, Instant now) {
  co_await database().ready();
  auto body = [this, userId, acknowledgements, now]() -> Task<void> {
    for (const auto& acknowledged : acknowledgements) {
      ConnectionTelemetryReportsCompanion uploaded;
      uploaded.localUploadedAt = std::optional<Instant>(now.toUtc());
      uploaded.uploadVia = acknowledged.uploadVia;
      uploaded.forwarderInstallationId = acknowledged.forwarderInstallationId;
      co_await database().store().update(database().connectionTelemetryReports(), uploaded,
                                         reportOf(userId, acknowledged.attemptId));
    }
  };
  co_await database().store().transaction(std::move(body));
}

// Unlike dropUnsentTelemetry, this leaves the saved series in place.
Task<void> ConnectionTelemetryQueries::deleteUnsentTelemetryReports(std::string userId) {
  co_await database().ready();
  co_await database().store().deleteWhere(database().connectionTelemetryReports(), unsentOf(userId));
}

// Starts a new choice period. It replaces the row for this user, installation and build, clears
// its upload state and drops what was gathered but not sent, even when the same answer is given
// again. The row is returned as stored, so its time may be later than now.
Task<ConnectionTelemetryChoice> ConnectionTelemetryQueries::recordTelemetryChoice(std::string userId,
                                                                                   std::string installationId,
                                                                                   std::string choice, Instant now) {
  if (choice != "allow" && choice != "decline" && choice != "dismissed") {
    throw ArgumentError("choice must be allow, decline or dismissed");
  }
  co_await database().ready();
  auto body = [this, userId, installationId, choice, now]() -> Task<ConnectionTelemetryChoice> {
    auto& store = database().store();
    const auto existing = onlyChoice(co_await store.select(database().connectionTelemetryChoices(),
                                                           choiceOf(userId, installationId)));
    // Whole seconds, because the comparisons that tell choices apart work at that precision.
    std::int64_t stamp = now.secondsSinceEpoch();
    // Strictly later than the choice it replaces, so each period is told apart.
    if (existing && existing->occurredAt.secondsSinceEpoch() >= stamp) {
      // With a stored choice at 1000, a new one at 1000, or at 990 after the clock was set back,
      // is stamped 1001. Otherwise a late acknowledgement of the old choice could match the new
      // row.
      stamp = existing->occurredAt.secondsSinceEpoch() + 1;
    }
    // The insert may land on an uploaded row, so these are reset explicitly; a leftover
    // local_uploaded_at would keep the new choice from being sent and would let reports be queued
    // too early.
    ConnectionTelemetryChoicesCompanion period;
    period.receivedAt = std::optional<Instant>();
    period.localUploadedAt = std::optional<Instant>();
    period.localAttempts = std::int64_t{0};
    auto row = ConnectionTelemetryChoicesCompanion::insert(userId, installationId, appBuildNumber, "linux", choice,
                                                           Instant::fromSecondsSinceEpoch(stamp, true), period);
    co_await store.insert(database().connectionTelemetryChoices(), row, InsertMode::insertOrUpdate);
    // Inside the same transaction, so the new choice is not stored while reports from the previous
    // period still wait.
    co_await dropUnsentTelemetry(userId);
    // The dereference relies on the insert above: it wrote this very key, with the same build
    // number, in this transaction.
    co_return *onlyChoice(co_await store.select(database().connectionTelemetryChoices(),
                                                choiceOf(userId, installationId)));
  };
  co_return co_await database().store().transaction(std::move(body));
}

// Returns true to the one caller that may show the prompt for this key. The check and the claim
// share a transaction, so a second call with the same key finds it taken. A claim is stored before
// the result is known to the caller, and nothing here takes it back.
Task<bool> ConnectionTelemetryQueries::claimTelemetryPrompt(std::string userId, std::string installationId,
                                                            std::string promptKey) {
  co_await database().ready();
  auto body = [this, userId, installationId, promptKey]() -> Task<bool> {
    auto& store = database().store();
    // A user who has already answered under this build, dismissal included, is not asked.
    if (onlyChoice(co_await store.select(database().connectionTelemetryChoices(), choiceOf(userId, installationId)))) {
      co_return false;
    }
    const auto preferences = co_await database().devicePreferencesRow();
    Json claimed = Json::object();
    if (preferences && preferences->connectionTelemetryPromptStateJson) {
      try {
        claimed = parseJson(*preferences->connectionTelemetryPromptStateJson);
      } catch (const FormatError&) {
        co_return false;
      }
      // Unreadable, it counts as claimed: the prompt is never offered twice.
      if (!claimed.is_object()) co_return false;
    }
    // Presence alone counts; the value under the key is not looked at.
    if (claimed.contains(promptKey)) co_return false;
    claimed[promptKey] = true;
    DevicePreferencesCompanion state;
    // Writes the whole object back, so claims under other keys survive.
    state.connectionTelemetryPromptStateJson = std::optional<std::string>(toJsonText(claimed));
    co_await writePreferences(database(), std::move(state));
    co_return true;
  };
  co_return co_await database().store().transaction(std::move(body));
}

// Adds an attempt to the series of its host and stores the reports that come out. The result is
// true only when at least one row was handed to the store without an error; false covers both a
// closed gate and a failed insert.
Task<bool> ConnectionTelemetryQueries::queueTelemetryReport(TelemetryQueueRequest request) {
  co_await database().ready();
  auto body = [this, request = std::move(request)]() -> Task<bool> {
    auto& store = database().store();
    const auto choice = onlyChoice(co_await store.select(database().connectionTelemetryChoices(),
                                                         choiceOf(request.userId, request.installationId)));
    // Reports are taken only under an allow that has been acknowledged, and only if the attempt
    // belongs to that same period: choiceStamp must equal the stored time to the second. The
    // allowed callback is asked here, inside the transaction, and an unset one counts as a
    // refusal.
    if (!request.allowed || !request.allowed() || !choice || choice->choice != "allow" || !choice->localUploadedAt ||
        choice->occurredAt.secondsSinceEpoch() != request.choiceStamp.secondsSinceEpoch()) {
      co_return false;
    }
    // Series built under another choice, user or build start afresh.
    const std::string scope = request.userId + "/" + request.installationId + "/" + std::to_string(appBuildNumber) +
                              "/" + choice->occurredAt.toUtc().toIso8601();
    // Stays empty when nothing is saved, the scope differs or the text does not parse, so damaged
    // state costs the old series but does not stop the new report.
    Json hosts = Json::object();
    const auto preferences = co_await database().devicePreferencesRow();
    if (preferences && preferences->localConnectionTelemetrySeries) {
      try {
        const Json stored = parseJson(*preferences->localConnectionTelemetrySeries);
        if (stored.is_object() && stored.value("scope", Json()) == scope && stored.contains("hosts") &&
            stored["hosts"].is_object()) {
          hosts = stored["hosts"];
        }
      } catch (const FormatError&) {
      }
    }
    ConnectionTelemetrySeries series(std::move(hosts));
    // Drops the series of hosts that are not among the account's machines, so they are not carried
    // on in the saved state.
    series.retainHosts([&](const std::string& host) { return request.accountMachines.contains(host); });

    std::optional<std::string> source = request.retrySource;
    // A source given in the request wins. Without one, a "manual" trigger counts as "user" and
    // other triggers, or none, as "backoff".
    if (!source) source = request.report.value("trigger", Json()) == "manual" ? "user" : "backoff";
    const auto output =
        series.complete(request.report, request.retryDelayMs, request.longRun, request.newSeries, source, request.now);
    std::vector<ConnectionTelemetryReportsCompanion> rows;
    for (const auto& report : output) {
      // A report that lacks a required value is skipped without holding back the others.
      if (auto row = telemetryReportRow(report, request.userId, request.installationId)) rows.push_back(std::move(*row));
    }
    bool stored = false;
    try {
      // Nested: a report that cannot be stored leaves the series unacknowledged.
      auto insert = [this, rows]() -> Task<void> { co_await storeTelemetryReports(rows); };
      // A failed insert undoes just this inner transaction; the outer one goes on to save the
      // series. acknowledge must come after it, so that reports are not treated as stored before
      // they are.
      co_await store.transaction(std::move(insert));
      series.acknowledge(output, request.now);
      // False when no report made a valid row, though the series has been acknowledged by then.
      stored = !rows.empty();
    } catch (const std::exception&) {
    }
    // Saved on failure as well, so what the series still holds is there for the next call. The
    // scope is written with the hosts because the next call compares it before using them.
    DevicePreferencesCompanion kept;
    kept.localConnectionTelemetrySeries =
        std::optional<std::string>(toJsonText(Json{{"scope", scope}, {"hosts", series.hosts()}}));
    co_await writePreferences(database(), std::move(kept));
    // Runs in the same transaction as the insert, so the reports added here and the cap on the
    // user's total take effect together.
    co_await pruneTelemetryReports(request.userId, kKeptReports);
    co_return stored;
  };
  co_return co_await database().store().transaction(std::move(body));
}

}  // namespace vessa
