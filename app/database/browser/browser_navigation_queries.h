#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/browser_navigation_states.h"

namespace vessa {

class AppDatabase;

// The browser's landing as the server holds it: sealed for the account's
// devices, with its plain form when this device could open it.
struct RemoteBrowserNavigation {
  std::string userId;
  std::optional<std::string> contentSealed;
  std::optional<std::string> originInstallationId;
  std::int64_t recipientEpoch = 0;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::int64_t version = 0;
  // The opened landing; when false the stored plain columns are marked stale.
  bool unlocked = false;
  std::optional<std::string> url;
  std::optional<std::string> hostId;
};

// What the server answered to one upload of the landing.
struct BrowserNavigationAcknowledgement {
  std::string userId;
  std::int64_t revision = 0;
  std::optional<std::string> contentSealed;
  std::optional<std::string> originInstallationId;
  std::int64_t recipientEpoch = 0;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::int64_t version = 0;
};

// The browser's landing (last address and the host serving it), one row per
// user, synced sealed. Every operation waits for readiness.
class BrowserNavigationQueries {
 public:
  Task<std::optional<BrowserNavigationState>> browserNavigationState(std::string userId);
  // Emits on every change of the table, equal rows included.
  Stream<std::optional<BrowserNavigationState>> watchBrowserNavigationState(std::string userId);
  // Every call is a change to upload, even with the stored landing.
  Task<void> setBrowserNavigationLanding(std::string userId, std::optional<std::string> hostId,
                                         std::optional<std::string> url);
  Task<void> discardBrowserNavigationPending(std::string userId);
  // The error alone; the pending mark stays as it is.
  Task<void> recordBrowserNavigationSyncError(std::string userId, std::optional<std::string> error);
  // Keeps the row pending when the landing changed during the upload.
  Task<void> acknowledgeBrowserNavigation(BrowserNavigationAcknowledgement acknowledgement);
  // Queues an unlocked, settled row to be sealed for new recipients.
  Task<void> enqueueBrowserNavigationReseal(std::string userId);
  // Stores the opened landing while the row still holds that sealed content
  // and waits for nothing.
  Task<void> hydrateBrowserNavigation(std::string userId, std::string contentSealed,
                                      std::optional<std::string> hostId, std::optional<std::string> url);
  // False for a pending row or one of this version or newer.
  Task<bool> applyRemoteBrowserNavigation(RemoteBrowserNavigation remote);

 private:
  friend class AppDatabase;  // the only class that derives from this
  BrowserNavigationQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
