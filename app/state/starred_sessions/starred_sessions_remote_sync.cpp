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
// The profile of the signed-out device: its marks stay on this computer.
constexpr const char* kSignedOutProfile = "local";

StarredSessionKey keyOf(const StarredSession& row) { return {row.projectId, row.sessionKind, row.sessionId}; }

std::vector<StarredSessionKey> keysOf(const std::vector<StarredSession>& rows) {
  std::vector<StarredSessionKey> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(keyOf(row));
  return keys;
}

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

TableSelect accountMarksOf(const std::string& userId) {
  TableSelect select;
  select.table = StarredSessionsRemoteSync::kTable;
  select.columns = {"project_id", "session_kind", "session_id", "host_id",    "agent",     "starred",
                    "list_role",  "done",         "hidden",     "starred_at", "updated_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// A push made with another account's token would file this user's mark
// under that account.
bool signedInAs(const BackendClient& client, const std::string& userId) {
  const auto session = client.currentSession();
  return session && session->userId == userId;
}

}  // namespace

StarredSessionsRemoteSync::StarredSessionsRemoteSync(Ref ref)
    : ref_(std::move(ref)), database_(ref_.read(databaseProvider)), backend_(ref_.read(backendClientProvider)) {}

void StarredSessionsRemoteSync::useUser(const std::optional<std::string>& userId) {
  if (disposed_) return;
  if (!userId || *userId == kSignedOutProfile) {
    suspend();
    return;
  }
  resume(*userId);
}

void StarredSessionsRemoteSync::resume(const std::string& userId) {
  if (userId_ == userId && pending_.isListening()) {
    retryNow();
    return;
  }
  suspend();
  userId_ = userId;
  std::weak_ptr<StarredSessionsRemoteSync> weak = weak_from_this();
  pending_ = database_->watchPendingCloudSessionStars(userId).listen(
      [weak, userId](const std::vector<StarredSession>& rows) {
        auto self = weak.lock();
        if (self && self->pushesFor(userId)) self->pushAll(userId, keysOf(rows));
      },
      [](std::exception_ptr error) {
        // The next retry or round reads the waiting marks again.
        logFailure(kArea, "watching the marks waiting for the account failed", error);
      });
}

void StarredSessionsRemoteSync::suspend() {
  userId_.reset();
  pending_.cancel();
}

void StarredSessionsRemoteSync::dispose() {
  disposed_ = true;
  suspend();
}

void StarredSessionsRemoteSync::retryNow() {
  if (!userId_ || disposed_) return;
  spawn(retryPending(*userId_), "starred sessions retry");
}

Task<void> StarredSessionsRemoteSync::retryPending(std::string userId) {
  auto self = shared_from_this();
  try {
    const auto rows = co_await database_->pendingCloudSessionStars(userId);
    if (pushesFor(userId)) pushAll(userId, keysOf(rows));
  } catch (const std::exception&) {
    // Left to the next retry, emission or round.
    logFailure(kArea, "reading the marks waiting for the account failed", std::current_exception());
  }
}

void StarredSessionsRemoteSync::pushAll(const std::string& userId, const std::vector<StarredSessionKey>& keys) {
  for (const auto& key : keys) (void)pushKey(userId, key);
}

Future<bool> StarredSessionsRemoteSync::pushKey(std::string userId, StarredSessionKey key) {
  PushKey id{userId, key};
  if (const auto found = inFlight_.find(id); found != inFlight_.end()) {
    // A push that already answered, before its entry was removed, read the
    // mark before the change that asks again: start another.
    if (!found->second.isCompleted()) return found->second;
    inFlight_.erase(found);
  }
  Future<bool> push = pushKeyOnce(std::move(userId), std::move(key)).start();
  inFlight_.emplace(id, push);
  std::weak_ptr<StarredSessionsRemoteSync> weak = weak_from_this();
  push.onCompleteWith([weak, id](const Future<bool>& done) {
    auto self = weak.lock();
    if (!self) return;
    const auto found = self->inFlight_.find(id);
    if (found != self->inFlight_.end() && found->second == done) self->inFlight_.erase(found);
  });
  return push;
}

Task<bool> StarredSessionsRemoteSync::pushKeyOnce(std::string userId, StarredSessionKey key) {
  auto self = shared_from_this();
  // Any failure leaves the mark waiting for the next emission, retry or
  // round; nothing is logged, as a device offline would fail every mark.
  try {
    while (true) {
      if (!pushesFor(userId)) co_return true;
      const auto rows = co_await database_->pendingCloudSessionStars(userId);
      const StarredSession* row = nullptr;
      for (const auto& candidate : rows) {
        if (keyOf(candidate) == key) row = &candidate;
      }
      if (row == nullptr) co_return true;
      const StarredSession sent = *row;
      std::shared_ptr<BackendClient> client = co_await backend_->ready();
      if (!pushesFor(userId) || !signedInAs(*client, userId)) co_return true;
      Json params = upsertParams(sent);
      co_await client->rpc(kRpc, std::move(params));
      // Signed out or switched meanwhile: the mark stays waiting for its user.
      if (!pushesFor(userId)) co_return true;
      std::vector<StarredSession> acknowledged(1, sent);
      co_await database_->acknowledgeCloudSessionStars(userId, std::move(acknowledged));
      if (!pushesFor(userId)) co_return true;
      spawn(ref_.read(downlinkSyncProvider)->request(DownlinkReason::hint), "starred sessions hint");
    }
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<bool> StarredSessionsRemoteSync::flush(std::string userId) {
  auto self = shared_from_this();
  const auto rows = co_await database_->pendingCloudSessionStars(userId);
  for (const auto& key : keysOf(rows)) {
    Future<bool> push = pushKey(userId, key);
    if (!co_await push) co_return false;
  }
  co_return true;
}

Task<DownlinkDatasetStatus> StarredSessionsRemoteSync::reconcileForRound(DownlinkRound round) {
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  bool flushed = false;
  try {
    flushed = co_await flush(userId);
  } catch (const std::exception&) {
    logFailure(kArea, "reading the marks waiting for the account failed", std::current_exception());
  }
  // Nothing is pulled while local changes cannot go up.
  if (!flushed || !round.isCurrent() || disposed_) co_return DownlinkDatasetStatus::failed;

  const std::vector<std::string> keys = {"project_id", "session_kind", "session_id"};
  std::shared_ptr<SupabaseRuntime> backend = backend_;
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [backend, userId, round, keys](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect select = downlinkPageSelect(accountMarksOf(userId), keys, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(client, std::move(select), keys);
  };
  std::shared_ptr<AppDatabase> database = database_;
  std::function<Task<void>(Json)> apply = [database, userId, round](Json rows) -> Task<void> {
    if (!round.isCurrent()) throw DownlinkCancelled();
    std::vector<Json> records(rows.begin(), rows.end());
    co_await database->mergeCloudSessionStars(userId, std::move(records));
    if (!round.isCurrent()) throw DownlinkCancelled();
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  co_return co_await downlink->pullPages<Json>(std::move(apply), DownlinkDataset::starredSessions, std::move(fetch),
                                               keys, round);
}

const Provider<StarredSessionsRemoteSync> starredSessionsRemoteSyncProvider("starredSessionsRemoteSync", [](Ref ref) {
  auto sync = std::make_shared<StarredSessionsRemoteSync>(ref);
  std::weak_ptr<StarredSessionsRemoteSync> weak = sync;
  ref.listen(
      authUserProvider,
      [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>&, const AsyncValue<std::optional<AuthUser>>& next) {
        auto self = weak.lock();
        const auto* known = next.valueOrNull();
        // While the sign-in state loads or failed, the last known user counts.
        if (!self || known == nullptr) return;
        self->useUser(*known ? std::optional<std::string>((*known)->id) : std::nullopt);
      },
      true);
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
