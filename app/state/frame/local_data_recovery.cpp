/*
 * Derives one health value from the device preferences row and the project list, and reopens the
 * database on a timer after that value turns failed. The failure is read and recorded, then each
 * firing spends an attempt, sets the next timer and reopens, until the third leaves the state
 * exhausted. Turning healthy clears the count and the state. The timer or the exhausted flag has
 * to be set before an automatic reopening, because the health listener consults both if it fails.
 */
#include "state/frame/local_data_recovery.h"

#include <algorithm>
#include <array>

#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/settings/local_data_failure.h"
#include "state/app_core/core_providers.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

// Each delay runs from the step before it, so a failure at 0 s is followed by reopenings at 1 s, 4
// s and 12 s.
constexpr std::array<Duration, 3> kRetryDelays = {seconds(1), seconds(3), seconds(8)};
// While attempt_ is below this, fire uses it as an unclamped index into kRetryDelays, so this must
// not exceed the array's size.
constexpr int kAutomaticAttempts = 3;

// Both parameters are taken by value: the task is spawned, and its frame has to own them after the
// caller returns.
Task<void> persistFailure(std::shared_ptr<PreferenceStore> preferences, std::string record) {
  try {
    co_await preferences->setString(std::string(kLocalDataLastFailureKey), std::move(record));
  } catch (const std::exception& error) {
    // The record only helps the next run's report; recovery goes on.
    logFailure("LocalData", "storing the failure record", error.what());
  }
}

// The start-up steps of a database run on the object itself, and the
// container lets go of it as soon as the provider is invalidated: the one a
// reopen replaces is held until its steps have ended.
Task<void> holdUntilStarted(std::shared_ptr<AppDatabase> database) { co_await database->ready().settled(); }

// The database is read before the invalidation, because the hold has to be on the one being
// replaced and not on its successor.
void reopenDatabase(const Ref& ref) {
  spawn(holdUntilStarted(ref.read(databaseProvider)), "local data reopen");
  ref.invalidate(databaseProvider);
}

}  // namespace

// Both providers are watched before the results are combined; with the watches inside the ||, a
// failed row would skip the one on the projects.
std::shared_ptr<const bool> buildLocalDataUnavailable(Ref ref) {
  const bool rowFailed = ref.watch(devicePreferencesRowProvider.select([](const auto& row) { return row.hasError(); }));
  const bool projectsFailed = ref.watch(projectsProvider.select([](const auto& list) { return list.hasError(); }));
  return std::make_shared<const bool>(rowFailed || projectsFailed);
}

std::shared_ptr<const LocalDataHealth> buildLocalDataHealth(Ref ref) {
  const auto& row = ref.watch(devicePreferencesRowProvider);
  const auto& projects = ref.watch(projectsProvider);
  auto health = LocalDataHealth::loading;
  if (row.hasError() || projects.hasError()) {
    health = LocalDataHealth::failed;
  } else if (row.hasValue() && projects.hasValue()) {
    health = LocalDataHealth::healthy;
  }
  return std::make_shared<const LocalDataHealth>(health);
}

LocalDataRecovery::~LocalDataRecovery() = default;

LocalDataRecoveryState LocalDataRecovery::current(int attempt, bool retrying, bool exhausted) const {
  return {attempt, retrying, exhausted, lastError_, lastStackTrace_};
}

// When neither reader is in error, as while both load again, lastError_ keeps its value and the
// state still carries the last failure. A new error object is recorded whether or not it is
// announced.
bool LocalDataRecovery::readError(bool announce) {
  const auto& row = ref().read(devicePreferencesRowProvider);
  const auto& projects = ref().read(projectsProvider);
  std::exception_ptr error;
  if (row.hasError()) {
    error = row.error();
  } else if (projects.hasError()) {
    error = projects.error();
  } else {
    return false;
  }
  const bool changed = error != lastError_;
  lastError_ = error;
  // Errors here carry no stack trace of their own.
  lastStackTrace_.reset();
  if (!changed) return false;
  if (announce) logLine("LocalData unavailable: " + describeError(error));
  try {
    auto record = localDataFailureRecord(EventLoop::current().clock().now(), appBuildNumber, describeError(error),
                                         lastStackTrace_);
    spawn(persistFailure(ref().read(preferenceStoreProvider), std::move(record)), "local data failure record");
  } catch (const std::exception& failure) {
    logFailure("LocalData", "building the failure record", failure.what());
  }
  return true;
}

LocalDataRecoveryState LocalDataRecovery::build() {
  ref().onDispose([this] {
    disposed_ = true;
    timer_.cancel();
  });
  ref().listen(localDataHealthProvider, [this](const auto& previous, const auto& next) {
    // buildLocalDataHealth makes a new object on each build, so the values are compared and not
    // the pointers.
    if (previous && **previous == *next) return;
    if (*next == LocalDataHealth::failed) {
      readError(true);
      if (!timer_.isActive() && !state().exhausted) arm();
    } else if (*next == LocalDataHealth::healthy) {
      timer_.cancel();
      attempt_ = 0;
      setState(LocalDataRecoveryState{});
    }
  });
  if (*ref().read(localDataHealthProvider) != LocalDataHealth::failed) return {};
  readError(true);
  attempt_ = 0;
  // Set here directly, since arm would also call setState, while build hands its first state back
  // as the result.
  timer_ = Timer::oneShot(kRetryDelays[0], [this] { fire(); });
  return current(0, true, false);
}

void LocalDataRecovery::arm() {
  if (disposed_) return;
  timer_.cancel();
  timer_ = Timer::oneShot(kRetryDelays[std::min(attempt_, 2)], [this] { fire(); });
  setState(current(attempt_, true, false));
}

void LocalDataRecovery::fire() {
  timer_ = Timer();
  if (disposed_) return;
  if (*ref().read(localDataHealthProvider) == LocalDataHealth::healthy) {
    attempt_ = 0;
    setState(LocalDataRecoveryState{});
    return;
  }
  attempt_ += 1;
  readError(false);
  logLine("LocalData recovery attempt " + std::to_string(attempt_) +
          " (auto): " + (lastError_ ? describeError(lastError_) : ""));
  // After attempt 1 this waits kRetryDelays[1], 3 s. After attempt 3 no timer is set and the state
  // below becomes exhausted, so a failure of that last reopening does not start another series.
  if (attempt_ < kAutomaticAttempts) timer_ = Timer::oneShot(kRetryDelays[attempt_], [this] { fire(); });
  setState(current(attempt_, attempt_ < kAutomaticAttempts, attempt_ >= kAutomaticAttempts));
  // Closes the database and opens it anew; every reader of it starts over.
  reopenDatabase(ref());
}

// The manual reopening is not counted: attempt_ returns to 0 and arm schedules the first automatic
// attempt 1 s later. With that timer already running, the health listener does not arm a second
// one.
void LocalDataRecovery::retryNow() {
  timer_.cancel();
  readError(false);
  logLine("LocalData recovery attempt 1 (manual): " + (lastError_ ? describeError(lastError_) : ""));
  attempt_ = 0;
  setState(current(0, false, false));
  arm();
  reopenDatabase(ref());
}

Task<void> LocalDataRecovery::reportPreviousFailure(Ref ref) {
  try {
    auto preferences = ref.read(preferenceStoreProvider);
    auto record = co_await preferences->getString(std::string(kLocalDataLastFailureKey));
    if (record) logLine("LocalData: last failure " + *record);
  } catch (const std::exception& error) {
    logFailure("LocalData", "reading the last failure record", error.what());
  }
}

std::shared_ptr<const std::monostate> buildLocalDataFailureReporter(Ref ref) {
  spawn(LocalDataRecovery::reportPreviousFailure(ref), "local data failure report");
  return std::make_shared<const std::monostate>();
}

const Provider<const bool> localDataUnavailableProvider("localDataUnavailable", buildLocalDataUnavailable);
const Provider<const LocalDataHealth> localDataHealthProvider("localDataHealth", buildLocalDataHealth);
const NotifierProvider<LocalDataRecovery> localDataRecoveryProvider("localDataRecovery");
const Provider<const std::monostate> localDataFailureReporterProvider("localDataFailureReporter",
                                                                             buildLocalDataFailureReporter);

}  // namespace vessa
