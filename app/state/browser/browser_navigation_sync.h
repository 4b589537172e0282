#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/sync/downlink_pages.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"
#include "database/tables/browser_navigation_states.h"

namespace vessa {

class AppDatabase;
class DeviceEnvelopeSync;
class DeviceSealContext;
class SupabaseRuntime;

// Carries the signed-in user's browser landing to the account and back,
// sealed for the account's devices: the backend sees an envelope, a version,
// the recipient epoch and the writing installation, never an address. One
// drain at a time pushes the landing row while it is pending; a failed drain
// waits navigationRetryDelay of the failures in a row before the next. A
// landing written during a push stays pending and goes up after it, against
// the version that push returned. Main loop only.
class BrowserNavigationSync : public std::enable_shared_from_this<BrowserNavigationSync> {
 public:
  static constexpr const char* kRpc = "upsert_browser_navigation_state";
  static constexpr const char* kTable = "browser_navigation_states";
  // Between two pushes of one drain, so quick navigations go up as one.
  static constexpr Duration kTurnPause = seconds(1);

  explicit BrowserNavigationSync(Ref ref);
  BrowserNavigationSync(const BrowserNavigationSync&) = delete;
  BrowserNavigationSync& operator=(const BrowserNavigationSync&) = delete;

  // Serves the signed-in user while web address sync is on, as `ref` sees
  // both, from now on and as long as the provider of `ref` lives.
  void followSignedInUser(const Ref& ref);
  // Pushes the user's landing whenever it waits; again for the user served
  // only retries.
  void resume(const std::string& userId);
  void suspend();
  // Pushes now, starting the delays over.
  void retryNow();
  // The round's share: the account's landing pulled in, locked rows opened,
  // a reseal queued for a changed recipient set, then the push. Ok without
  // reading anything when sync is off or the round is another user's.
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Final: nothing more is pushed.
  void dispose();

  const std::optional<std::string>& currentUserId() const { return userId_; }
  bool isSubscribed() const { return row_.isListening(); }
  bool draining() const { return inFlight_.has_value(); }
  bool retryScheduled() const { return retryTimer_.isActive(); }
  int failureCount() const { return failures_; }

 private:
  void follow();
  void start();
  Future<bool> push();
  void scheduleRetry();
  bool serves(const std::string& userId) const { return !disposed_ && userId_ == userId; }
  std::shared_ptr<const DeviceSealContext> sealContextFor(const std::string& userId) const;

  Task<bool> drain(std::string userId);
  Task<void> pushRow(BrowserNavigationState row);
  Task<void> recordFailure(std::string userId, std::exception_ptr failure);
  Task<void> applyRemoteRows(DownlinkRound round, Json rows);
  Task<void> hydrateLocked(std::string userId);
  Task<void> queueReseal(std::string userId);
  Task<DownlinkDatasetStatus> pull(DownlinkRound round);
  Task<DownlinkPage<Json>> fetchPage(DownlinkRound round, std::optional<std::string> filter);

  Ref ref_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::shared_ptr<DeviceEnvelopeSync> envelopes_;
  // What the listeners last saw; the user is kept while sign-in loads.
  std::optional<std::string> signedInUserId_;
  bool syncEnabled_ = true;
  std::optional<std::string> userId_;
  StreamSubscription row_;
  std::optional<Future<bool>> inFlight_;
  Timer retryTimer_;
  int failures_ = 0;
  bool disposed_ = false;
};

extern const Provider<BrowserNavigationSync> browserNavigationSyncProvider;

}  // namespace vessa
