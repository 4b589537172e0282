/*
 * Keeps a signed-in user's navigation, drafts and ideas in step with the account. A start opens a
 * new generation, clears the old state, registers the downlink stages and asks for a round; the
 * navigation stage then merges the profile row, the project rows and the drafts, in that order.
 * The bootstrap joins the notice channel and resumes the navigation and draft outboxes, and is
 * held back until the stage lets it go. Channel notices pass through the same merges as downloaded
 * pages. After a wait, work compares its generation and user with the current ones and stops when
 * they differ.
 */
#include "state/navigation_sync/navigation_remote_sync.h"

#include <set>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/realtime_client.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/navigation/navigation_remote_rules.h"
#include "domain/sync/downlink_round.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/composer/composer_draft_store.h"
#include "state/composer/draft_outbox.h"
#include "state/navigation/nav_outbox.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/navigation_sync/navigation_remote_merges.h"
#include "state/projects/ideas_outbox.h"
#include "state/projects/ideas_remote_sync.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kNavigationStage = "navigation";
constexpr const char* kIdeasStage = "ideas";

// Drafts are pulled after navigation, so a failed navigation reports them as skipped and does not
// leave them without an outcome.
void reportNavigationFailed(DownlinkRound& round) {
  round.report(DownlinkDataset::navigation, DownlinkDatasetStatus::failed);
  round.report(DownlinkDataset::drafts, DownlinkDatasetStatus::skippedByDependency);
}

// The filter value carries its operator, as PostgREST expects: user u1 gives "eq.u1" on `id`. The
// columns include those applyActive reads, so a field added to that merge must be added here too.
TableSelect activeNavigationSelect(const std::string& userId) {
  TableSelect select;
  select.table = "profiles";
  select.columns = {"active_nav_item_kind",       "active_project_id", "active_profile_section",
                    "nav_origin_installation_id", "nav_version",       "nav_updated_at"};
  select.filters.emplace_back("id", "eq." + userId);
  select.limit = 1;
  return select;
}

TableSelect projectNavigationBase(const std::string& userId) {
  TableSelect select;
  select.table = "navigation_project_states";
  select.columns = {"project_id",         "selected_session_kind",     "selected_session_id",
                    "creating_session_idea_id", "file_browser_state", "file_browser_state_sealed",
                    "origin_installation_id",   "version",            "updated_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

TableSelect draftBase(const std::string& userId) {
  TableSelect select;
  select.table = "composer_drafts";
  select.columns = {"machine_id", "draft_key", "content_sealed", "sealed_key_version", "origin_installation_id",
                    "version",    "updated_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// Calls exactly one of the callbacks once the action ends or runs out of time. The failure is kept
// and handled after the try block, so an exception thrown by onSuccess is not taken for a failed
// bootstrap. callKeepingAlive takes the function over because a coroutine lambda reads its
// captures from the closure while it runs.
Task<void> runBootstrap(std::function<Task<void>()> action, std::function<void()> onSuccess,
                        std::function<void(std::exception_ptr)> onFailure) {
  std::exception_ptr failure;
  try {
    std::string what = "navigation bootstrap";
    Task<void> bounded = withTimeout(callKeepingAlive(std::move(action)), NavigationRemoteSync::kBootstrapLimit, what);
    co_await std::move(bounded);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    onFailure(failure);
  } else {
    onSuccess();
  }
}

}  // namespace

// One navigation stage's share of the bootstrap and the first-download rules.
struct NavigationRemoteSync::StageRun {
  std::string userId;
  std::string installationId;
  std::uint64_t generation = 0;
  // Taken from the sync when the stage begins; put back if it could not start or failed, so a
  // later round can run it.
  std::shared_ptr<const Bootstrap> bootstrap;
  bool remoteWins = false;
  bool firstDownload = false;
  // The project named by the account's profile row. In a first download the bootstrap waits for
  // this project's row.
  std::optional<std::string> accountActiveProject;
  bool bootstrapStarted = false;
  bool bootstrapDone = false;
  // Projects the account served in this run, whether or not their merge changed anything;
  // requeueUnknownProjects passes over them.
  std::set<std::string> seenProjects;

  NavigationMergeScope scope() const { return {generation, installationId, userId, remoteWins}; }
};


void startNavigationBootstrapDetached(std::function<Task<void>()> action, std::function<void()> onSuccess,
                                      std::function<void(std::exception_ptr)> onFailure) {
  spawn(runBootstrap(std::move(action), std::move(onSuccess), std::move(onFailure)), "navigation bootstrap");
}

// The outboxes and the backend runtime are read once and held, because dispose() uses them when
// `ref_` can no longer be asked.
NavigationRemoteSync::NavigationRemoteSync(Ref ref)
    : ref_(std::move(ref)),
      backend_(ref_.read(backendClientProvider)),
      navigationOutbox_(ref_.read(navigationOutboxProvider)),
      draftOutbox_(ref_.read(draftOutboxProvider)),
      ideasOutbox_(ref_.read(ideasOutboxProvider)) {
  auto keyRef = ref_;
  NavigationRemoteMerges::MachineKey machineKey = [keyRef](std::string machineId) {
    return machineSemanticKey(keyRef, std::move(machineId));
  };
  NavigationRemoteMerges::ProjectKey projectKey = [keyRef](std::string profileId, std::string projectId) {
    return projectSemanticKey(keyRef, std::move(profileId), std::move(projectId));
  };
  // The merges may outlive this object in a queued chain; they ask it
  // through a weak link.
  auto state = std::make_shared<std::weak_ptr<NavigationRemoteSync>>();
  // The link is still empty here, as weak_from_this() yields nothing inside a constructor; start()
  // fills it. Until then the merges are told that no scope is current.
  weakSelf_ = state;
  merges_ = std::make_shared<NavigationRemoteMerges>(
      ref_,
      [state](std::uint64_t generation, const std::string& userId) {
        const auto self = state->lock();
        return self && self->current(generation, userId);
      },
      std::move(machineKey), std::move(projectKey));
}

// The generation catches a restart for the same user, which the user id alone would miss: work
// that captured generation 3 stops once generation_ is 4.
bool NavigationRemoteSync::current(std::uint64_t generation, const std::string& userId) const {
  return !disposed_ && generation_ == generation && userId_ == userId;
}

void NavigationRemoteSync::suspendOutboxes() {
  navigationOutbox_->suspend();
  draftOutbox_->suspend();
  ideasOutbox_->suspend();
}

// A call during another start, or after dispose, is dropped. The generation is raised before the
// first wait, so work of the previous start fails current() at once; the outboxes are suspended
// before it too and rest while the state is rebuilt. A std::exception on the way is logged and not
// passed to the caller.
Task<void> NavigationRemoteSync::start(bool navigationEnabled, std::optional<std::string> userId) {
  if (disposed_ || starting_) co_return;
  auto self = shared_from_this();
  *weakSelf_ = self;
  starting_ = true;
  const std::uint64_t generation = ++generation_;
  navigationEnabled_ = navigationEnabled && userId.has_value();
  userId_ = userId;
  // Signed out, the store keeps the profile scope's "local" drafts.
  if (userId) ref_.read(composerDraftStoreProvider)->useProfile(userId);
  installationId_.reset();
  bootstrap_.reset();
  remoteWins_ = false;
  ref_.read(navigationRemoteSignalsProvider.notifier())->useUser(userId);
  suspendOutboxes();
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  try {
    co_await stopChannel();
    if (!userId || disposed_) {
      downlink->unregisterStage(kNavigationStage);
      downlink->unregisterStage(kIdeasStage);
    } else {
      const std::string user = *userId;
      std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
      installationId_ = co_await database->installationId();
      co_await database->seedNavigationProfile(user);
      if (current(generation, user)) {
        // Ideas do not depend on the navigation preference, so their stage and outbox start before
        // the branch on it.
        registerIdeasStage();
        ideasOutbox_->resume(user);
        std::shared_ptr<IdeasStore> ideas = ref_.read(ideasStoreProvider);
        co_await ideas->claimLocal(user);
      }
      if (current(generation, user) && !navigationEnabled_) {
        downlink->unregisterStage(kNavigationStage);
        // With navigation off the channel is still joined, since idea and downlink notices arrive
        // on it too.
        co_await subscribe(user);
      } else if (current(generation, user)) {
        auto keyRef = ref_;
        ComposerDraftStore::KeyLookup lookup = [keyRef](std::string machineId) {
          return boundedNavigationSemanticKey(machineSemanticKey(keyRef, std::move(machineId)));
        };
        std::shared_ptr<ComposerDraftStore> drafts = ref_.read(composerDraftStoreProvider);
        co_await drafts->rehydrateLocked(std::move(lookup));
        if (current(generation, user)) {
          remoteWins_ = true;
          std::weak_ptr<NavigationRemoteSync> weak = self;
          // Joins the channel first and then resumes the two outboxes, asking current() in between
          // because joining waits. The link is weak, as a strong one would make a cycle through
          // bootstrap_. An acknowledged upload asks for a downlink round.
          bootstrap_ = std::make_shared<const Bootstrap>([weak, generation, user]() -> Task<void> {
            auto sync = weak.lock();
            if (!sync || !sync->current(generation, user)) co_return;
            co_await sync->subscribe(user);
            if (!sync->current(generation, user)) co_return;
            NavOutbox::Acknowledged hint = [weak](std::string) -> Task<void> {
              if (auto live = weak.lock()) live->hint();
              co_return;
            };
            sync->navigationOutbox_->onAcknowledged(hint);
            sync->draftOutbox_->onAcknowledged(hint);
            sync->navigationOutbox_->resume(user);
            sync->draftOutbox_->resume(user);
          });
          registerNavigationStage();
        }
      }
    }
  } catch (const std::exception&) {
    logFailure("navigation sync", "start failed", std::current_exception());
  }
  // Reached after a failed start as well; otherwise resume() and later starts would be shut out
  // for good. The cold start round is requested here and not waited for.
  starting_ = false;
  if (userId_ && !disposed_) spawn(downlink->request(DownlinkReason::coldStart), "navigation cold start");
}

void NavigationRemoteSync::registerIdeasStage() {
  std::shared_ptr<IdeasRemoteSync> ideas = ref_.read(ideasRemoteSyncProvider);
  ref_.read(downlinkSyncProvider)->registerStage(kIdeasStage, [ideas](DownlinkRound round) -> Task<void> {
    const DownlinkDatasetStatus status = co_await ideas->reconcileForRound(round);
    round.report(DownlinkDataset::ideas, status);
  });
}

// The registration holds a weak link, so the downlink does not keep this object alive; once it is
// gone the stage returns without a report.
void NavigationRemoteSync::registerNavigationStage() {
  std::weak_ptr<NavigationRemoteSync> weak = weak_from_this();
  ref_.read(downlinkSyncProvider)->registerStage(kNavigationStage, [weak](DownlinkRound round) -> Task<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->runNavigationStage(std::move(round));
  });
}

Task<void> NavigationRemoteSync::runNavigationStage(DownlinkRound round) {
  auto self = shared_from_this();
  // A round for another profile is refused, and so is one that comes before the installation id is
  // known, since the merges compare that id with a row's origin.
  if (!navigationEnabled_ || !userId_ || !installationId_ || round.profileId() != *userId_) {
    reportNavigationFailed(round);
    co_return;
  }
  const std::string user = *userId_;
  // While bootstrap_ is set the channel has yet to be joined, so a missing channel means a loss
  // only when bootstrap_ is empty.
  if (!starting_ && !bootstrap_ && navigationEnabled_ && !channel_) {
    // The channel was lost after an earlier bootstrap: start over.
    co_await start(true, user);
    // start() has asked for a cold start round, and that round does the pull. This one leaves the
    // fresh bootstrap_ and remoteWins_ to it.
    round.report(DownlinkDataset::navigation, DownlinkDatasetStatus::skippedByDependency);
    round.report(DownlinkDataset::drafts, DownlinkDatasetStatus::skippedByDependency);
    co_return;
  }
  auto run = std::make_shared<StageRun>();
  run->userId = user;
  run->installationId = *installationId_;
  run->generation = generation_;
  // Both are taken and not copied, so a later round does not run the same bootstrap or let the
  // account's rows win once more. bailOut() and the failure callback put them back when this run
  // did not get far enough.
  run->bootstrap = std::exchange(bootstrap_, nullptr);
  run->remoteWins = std::exchange(remoteWins_, false);
  try {
    co_await pullNavigation(round, run);
  } catch (const std::exception&) {
    logFailure("navigation sync", "navigation download failed", std::current_exception());
    bailOut(run, round);
  }
}

Task<void> NavigationRemoteSync::pullNavigation(DownlinkRound round, std::shared_ptr<StageRun> run) {
  const std::string& user = run->userId;
  // Captures `this` without owning it; runNavigationStage holds `self` while it awaits this call.
  auto stillCurrent = [this, run, round] { return current(run->generation, run->userId) && round.isCurrent(); };
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  std::shared_ptr<SupabaseRuntime> backend = ref_.read(backendClientProvider);
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);

  const std::string dataset(enumName(DownlinkDataset::navigation));
  const auto cursor = co_await database->downlinkCursor(dataset, user);
  run->firstDownload = !cursor.has_value();
  std::shared_ptr<BackendClient> client = co_await backend->ready();
  if (!stillCurrent()) {
    bailOut(run, round);
    co_return;
  }
  TableSelect activeSelect = activeNavigationSelect(user);
  const Json activeRows = co_await client->selectRows(std::move(activeSelect));
  if (!stillCurrent()) {
    bailOut(run, round);
    co_return;
  }
  if (activeRows.is_array() && !activeRows.empty()) {
    const Json& row = activeRows.at(0);
    if (row.is_object()) {
      if (const auto project = row.find("active_project_id"); project != row.end() && project->is_string()) {
        run->accountActiveProject = project->get<std::string>();
      }
    }
    Task<void> merge = merges_->mergeActive(row, run->scope());
    co_await std::move(merge);
    if (!stillCurrent()) {
      bailOut(run, round);
      co_return;
    }
  }
  // In a first download with an active project the bootstrap waits for that project's row, so the
  // outboxes do not resume before the account's selection is merged. If the profile row names p2,
  // applyProjects starts the bootstrap right after merging p2; if no page has p2, the call after
  // the pull does. In other cases it starts here.
  if (!(run->firstDownload && run->accountActiveProject)) startBootstrap(run, round);

  const std::vector<std::string> projectKeys = {"project_id"};
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetchProjects =
      [client, user, round, projectKeys, run](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    TableSelect select = downlinkPageSelect(projectNavigationBase(user), projectKeys, filter, round.serverTime());
    DownlinkPage<Json> page = co_await fetchDownlinkPage(client, std::move(select), projectKeys);
    // The cursor stays that of the last row as served.
    page.rows = orderProjectRowsForMerge(page.rows, run->accountActiveProject);
    co_return page;
  };
  std::weak_ptr<NavigationRemoteSync> weak = weak_from_this();
  std::function<Task<void>(Json)> applyProjects = [weak, run, round](Json rows) -> Task<void> {
    for (const auto& row : rows) {
      auto self = weak.lock();
      // Asked before each row because each merge waits. Throwing matters: a plain return would
      // look to pullPages like a page merged to its end.
      if (!self || !self->current(run->generation, run->userId) || !round.isCurrent()) throw DownlinkCancelled();
      const JsonObjectReader reader(row, "navigation_project_states");
      std::string projectId = reader.requireString("project_id");
      run->seenProjects.insert(projectId);
      // Without an active project in the account this compares with an empty optional and is
      // false.
      const bool active = projectId == run->accountActiveProject;
      Task<void> merge = self->merges_->mergeProject(projectId, row, run->scope());
      co_await std::move(merge);
      if (active) self->startBootstrap(run, round);
    }
  };
  const DownlinkDatasetStatus navigation = co_await downlink->pullPages<Json>(
      std::move(applyProjects), DownlinkDataset::navigation, std::move(fetchProjects), projectKeys, round, false);
  startBootstrap(run, round);
  if (!stillCurrent()) {
    bailOut(run, round);
    co_return;
  }
  round.report(DownlinkDataset::navigation, navigation);
  // A project missing from seenProjects says something only after a complete first pull. A pull
  // from a cursor may leave out projects served earlier, and a failed one may have stopped before
  // reaching them.
  if (run->firstDownload && run->remoteWins && navigation == DownlinkDatasetStatus::ok) {
    co_await requeueUnknownProjects(run);
  }
  if (navigation != DownlinkDatasetStatus::ok) {
    round.report(DownlinkDataset::drafts, DownlinkDatasetStatus::skippedByDependency);
    co_return;
  }

  const std::vector<std::string> draftKeys = {"machine_id", "draft_key"};
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetchDrafts =
      [client, user, round, draftKeys](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    TableSelect select = downlinkPageSelect(draftBase(user), draftKeys, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(client, std::move(select), draftKeys);
  };
  std::function<Task<void>(Json)> applyDrafts = [weak, run, round](Json rows) -> Task<void> {
    for (const auto& row : rows) {
      auto self = weak.lock();
      if (!self || !self->current(run->generation, run->userId) || !round.isCurrent()) throw DownlinkCancelled();
      Task<void> merge = self->merges_->mergeDraft(row, run->scope());
      co_await std::move(merge);
    }
  };
  const DownlinkDatasetStatus drafts = co_await downlink->pullPages<Json>(
      std::move(applyDrafts), DownlinkDataset::drafts, std::move(fetchDrafts), draftKeys, round, false);
  round.report(DownlinkDataset::drafts, drafts);
}

// Starts the run's bootstrap at most once, whichever call in pullNavigation comes first, and does
// nothing in a run that found none to take. It is detached, so the pull goes on with further rows
// while the channel is being joined.
void NavigationRemoteSync::startBootstrap(const std::shared_ptr<StageRun>& run, const DownlinkRound& round) {
  if (run->bootstrapStarted || !run->bootstrap) return;
  run->bootstrapStarted = true;
  std::weak_ptr<NavigationRemoteSync> weak = weak_from_this();
  auto onSuccess = [weak, run, round] {
    run->bootstrapDone = true;
    auto self = weak.lock();
    if (!self || !self->current(run->generation, run->userId) || !round.isCurrent()) return;
    // Compared by pointer, so a bootstrap made by another start is not cleared.
    if (self->bootstrap_ == run->bootstrap) {
      self->bootstrap_.reset();
      self->remoteWins_ = false;
    }
  };
  // Puts the bootstrap back for the next navigation stage, with the account's rows winning again
  // if they did in this run. The flag is combined with the current one, so a true value already
  // there is kept.
  auto onFailure = [weak, run, round](std::exception_ptr error) {
    logFailure("navigation sync", "bootstrap failed", error);
    auto self = weak.lock();
    if (!self || !self->current(run->generation, run->userId) || !round.isCurrent()) return;
    if (!self->bootstrap_) self->bootstrap_ = run->bootstrap;
    self->remoteWins_ = self->remoteWins_ || run->remoteWins;
  };
  startNavigationBootstrapDetached(*run->bootstrap, std::move(onSuccess), std::move(onFailure));
}

// Ends a run that was cut short. A bootstrap that has not begun goes back together with its
// remoteWins; one that has begun is left to its own callbacks, as returning it here could run it
// twice. A bootstrap_ already in place is kept.
void NavigationRemoteSync::bailOut(const std::shared_ptr<StageRun>& run, DownlinkRound& round) {
  reportNavigationFailed(round);
  const bool begun = run->bootstrapStarted || run->bootstrapDone;
  if (!bootstrap_ && !begun) bootstrap_ = run->bootstrap;
  remoteWins_ = remoteWins_ || (!begun && run->remoteWins);
}

// Marks local projects the account did not serve as changed here and waiting to be sent. With
// local rows p1, p2 and p3, of which p1 and p3 were seen, p2 gets this installation as its origin,
// its local_revision goes from 4 to 5 and its pending flag is set. The navigation stored in the
// row stays as it is.
Task<void> NavigationRemoteSync::requeueUnknownProjects(std::shared_ptr<StageRun> run) {
  try {
    std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
    const auto rows = co_await database->navigationProjectRows(run->userId);
    for (const auto& row : rows) {
      // Each update waits, so the user may change between two rows.
      if (!current(run->generation, run->userId)) co_return;
      if (run->seenProjects.contains(row.projectId) || !isSyncableNavigationProjectId(row.projectId)) continue;
      std::string sql =
          "UPDATE navigation_project_states SET origin_installation_id = ?, local_revision = local_revision + 1, "
          "local_pending_sync = 1 WHERE profile_id = ? AND project_id = ?";
      std::vector<SqlValue> params{run->installationId, run->userId, row.projectId};
      std::vector<std::string> touched{"navigation_project_states"};
      co_await database->store().customStatement(std::move(sql), std::move(params), std::move(touched));
    }
  } catch (const std::exception&) {
    // The next first download tries again; the pull itself went through.
    logFailure("navigation sync", "re-queueing project navigation failed", std::current_exception());
  }
}

Task<void> NavigationRemoteSync::subscribe(std::string userId) {
  auto self = shared_from_this();
  co_await stopChannel();
  const std::uint64_t generation = generation_;
  Future<std::shared_ptr<BackendClient>> ready = ref_.read(backendClientProvider)->ready();
  std::shared_ptr<BackendClient> client = co_await ready;
  // A start, an account change or dispose during the wait for the client has raised the
  // generation, and a channel joined now would belong to the old state.
  if (disposed_ || generation_ != generation) co_return;
  RealtimeClient& realtime = client->realtime();
  const auto session = client->currentSession();
  // Set before the channel is joined, because a private channel is authorised with this token.
  realtime.setAuth(session ? std::optional(session->accessToken) : std::nullopt);

  RealtimeChannelOptions options;
  options.isPrivate = true;
  options.broadcastAck = false;
  options.broadcastSelf = false;
  options.presenceEnabled = false;
  auto channel = realtime.channel("nav:" + userId, options);
  std::weak_ptr<NavigationRemoteSync> weak = self;
  // The notice's fields lie under "payload"; a message of another shape is dropped. The captured
  // generation lets applyBroadcast ignore a notice from a channel that has been replaced.
  channel->onBroadcast("nav", [weak, generation, userId](const Json& message) {
    auto sync = weak.lock();
    if (!sync || !message.is_object()) return;
    const auto payload = message.find("payload");
    if (payload == message.end() || !payload->is_object()) return;
    sync->applyBroadcast(*payload, generation, userId);
  });
  // Notices sent before the join did not reach this client, so a round fetches what they
  // announced, and the outboxes try again now that the connection stands.
  channel->subscribe([weak, generation, userId](RealtimeSubscribeStatus status, std::exception_ptr) {
    auto sync = weak.lock();
    if (!sync || status != RealtimeSubscribeStatus::subscribed || !sync->current(generation, userId)) return;
    sync->hint();
    sync->navigationOutbox_->retryNow();
    sync->draftOutbox_->retryNow();
    sync->ideasOutbox_->retryNow();
  });
  // Set without waiting for the join: a channel_ that is present was asked for, but may not be
  // joined yet.
  channel_ = std::move(channel);
}

// Emptying channel_ before the wait makes a second call return at once, so a channel is removed
// only once. After the wait only locals are used, so the removal can finish when this object is
// already gone.
Task<void> NavigationRemoteSync::stopChannel() {
  std::shared_ptr<RealtimeChannel> channel = std::exchange(channel_, nullptr);
  if (!channel) co_return;
  // Held from the start: after dispose the container no longer answers.
  Future<std::shared_ptr<BackendClient>> ready = backend_->ready();
  std::shared_ptr<BackendClient> client = co_await ready;
  co_await client->realtime().removeChannel(std::move(channel));
}

void NavigationRemoteSync::hint() {
  if (disposed_) return;
  spawn(ref_.read(downlinkSyncProvider)->request(DownlinkReason::hint), "navigation hint");
}

// The order of the checks carries meaning: "downlink" needs only a current user, "idea" also needs
// the installation id, and the navigation scopes need navigation to be on as well. A scope with
// another name has no effect.
void NavigationRemoteSync::applyBroadcast(const Json& payload, std::uint64_t generation, const std::string& userId) {
  if (!current(generation, userId)) return;
  const auto scope = payload.find("scope");
  if (scope == payload.end() || !scope->is_string()) return;
  const std::string& name = scope->get_ref<const std::string&>();
  if (name == "downlink") {
    hint();
    return;
  }
  if (!installationId_) return;
  const std::string installationId = *installationId_;
  if (name == "idea") {
    std::weak_ptr<NavigationRemoteSync> weak = weak_from_this();
    std::function<bool()> isCurrent = [weak, generation, userId] {
      auto self = weak.lock();
      return self && self->current(generation, userId);
    };
    ref_.read(ideasRemoteSyncProvider)->mergeBroadcast(payload, installationId, isCurrent, userId);
    return;
  }
  if (!navigationEnabled_) return;
  // remoteWins is false even during a first download, so a notice is weighed against local changes
  // by the ordinary rules.
  const NavigationMergeScope merge{generation, installationId, userId, false};
  // A mistyped notice fails only its own merge, logged here.
  if (name == "active") {
    spawn(merges_->mergeActive(payload, merge), "navigation notice (active)");
  } else if (name == "project") {
    const auto project = payload.find("project_id");
    if (project == payload.end() || !project->is_string()) return;
    spawn(merges_->mergeProject(project->get<std::string>(), payload, merge), "navigation notice (project)");
  } else if (name == "draft") {
    spawn(merges_->mergeDraft(payload, merge), "navigation notice (draft)");
  }
}

// Without a channel the whole start runs again and asks for its own round. With one, the outboxes
// retry and the downlink resumes, the navigation and draft outboxes only while navigation is on.
Task<void> NavigationRemoteSync::resume() {
  if (!userId_ || starting_ || disposed_) co_return;
  auto self = shared_from_this();
  if (!channel_) {
    co_await start(navigationEnabled_, userId_);
    co_return;
  }
  ideasOutbox_->retryNow();
  if (navigationEnabled_) {
    navigationOutbox_->retryNow();
    draftOutbox_->retryNow();
  }
  ref_.read(downlinkSyncProvider)->resume();
}

// Changes its state without waiting, so on return current() is false for the old user and merges
// in flight stop at their next check. Only the channel removal goes on in the background. With
// userId_ empty resume() does nothing; it takes a start() to bring the sync back.
void NavigationRemoteSync::suspendForAccountChange() {
  ++generation_;
  navigationEnabled_ = false;
  userId_.reset();
  ref_.read(composerDraftStoreProvider)->useProfile(std::nullopt);
  installationId_.reset();
  bootstrap_.reset();
  remoteWins_ = false;
  suspendOutboxes();
  ref_.read(navigationRemoteSignalsProvider.notifier())->useUser(std::nullopt);
  auto downlink = ref_.read(downlinkSyncProvider);
  downlink->unregisterStage(kNavigationStage);
  downlink->unregisterStage(kIdeasStage);
  spawn(stopChannel(), "navigation channel stop");
}

// Leaves `ref_` alone and works with the outboxes and the runtime held since construction.
// disposed_ is not set back, so later calls of start() and resume() do nothing.
void NavigationRemoteSync::dispose() {
  disposed_ = true;
  ++generation_;
  suspendOutboxes();
  spawn(stopChannel(), "navigation channel stop");
}

namespace {

}  // namespace

const Provider<NavigationRemoteSync> navigationSyncProvider("navigationSync", [](Ref ref) {
  const auto userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  // The pair is (loaded, enabled). Still loading gives (false, false); loaded without a row gives
  // (true, true), so sync is on by default; a row with navSyncEnabled off gives (true, false).
  // While the preference loads, the sync starts with navigation off.
  const auto preference =
      ref.watch(devicePreferencesRowProvider.select([](const AsyncValue<std::optional<DevicePreference>>& row) {
        const auto* loaded = row.valueOrNull();
        return std::pair<bool, bool>(loaded != nullptr, loaded != nullptr && (!*loaded || (*loaded)->navSyncEnabled));
      }));
  const bool navigationEnabled = preference.first && preference.second;
  auto sync = std::make_shared<NavigationRemoteSync>(ref);
  std::weak_ptr<NavigationRemoteSync> weak = sync;
  // start() reads other providers and calls their notifiers, so it is put off until this builder
  // has returned. The weak link lets the task lapse if the sync is gone by then.
  EventLoop::current().postMicrotask([weak, navigationEnabled, userId] {
    if (auto live = weak.lock()) spawn(live->start(navigationEnabled, userId), "navigation sync start");
  });
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
