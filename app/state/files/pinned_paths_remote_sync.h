#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "domain/devices/pinned_path_meta.h"
#include "domain/sync/downlink_pages.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"
#include "database/tables/pinned_paths.h"
#include "state/sync/pending_rows_uplink.h"

namespace vessa {

class AppDatabase;

// One pulled page of account pins: the rows as the backend listed them and,
// by pin id, the meta this device could open (none where it could not).
struct PinnedPathsPage {
  std::map<std::string, std::optional<PinnedPathMeta>> metas;
  Json rows;
};

// Carries the signed-in user's pins to the account and back. Every pin
// waiting for the backend goes up through `upsert_pinned_path`, sealed: the
// backend sees its meta and key version, never a path. One push per pin at
// a time; a push repeats while the pin changed under it, since the
// acknowledgement clears only the `pinned_at` that was sent. As the round's
// pinned-paths stage it first pushes what waits, then pulls the account
// table page by page, opening each meta where this device holds the host's
// key of that version, and at last opens pins stored locked before. Main
// loop only.
class PinnedPathsRemoteSync : public std::enable_shared_from_this<PinnedPathsRemoteSync> {
 public:
  static constexpr const char* kRpc = "upsert_pinned_path";
  static constexpr const char* kTable = "pinned_paths";

  explicit PinnedPathsRemoteSync(Ref ref);
  PinnedPathsRemoteSync(const PinnedPathsRemoteSync&) = delete;
  PinnedPathsRemoteSync& operator=(const PinnedPathsRemoteSync&) = delete;

  // Follows the signed-in user through `ref`; pins of the signed-out
  // profile never go up.
  void followSignedInUser(const Ref& ref) { uplink_->followSignedInUser(ref); }
  void resume(const std::string& userId) { uplink_->resume(userId); }
  void suspend() { uplink_->suspend(); }
  // Pushes every waiting pin of the current user; returns at once.
  void retryNow() { uplink_->retryNow(); }
  // Failed without pulling anything when a waiting pin cannot be pushed.
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Stores the path, device and inode of every live pin of any user whose
  // meta opens now, as when the host's key arrived after the pin.
  Task<void> hydrateLockedRows();
  // Final: nothing more is pushed or acknowledged.
  void dispose() { uplink_->dispose(); }

  const std::optional<std::string>& currentUserId() const { return uplink_->currentUserId(); }
  bool isSubscribed() const { return uplink_->isSubscribed(); }
  std::size_t pushesInFlight() const { return uplink_->pushesInFlight(); }

 private:
  Task<DownlinkPage<PinnedPathsPage>> fetchPage(std::string userId, DownlinkRound round,
                                                std::optional<std::string> filter);
  Task<std::map<std::string, std::optional<PinnedPathMeta>>> unsealRows(Json rows);

  Ref ref_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::shared_ptr<PendingRowsUplink<PinnedPathRow, std::string>> uplink_;
};

extern const Provider<PinnedPathsRemoteSync> pinnedPathsRemoteSyncProvider;

}  // namespace vessa
