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
