#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "database/tables/connection_telemetry_choices.h"
#include "database/tables/connection_telemetry_reports.h"

namespace vessa {

class AppDatabase;
class SupabaseRuntime;

inline constexpr Duration kTelemetryRpcLimit = seconds(8);
inline constexpr std::size_t kTelemetryBatchRows = 50;
inline constexpr std::size_t kTelemetryDirectBatchBytes = 240000;
inline constexpr std::size_t kTelemetryHostBatchBytes = 48000;
inline constexpr std::size_t kTelemetryHostBatchReports = 10;
inline constexpr std::int64_t kTelemetryReportTries = 12;

// How queued telemetry reaches the backend: its remote procedures directly,
// or through one of the account's machines that forwards them.
struct TelemetryUploadRoute {
  // Calls the remote procedure of that name with the parameter object.
  std::function<Task<Json>(std::string function, Json params)> send;
  // The forwarding machine's installation id; none for the direct route.
  std::optional<std::string> forwarderInstallationId;
};

// The direct route: the hosted backend's remote procedures, each given up
// after kTelemetryRpcLimit.
TelemetryUploadRoute directTelemetryUploadRoute(std::shared_ptr<SupabaseRuntime> backend);

// What the uploader asks of its consent, read at every step.
struct TelemetryUploaderOperations {
  // Not disposed and the signed-in user is still the consent's user.
  std::function<bool()> mayRun;
  // The consent still covers this stored report.
  std::function<Task<bool>(ConnectionTelemetryReport)> mayUpload;
  // The backend wants consent again: the consent stops everything.
  std::function<Task<void>()> consentRequired;
  // The country to send with a choice on the direct route, when known.
  std::function<Task<std::optional<std::string>>(ConnectionTelemetryChoice)> choiceCountry;
  // A route through a host, or none for the direct route.
  std::function<Task<std::optional<TelemetryUploadRoute>>()> selectRoute;
};

// Empties the local telemetry queue of one user: unacknowledged choices
// first, then reports in batches bounded by bytes, retrying with back-off
// and giving up on reports that fail too often or are rejected for good.
// Main loop only; one flush runs at a time.
class ConnectionTelemetryUploader {
 public:
  ConnectionTelemetryUploader(std::shared_ptr<AppDatabase> database, std::shared_ptr<SupabaseRuntime> backend,
                              std::string userId, TelemetryUploaderOperations operations);
  ~ConnectionTelemetryUploader();
  ConnectionTelemetryUploader(const ConnectionTelemetryUploader&) = delete;
  ConnectionTelemetryUploader& operator=(const ConnectionTelemetryUploader&) = delete;

  // Asks for a flush; `force` also cuts a back-off wait short.
  void request(bool force = false);
  // Cancels the retry timer; every later request is ignored.
  void dispose();

  // For tests and the diagnostics: consecutive failed flushes, the rows
  // read per page, and whether a flush or a retry wait is under way.
  int failures() const;
  std::size_t batchLimit() const;
  bool running() const;
  bool waitingToRetry() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The upload route through a connected account machine that forwards
// telemetry, or none (the direct route is then used).
Task<std::optional<TelemetryUploadRoute>> selectTelemetryUploadRoute(Ref ref, std::string userId,
                                                                    std::string installationId,
                                                                    std::function<bool()> mayObserve);

}  // namespace vessa
