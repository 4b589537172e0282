#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

// True while the device preferences row or the project list is in error;
// the frame then shows its local-data pane instead of the main area.
std::shared_ptr<const bool> buildLocalDataUnavailable(Ref ref);
extern const Provider<const bool> localDataUnavailableProvider;

enum class LocalDataHealth { healthy, loading, failed };
// Failed when either reader is in error, healthy when both hold a value.
std::shared_ptr<const LocalDataHealth> buildLocalDataHealth(Ref ref);
extern const Provider<const LocalDataHealth> localDataHealthProvider;

struct LocalDataRecoveryState {
  // The last automatic attempt, 0 when none ran since the last reset.
  int attempt = 0;
  // An automatic attempt is scheduled.
  bool retrying = false;
  // The automatic attempts are used up; only retryNow remains.
  bool exhausted = false;
  std::exception_ptr error;
  std::optional<std::string> stackTrace;

  // The same error object, not an equal text: a new failure is a new state.
  bool operator==(const LocalDataRecoveryState& other) const {
    return attempt == other.attempt && retrying == other.retrying && exhausted == other.exhausted &&
           error == other.error;
  }
};

// Reopens the database a few times on its own after the local data failed
// (1 s, then 3 s, then 8 s apart) and keeps the last failure in the
// preference store for the next run. Reopening never deletes, moves or
// recreates the database file: a damaged file stays for the user to keep.
class LocalDataRecovery : public Notifier<LocalDataRecoveryState> {
 public:
  ~LocalDataRecovery() override;
  LocalDataRecoveryState build() override;
  // The pane's retry: reopens at once and starts the automatic series anew.
  void retryNow();
  // Logs the failure record the previous run left, if any; never fails.
  static Task<void> reportPreviousFailure(Ref ref);

 private:
  // Reads the error of the two readers; answers whether it is a new one.
  bool readError(bool announce);
  void arm();
  void fire();
  LocalDataRecoveryState current(int attempt, bool retrying, bool exhausted) const;

  Timer timer_;
  bool disposed_ = false;
  std::exception_ptr lastError_;
  std::optional<std::string> lastStackTrace_;
  int attempt_ = 0;
};
extern const NotifierProvider<LocalDataRecovery> localDataRecoveryProvider;

// Building it logs the previous run's failure record; the frame's service
// host watches it once per run.
std::shared_ptr<const std::monostate> buildLocalDataFailureReporter(Ref ref);
extern const Provider<const std::monostate> localDataFailureReporterProvider;

}  // namespace vessa
