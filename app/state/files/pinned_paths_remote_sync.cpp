/*
 * Moves pins between the local database and the account table in both directions. Upward, the
 * constructor's hooks give waiting rows to the shared uplink, which works through the RPC and
 * acknowledges the row it sent. Downward, a round flushes the uplink, fetches pages, opens their
 * metas with per-host keys, merges both into the database, and last retries rows that are still
 * locked. The round is checked again around each merge, so work for a round that is no longer
 * current ends as cancelled.
 */
#include "state/files/pinned_paths_remote_sync.h"

#include <exception>
#include <functional>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/navigation/nav_outbox.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "pinned paths sync";

// An absent value goes up as an explicit JSON null, so the parameter is present in every call.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Everything naming a path stays inside the sealed meta.
Json upsertParams(const PinnedPathRow& row) {
  Json params = Json::object();
  params["p_id"] = row.id;
  params["p_project_id"] = row.projectId;
  params["p_host_id"] = row.hostId;
  params["p_scope"] = row.scope;
  params["p_session_kind"] = textOrNull(row.sessionKind);
  params["p_session_id"] = textOrNull(row.sessionId);
  params["p_is_dir"] = row.isDir;
  params["p_sealed_meta"] = row.sealedMeta;
  params["p_sealed_key_version"] = row.sealedKeyVersion;
  params["p_pin_rank"] = row.pinRank;
  params["p_pinned_at"] = row.pinnedAt.toUtc().toIso8601();
  // A removed pin goes up through the same call as a live one; only this time tells them apart.
  params["p_deleted_at"] = row.deletedAt ? Json(row.deletedAt->toUtc().toIso8601()) : Json(nullptr);
  return params;
}

TableSelect accountPinsOf(const std::string& userId) {
  TableSelect select;
  select.table = PinnedPathsRemoteSync::kTable;
  select.columns = {"id",     "project_id", "host_id",   "scope",        "session_kind",
                    "session_id", "is_dir", "sealed_meta", "sealed_key_version", "pin_rank",
                    "pinned_at", "updated_at", "deleted_at"};
  // The value carries its operator, so user "u1" gives user_id=eq.u1. Removed rows are not
  // filtered out, since the merge has to learn of them.
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// Each host's key is read once per page or hydration, a missing one included.
class HostKeys {
 public:
  explicit HostKeys(Ref ref) : ref_(std::move(ref)) {}

  Task<std::optional<SemanticKey>> get(std::string hostId) {
    if (const auto found = keys_.find(hostId); found != keys_.end()) co_return found->second;
    // A read that throws leaves no entry, so the failure reaches the caller and is not remembered
    // as a missing key.
    auto key = co_await machineSemanticKey(ref_, hostId);
    keys_.emplace(std::move(hostId), key);
    co_return key;
  }

  // The meta opened with the host's key, only when that key is of the
  // version the meta was sealed under.
  Task<std::optional<PinnedPathMeta>> open(std::string hostId, std::string sealedMeta, std::int64_t keyVersion) {
    const auto key = co_await get(std::move(hostId));
    // With a meta sealed under version 3 and a held key of version 4, the result is none and no
    // opening is tried.
    if (!key || key->version != keyVersion) co_return std::nullopt;
    co_return unsealPinnedPathMeta(sealedMeta, *key);
  }

 private:
  Ref ref_;
  std::map<std::string, std::optional<SemanticKey>> keys_;
};

OpenedPinnedPaths openedOf(const std::map<std::string, std::optional<PinnedPathMeta>>& metas) {
  OpenedPinnedPaths opened;
  for (const auto& [id, meta] : metas) {
    // A pin whose meta did not open is left out of all three maps, so a device or inode never
    // appears without a path.
    if (!meta) continue;
    opened.paths.emplace(id, meta->path);
    if (meta->dev) opened.devs.emplace(id, *meta->dev);
    if (meta->ino) opened.inos.emplace(id, *meta->ino);
  }
  return opened;
}

// Dumping a string would keep its quotes, and the map key would no longer equal the pin's id; a
// number 7 becomes "7".
std::string idText(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

}  // namespace

PinnedPathsRemoteSync::PinnedPathsRemoteSync(Ref ref)
    : ref_(std::move(ref)), database_(ref_.read(databaseProvider)), backend_(ref_.read(backendClientProvider)) {
  // The hooks capture the database and the ref, not this object, which owns the uplink; a shared
  // pointer back to it would form a cycle, and none can be had inside the constructor anyway.
  std::shared_ptr<AppDatabase> database = database_;
  Ref hintRef = ref_;
  PendingRowsUplinkHooks<PinnedPathRow, std::string> hooks{
      .area = kArea,
      .rowsName = "pins",
      .rpc = kRpc,
      .watchPending = [database](std::string userId) { return database->watchPendingCloudPinnedPaths(std::move(userId)); },
      .readPending = [database](std::string userId) { return database->pendingCloudPinnedPaths(std::move(userId)); },
      .keyOf = [](const PinnedPathRow& row) { return row.id; },
      .paramsOf = upsertParams,
      .acknowledge =
          [database](std::string, PinnedPathRow sent) {
            return database->acknowledgeCloudPinnedPaths(std::vector<PinnedPathRow>(1, std::move(sent)));
          },
      .acknowledged =
          [hintRef] { spawn(hintRef.read(downlinkSyncProvider)->request(DownlinkReason::hint), "pinned paths hint"); },
  };
  uplink_ = std::make_shared<PendingRowsUplink<PinnedPathRow, std::string>>(std::move(hooks), backend_);
}

// Gives one entry per distinct id, opened or not. The rows come by value and self is held because
// the loop waits on key reads, and both must last until it ends.
Task<std::map<std::string, std::optional<PinnedPathMeta>>> PinnedPathsRemoteSync::unsealRows(Json rows) {
  auto self = shared_from_this();
  HostKeys keys(ref_);
  std::map<std::string, std::optional<PinnedPathMeta>> metas;
  for (const auto& row : rows) {
    if (!row.is_object() || !row.contains("id")) continue;
    const std::string id = idText(row.at("id"));
    // Set before the checks, so each early continue below leaves the pin recorded as unopened.
    metas[id] = std::nullopt;
    // A removal is merged as it is, its meta unopened.
    const auto deleted = row.find("deleted_at");
    if (deleted != row.end() && !deleted->is_null()) continue;
    const Json hostId = row.value("host_id", Json());
    const Json sealedMeta = row.value("sealed_meta", Json());
    const Json keyVersion = row.value("sealed_key_version", Json());
    // An absent field came back as null above and fails these type checks. Such a row stays in the
    // page unopened instead of failing the whole page.
    if (!hostId.is_string() || !sealedMeta.is_string() || !keyVersion.is_number_integer()) continue;
    metas[id] = co_await keys.open(hostId.get<std::string>(), sealedMeta.get<std::string>(),
                                   keyVersion.get<std::int64_t>());
  }
  co_return metas;
}

Task<DownlinkPage<PinnedPathsPage>> PinnedPathsRemoteSync::fetchPage(std::string userId, DownlinkRound round,
                                                                     std::optional<std::string> filter) {
  auto self = shared_from_this();
  const std::vector<std::string> keyColumns = {"id"};
  std::shared_ptr<BackendClient> client = co_await backend_->ready();
  TableSelect select = downlinkPageSelect(accountPinsOf(userId), keyColumns, filter, round.serverTime());
  DownlinkPage<Json> fetched = co_await fetchDownlinkPage(std::move(client), std::move(select), keyColumns);
  DownlinkPage<PinnedPathsPage> page;
  page.facts = std::move(fetched.facts);
  // unsealRows gets its own copy of the rows, so the original can be moved into the page
  // afterwards; in the other order it would receive a moved-from value.
  if (page.facts.rowCount > 0) page.rows.metas = co_await unsealRows(fetched.rows);
  page.rows.rows = std::move(fetched.rows);
  co_return page;
}

Task<DownlinkDatasetStatus> PinnedPathsRemoteSync::reconcileForRound(DownlinkRound round) {
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  // Nothing is pulled while local changes cannot go up: the server's rows
  // would otherwise land over changes it has not seen.
  if (!co_await uplink_->flushForRound(round)) co_return DownlinkDatasetStatus::failed;

  // The fetch function does not keep the sync alive; if it is gone when the next page is due, the
  // pull ends as cancelled.
  std::weak_ptr<PinnedPathsRemoteSync> weak = weak_from_this();
  std::function<Task<DownlinkPage<PinnedPathsPage>>(std::optional<std::string>)> fetch =
      [weak, userId, round](std::optional<std::string> filter) -> Task<DownlinkPage<PinnedPathsPage>> {
    auto sync = weak.lock();
    if (!sync) throw DownlinkCancelled();
    co_return co_await sync->fetchPage(userId, round, std::move(filter));
  };
  std::shared_ptr<AppDatabase> database = database_;
  std::function<Task<void>(PinnedPathsPage)> apply = [database, userId, round](PinnedPathsPage page) -> Task<void> {
    // Checked on both sides of the merge: before it, so a stale round writes nothing, and after
    // it, so a round that went stale during the merge does not go on as if current.
    if (!round.isCurrent()) throw DownlinkCancelled();
    std::vector<Json> records(page.rows.begin(), page.rows.end());
    co_await database->mergeCloudPinnedPaths(userId, std::move(records), openedOf(page.metas));
    if (!round.isCurrent()) throw DownlinkCancelled();
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  const std::vector<std::string> keyColumns = {"id"};
  const DownlinkDatasetStatus status = co_await downlink->pullPages<PinnedPathsPage>(
      std::move(apply), DownlinkDataset::pinnedPaths, std::move(fetch), keyColumns, round);
  // Locked rows are tried only after a complete pull in a round that is still current. A failure
  // there is logged and leaves the status alone, since the pull itself succeeded.
  if (status != DownlinkDatasetStatus::ok || !round.isCurrent() || uplink_->disposed()) co_return status;
  try {
    co_await hydrateLockedRows();
  } catch (const std::exception&) {
    // The locked pins stay unlisted until a later round opens them.
    logFailure(kArea, "opening locked pins failed", std::current_exception());
  }
  co_return status;
}

Task<void> PinnedPathsRemoteSync::hydrateLockedRows() {
  auto self = shared_from_this();
  // The key cache is new for each call, so a key that arrived since the last attempt is found.
  HostKeys keys(ref_);
  const auto rows = co_await database_->lockedPinnedPaths();
  for (const auto& row : rows) {
    const auto meta = co_await keys.open(row.hostId, row.sealedMeta, row.sealedKeyVersion);
    // A row whose key is missing or of another version is passed over unchanged, and the others
    // still get their turn.
    if (!meta) continue;
    co_await database_->hydratePinnedPath(row.userId, row.id, row.sealedMeta, meta->path, meta->dev, meta->ino);
  }
}

const Provider<PinnedPathsRemoteSync> pinnedPathsRemoteSyncProvider("pinnedPathsRemoteSync", [](Ref ref) {
  auto sync = std::make_shared<PinnedPathsRemoteSync>(ref);
  sync->followSignedInUser(ref);
  // The captured pointer keeps the sync alive until the provider ends, when the uplink is stopped.
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
