#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"
#include "database/tables/account_starred_sessions.h"
#include "state/sync/pending_rows_uplink.h"

namespace vessa {

class AppDatabase;
class SupabaseRuntime;

// One session's mark: (project id, session kind, session id).
using StarredSessionKey = std::tuple<std::string, std::string, std::string>;

// Carries the signed-in user's session marks to the account and back.
// Every mark waiting for the backend goes up through
// `upsert_starred_session`, one push per session at a time; a push repeats
// while the mark changed under it, since the acknowledgement clears only
// the copy that was sent. As the round's starred-sessions stage it first
// pushes what waits, then pulls the account table page by page into the
// local one. The RPC names no user: the backend takes the caller from the
// token. Main loop only.
class StarredSessionsRemoteSync : public std::enable_shared_from_this<StarredSessionsRemoteSync> {
 public:
  static constexpr const char* kRpc = "upsert_starred_session";
  static constexpr const char* kTable = "starred_sessions";

  explicit StarredSessionsRemoteSync(Ref ref);
  StarredSessionsRemoteSync(const StarredSessionsRemoteSync&) = delete;
  StarredSessionsRemoteSync& operator=(const StarredSessionsRemoteSync&) = delete;

  // Follows the signed-in user through `ref`; marks of the signed-out
  // profile never go up.
  void followSignedInUser(const Ref& ref) { uplink_->followSignedInUser(ref); }
  // Pushes every waiting mark of the current user; returns at once.
  void retryNow() { uplink_->retryNow(); }
  // Failed without pulling anything when a waiting mark cannot be pushed.
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Final: nothing more is pushed or acknowledged.
  void dispose() { uplink_->dispose(); }

  const std::optional<std::string>& currentUserId() const { return uplink_->currentUserId(); }
  bool isSubscribed() const { return uplink_->isSubscribed(); }
  std::size_t pushesInFlight() const { return uplink_->pushesInFlight(); }

 private:
  Ref ref_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::shared_ptr<PendingRowsUplink<StarredSession, StarredSessionKey>> uplink_;
};

extern const Provider<StarredSessionsRemoteSync> starredSessionsRemoteSyncProvider;

}  // namespace vessa
