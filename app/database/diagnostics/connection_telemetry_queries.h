#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "database/tables/connection_telemetry_choices.h"
#include "database/tables/connection_telemetry_reports.h"

namespace vessa {

class AppDatabase;

// A finished report object as a new queue row of this user and
// installation; none when a required text is missing or its time does not
// parse. The upload columns keep their defaults.
std::optional<ConnectionTelemetryReportsCompanion> telemetryReportRow(const Json& report, const std::string& userId,
                                                                      const std::string& installationId);

// One finished attempt's report to fold into its machine's retry series
// and queue.
struct TelemetryQueueRequest {
  std::string userId;
  std::string installationId;
  Json report;
  // The `occurred_at` of the choice the attempt ran under.
  Instant choiceStamp = Instant::fromSecondsSinceEpoch(0, true);
  // The retry facts the attempt ran with; a report without a source is a
  // user's when its trigger is "manual", else a back-off's.
  std::optional<std::string> retrySource;
  std::int64_t retryDelayMs = 0;
  bool newSeries = false;
  bool longRun = false;
  // The installation ids of the account's machines: series of others go.
  std::set<std::string> accountMachines;
  // Telemetry is still allowed, asked inside the transaction.
  std::function<bool()> allowed;
  Instant now = Instant::fromSecondsSinceEpoch(0, true);
};

// What the backend acknowledged of one choice row: the columns written
// when it is marked as received.
struct TelemetryChoiceAcknowledgement {
  Instant receivedAt = Instant::fromSecondsSinceEpoch(0, true);
  std::optional<std::string> serverObservedIp;
  std::optional<std::string> clientCountry;
  std::string uploadVia = "client";
  std::optional<std::string> forwarderInstallationId;
};

// What the backend acknowledged of one sent report.
struct TelemetryReportAcknowledgement {
  std::string attemptId;
  std::string uploadVia = "client";
  std::optional<std::string> forwarderInstallationId;
};

// The local queue of connection telemetry reports. Every operation waits
// for readiness.
class ConnectionTelemetryQueries {
 public:
  // Stores each row whose attempt is not queued yet; a queued attempt keeps
  // its row as it is, so a report offered twice is stored once.
  Task<void> storeTelemetryReports(std::vector<ConnectionTelemetryReportsCompanion> rows);
  // Keeps the user's `keep` newest reports by their time.
  Task<void> pruneTelemetryReports(std::string userId, std::int64_t keep);
  // The user's reports, newest first.
  Task<std::vector<ConnectionTelemetryReport>> telemetryReportsOf(std::string userId);

  // The choice of this user and installation for this build, if any.
  Task<std::optional<ConnectionTelemetryChoice>> telemetryChoiceOf(std::string userId, std::string installationId);
  // That choice once ready, then again after every change of the table.
  Stream<std::optional<ConnectionTelemetryChoice>> watchTelemetryChoice(std::string userId,
                                                                       std::string installationId);
  // Records "allow", "decline" or "dismissed" made at `now`, in one
  // transaction: a new consent period that waits for the backend's
  // acknowledgement, stamped in whole seconds strictly after the choice it
  // replaces; the user's unsent reports and the retry series go with the
  // old period. Answers the stored row.
  Task<ConnectionTelemetryChoice> recordTelemetryChoice(std::string userId, std::string installationId,
                                                        std::string choice, Instant now);
  // In one transaction, only while the choice the attempt ran under is
  // still the acknowledged "allow": the report goes through its machine's
  // retry series, what comes out is stored, the series are written back and
  // the user's newest 200 reports are kept. Answers whether anything was
  // stored.
  Task<bool> queueTelemetryReport(TelemetryQueueRequest request);
  // Drops the user's unsent reports and the retry series.
  Task<void> dropUnsentTelemetry(std::string userId);
  // The upload queue, oldest first: at most `limit` of the user's choices
  // (of every installation and build) that the backend has not
  // acknowledged yet.
  Task<std::vector<ConnectionTelemetryChoice>> unsentTelemetryChoices(std::string userId, std::int64_t limit);
  // One more upload attempt of the choice row with this key and time.
  Task<void> countTelemetryChoiceAttempt(std::string userId, std::string installationId, std::int64_t appBuild,
                                         Instant occurredAt);
  // Marks the row acknowledged, only while it still holds `choice` made at
  // `occurredAt`: a newer choice is never marked. Answers whether it did.
  Task<bool> markTelemetryChoiceAcknowledged(std::string userId, std::string installationId, std::int64_t appBuild,
                                             Instant occurredAt, std::string choice,
                                             TelemetryChoiceAcknowledgement acknowledgement, Instant now);
  // Drops the user's reports, sent or not, that began before `cutoff`.
  Task<void> deleteTelemetryReportsBefore(std::string userId, Instant cutoff);
  // At most `limit` of the user's reports not uploaded yet, oldest first.
  Task<std::vector<ConnectionTelemetryReport>> unsentTelemetryReports(std::string userId, std::int64_t limit);
  Task<void> deleteTelemetryReport(std::string userId, std::string attemptId);
  // One more upload attempt of each of the user's reports named.
  Task<void> countTelemetryReportAttempts(std::string userId, std::vector<std::string> attemptIds);
  // Marks every acknowledged report uploaded at `now`, in one transaction.
  Task<void> markTelemetryReportsUploaded(std::string userId,
                                          std::vector<TelemetryReportAcknowledgement> acknowledgements, Instant now);
  // Drops the user's reports not uploaded yet; the retry series stay.
  Task<void> deleteUnsentTelemetryReports(std::string userId);
  // Claims `promptKey` once: false when a choice exists for this build or
  // the key was claimed before; a stored state that is no object counts as
  // claimed.
  Task<bool> claimTelemetryPrompt(std::string userId, std::string installationId, std::string promptKey);

 private:
  friend class AppDatabase;  // the only class that derives from this
  ConnectionTelemetryQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
