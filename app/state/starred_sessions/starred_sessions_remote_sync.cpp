/*
 * Moves session marks between the local database and the account. The constructor wires a
 * pending-rows uplink to the database through hooks: it watches and reads waiting marks, turns
 * each into RPC parameters and acknowledges what was sent. A sync round runs in a fixed order,
 * first flushing that uplink, then pulling the account's rows in pages and merging them locally.
 * The round is checked around each merge, so a round that is no longer current stops the pull.
 */
#include "state/starred_sessions/starred_sessions_remote_sync.h"

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "starred sessions sync";

StarredSessionKey keyOf(const StarredSession& row) { return {row.projectId, row.sessionKind, row.sessionId}; }

// A missing agent is sent as an explicit null, so the parameter is present in each call. The time
// is converted to UTC before it is written as text.
Json upsertParams(const StarredSession& row) {
  Json params = Json::object();
  params["p_project_id"] = row.projectId;
  params["p_session_kind"] = row.sessionKind;
  params["p_session_id"] = row.sessionId;
  params["p_host_id"] = row.hostId;
  params["p_agent"] = row.agent ? Json(*row.agent) : Json(nullptr);
  params["p_starred"] = row.starred;
  params["p_list_role"] = row.listRole;
  params["p_done"] = row.done;
  params["p_hidden"] = row.hidden;
  params["p_starred_at"] = row.starredAt.toUtc().toIso8601();
  return params;
}

// Selects one user's rows with an equality filter. The columns include the three key columns that
// paging relies on, and `updated_at`, which the push does not send.
TableSelect accountMarksOf(const std::string& userId) {
  TableSelect select;
  select.table = StarredSessionsRemoteSync::kTable;
  select.columns = {"project_id", "session_kind", "session_id", "host_id",    "agent",     "starred",
                    "list_role",  "done",         "hidden",     "starred_at", "updated_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

}  // namespace

// `ref_` is declared before the other members, so it is already set when they read their providers
// from it.
StarredSessionsRemoteSync::StarredSessionsRemoteSync(Ref ref)
    : ref_(std::move(ref)), database_(ref_.read(databaseProvider)), backend_(ref_.read(backendClientProvider)) {
  // The hooks capture the database and a ref, not this object: shared_from_this cannot be used
  // inside a constructor, and a shared pointer to it held by its own uplink would be a cycle that
  // keeps both alive.
  std::shared_ptr<AppDatabase> database = database_;
  Ref hintRef = ref_;
  PendingRowsUplinkHooks<StarredSession, StarredSessionKey> hooks{
      .area = kArea,
      .rowsName = "marks",
      .rpc = kRpc,
      .watchPending = [database](std::string userId) { return database->watchPendingCloudSessionStars(std::move(userId)); },
      .readPending = [database](std::string userId) { return database->pendingCloudSessionStars(std::move(userId)); },
      .keyOf = keyOf,
      .paramsOf = upsertParams,
      .acknowledge =
          [database](std::string userId, StarredSession sent) {
            // Hands back the row as it was sent, not just its key, so the database can tell
            // whether the mark has changed since.
            return database->acknowledgeCloudSessionStars(std::move(userId), std::vector<StarredSession>(1, std::move(sent)));
          },
      .acknowledged =
          [hintRef] { spawn(hintRef.read(downlinkSyncProvider)->request(DownlinkReason::hint), "starred sessions hint"); },
  };
  uplink_ = std::make_shared<PendingRowsUplink<StarredSession, StarredSessionKey>>(std::move(hooks), backend_);
}

Task<DownlinkDatasetStatus> StarredSessionsRemoteSync::reconcileForRound(DownlinkRound round) {
  // Keeps this object alive across the awaits below, since members are used again after the flush.
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  // Nothing is pulled while local changes cannot go up.
  if (!co_await uplink_->flushForRound(round)) co_return DownlinkDatasetStatus::failed;

  // The same key columns go into the page select, the fetch and the pull; they have to agree for
  // one page to continue where the last ended.
  const std::vector<std::string> keys = {"project_id", "session_kind", "session_id"};
  std::shared_ptr<SupabaseRuntime> backend = backend_;
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [backend, userId, round, keys](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    // Awaited for each page, so a page is requested once the backend is ready.
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect select = downlinkPageSelect(accountMarksOf(userId), keys, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(client, std::move(select), keys);
  };
  std::shared_ptr<AppDatabase> database = database_;
  std::function<Task<void>(Json)> apply = [database, userId, round](Json rows) -> Task<void> {
    // Checked before the merge so that rows of an outdated round are not written, and again after
    // it because the round can end while the merge is awaited.
    if (!round.isCurrent()) throw DownlinkCancelled();
    std::vector<Json> records(rows.begin(), rows.end());
    co_await database->mergeCloudSessionStars(userId, std::move(records));
    if (!round.isCurrent()) throw DownlinkCancelled();
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  co_return co_await downlink->pullPages<Json>(std::move(apply), DownlinkDataset::starredSessions, std::move(fetch),
                                               keys, round);
}

// The object must be owned by a shared pointer before a round runs, as reconcileForRound calls
// shared_from_this. The dispose callback holds it too, so it still exists when the uplink is shut
// down.
const Provider<StarredSessionsRemoteSync> starredSessionsRemoteSyncProvider("starredSessionsRemoteSync", [](Ref ref) {
  auto sync = std::make_shared<StarredSessionsRemoteSync>(ref);
  sync->followSignedInUser(ref);
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
