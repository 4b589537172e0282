#include "state/account_sync/account_sync.h"

#include <functional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/browser/browser_navigation_sync.h"
#include "state/browser/pinned_links_remote_sync.h"
#include "state/device_envelopes/device_envelope_sync.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/device_pull.h"
#include "state/files/pinned_paths_remote_sync.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/semantic_keys/sealed_project_hydration.h"
#include "state/starred_sessions/starred_sessions_remote_sync.h"
#include "state/sync/account_projects_fetch.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

// The stage of a feature that pulls its own dataset.
template <class Sync>
DownlinkSync::Stage featureStage(std::shared_ptr<Sync> sync, DownlinkDataset dataset) {
  return [sync, dataset](DownlinkRound round) -> Task<void> {
    const DownlinkDatasetStatus status = co_await sync->reconcileForRound(round);
    round.report(dataset, status);
  };
}

}  // namespace

AccountSync::AccountSync(Ref ref) : ref_(std::move(ref)), devicePull_(std::make_shared<DevicePull>(ref_)) {}

void AccountSync::start() {
  downlink_ = ref_.read(downlinkSyncProvider);
  auto& downlink = downlink_;
  std::weak_ptr<AccountSync> weak = weak_from_this();
  downlink->registerStage("devices", [weak](DownlinkRound round) -> Task<void> {
    if (auto self = weak.lock()) co_await self->pullDevices(std::move(round));
  });
  downlink->registerStage("projects", [weak](DownlinkRound round) -> Task<void> {
    if (auto self = weak.lock()) co_await self->pullProjects(std::move(round));
  });
  downlink->registerStage("starredSessions", featureStage(ref_.read(starredSessionsRemoteSyncProvider),
                                                          DownlinkDataset::starredSessions));
  // The stage holds the pin sync, so it lives as long as this does.
  downlink->registerStage("pinnedPaths", featureStage(ref_.read(pinnedPathsRemoteSyncProvider),
                                                      DownlinkDataset::pinnedPaths));
  downlink->registerStage("browserNavigation", featureStage(ref_.read(browserNavigationSyncProvider),
                                                            DownlinkDataset::browserNavigation));
  downlink->registerStage("pinnedLinks", featureStage(ref_.read(pinnedLinksRemoteSyncProvider),
                                                      DownlinkDataset::pinnedLinks));
  // Read at the round, so that the defaults load for the user the round is for.
  downlink->registerStage("newSessionDefaults", [weak](DownlinkRound round) -> Task<void> {
    auto self = weak.lock();
    if (!self || self->disposed_) co_return;
    std::shared_ptr<NewSessionDefaultsNotifier> defaults = self->ref_.read(newSessionDefaultsProvider.notifier());
    const DownlinkDatasetStatus status = co_await defaults->reconcileForRound(round);
    round.report(DownlinkDataset::newSessionDefaults, status);
  });

  ref_.listen(authUserProvider, [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>& previous,
                                       const AsyncValue<std::optional<AuthUser>>& next) {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    const auto nextId = signedInUserIdOf(next);
    // While the user loads, nobody has changed yet.
    if (next.valueOrNull() == nullptr) return;
    self->accountChanged(previous ? signedInUserIdOf(*previous) : std::nullopt, nextId);
  });
  const auto current = signedInUserIdOf(ref_.read(authUserProvider));
  EventLoop::current().postMicrotask([weak, current] {
    if (auto self = weak.lock(); self && !self->disposed_) self->accountChanged(std::nullopt, current);
  });

  auto visible = ref_.read(appVisibleProvider);
  wasVisible_ = visible->value();
  visibility_ = visible->addListener([weak] {
    if (auto self = weak.lock()) self->visibilityChanged();
  });
}

void AccountSync::dispose() {
  disposed_ = true;
  visibility_ = ListenerRegistration();
  for (const char* key : kStageKeys) downlink_->unregisterStage(key);
}

void AccountSync::visibilityChanged() {
  if (disposed_) return;
  const bool visible = ref_.read(appVisibleProvider)->value();
  const bool became = visible && !wasVisible_;
  wasVisible_ = visible;
  if (!became) return;
  ref_.read(starredSessionsRemoteSyncProvider)->retryNow();
  ref_.read(pinnedPathsRemoteSyncProvider)->retryNow();
  ref_.read(browserNavigationSyncProvider)->retryNow();
  ref_.read(pinnedLinksRemoteSyncProvider)->retryNow();
  downlink_->resume();
}

void AccountSync::accountChanged(const std::optional<std::string>& previous, const std::optional<std::string>& next) {
  ref_.read(accountProjectsFetchProvider.notifier())->clear();
  if (previous == next) return;
  ref_.read(deviceEnvelopeSyncProvider.notifier())->clear();
  devicePull_->forgetAccount();
}

Task<void> AccountSync::pullDevices(DownlinkRound round) {
  auto self = shared_from_this();
  std::shared_ptr<DevicePull> pull = devicePull_;
  std::function<Task<bool>(std::optional<std::string>)> fetch = [pull, round](std::optional<std::string> since) {
    return pull->pull(round, std::move(since));
  };
  const auto status = co_await downlink_->pullSnapshot(std::move(fetch), round);
  round.report(DownlinkDataset::devices, status);
}

Task<void> AccountSync::pullProjects(DownlinkRound round) {
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  auto database = ref_.read(databaseProvider);
  auto backend = ref_.read(backendClientProvider);
  auto keys = ref_.read(semanticKeyCacheProvider);
  const std::optional<std::set<std::string>> known = devicePull_->knownDevices();
  const std::vector<std::string> keyColumns = {"id"};

  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [backend, userId, round, keyColumns](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect base;
    base.table = "projects";
    base.filters.emplace_back("user_id", "eq." + userId);
    TableSelect select = downlinkPageSelect(std::move(base), keyColumns, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(std::move(client), std::move(select), keyColumns);
  };
  std::function<Task<void>(Json)> apply = [database, userId, round, known, keys](Json rows) -> Task<void> {
    const std::string installationId = co_await database->installationId();
    if (!round.isCurrent()) throw DownlinkCancelled();
    std::vector<Json> records(rows.begin(), rows.end());
    co_await database->mergeCloudProjects(userId, std::move(records), known, installationId);
    if (!round.isCurrent()) throw DownlinkCancelled();
    SemanticKeyReader readKey = [keys](std::string machineId) { return keys->read(std::move(machineId)); };
    co_await hydrateLockedSealedProjects(database, userId, std::move(readKey));
  };
  const DownlinkDatasetStatus status = co_await downlink_->pullPages<Json>(
      std::move(apply), DownlinkDataset::projects, std::move(fetch), keyColumns, round, false);
  round.report(DownlinkDataset::projects, status);
  if (status != DownlinkDatasetStatus::ok || !round.isCurrent()) co_return;
  auto ids = co_await database->accountProjectIds(userId);
  if (round.isCurrent()) ref_.read(accountProjectsFetchProvider.notifier())->record(userId, std::move(ids));
}

const Provider<AccountSync> accountSyncProvider("accountSync", [](Ref ref) {
  auto sync = std::make_shared<AccountSync>(ref);
  sync->start();
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
