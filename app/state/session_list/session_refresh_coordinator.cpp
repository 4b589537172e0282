/*
 * Decides when each project's session list is refreshed and with what priority. A selection change
 * refreshes the new project at once; a periodic tick refreshes the selected project and then
 * sweeps the other connected ones in spaced batches. The generation counter ties this together: a
 * selection change raises it, and work started under an older number is counted as deferred
 * instead of run, which feeds into the order of later ticks. Coroutines that outlast a call hold a
 * weak pointer or check disposed_ after waiting.
 */
#include "state/session_list/session_refresh_coordinator.h"

#include "core/async/async.h"
#include "core/base/log.h"
#include "domain/session_list/session_refresh_order.h"
#include "services/connection/host_connection.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/connection/connection_manager.h"
#include "state/connection/connection_nudges.h"
#include "state/discovery/project_discovery.h"
#include "state/host_sessions/session_reaper.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/session_list/project_nav_providers.h"
#include "state/session_refresh/session_refresh_status.h"

namespace vessa {

namespace {

// Each configured project of a connected host once, in their order.
std::vector<SessionRefreshCandidate> connectedCandidates(const Ref& ref) {
  std::vector<SessionRefreshCandidate> candidates;
  const AsyncValue<std::vector<ProjectConfig>> projects = ref.read(projectsProvider);
  // Without a loaded project list there are no candidates, and the next tick tries again. Missing
  // activity rows are less serious: those projects simply count as activity 0.
  if (!projects.hasValue()) return candidates;
  std::map<ProjectKey, std::int64_t> activity;
  const AsyncValue<std::vector<HostProjectActivityRow>> rows = ref.read(hostProjectActivitiesProvider);
  if (rows.hasValue()) {
    for (const HostProjectActivityRow& row : *rows.valueOrNull())
      activity[{row.hostId, row.projectPath}] = row.lastActivityMs;
  }
  const auto connections = ref.read(connectionManagerProvider);
  std::set<ProjectKey> taken;
  for (const ProjectConfig& project : *projects.valueOrNull()) {
    const ProjectKey key{project.hostId, project.path};
    // The connection test comes first, so a disconnected project is not entered in taken. Of two
    // configured projects with the same host and path, the first supplies the id.
    if (!currentHostHandle(*connections, project.hostId) || !taken.insert(key).second) continue;
    const auto found = activity.find(key);
    candidates.push_back({key, found == activity.end() ? 0 : found->second, project.id});
  }
  return candidates;
}

// A key not yet in the map starts at 0, so its first deferral gives 1.
void raise(std::map<ProjectKey, int>& counts, const ProjectKey& key) { ++counts[key]; }

}  // namespace

std::shared_ptr<SessionRefreshCoordinator> buildSessionRefreshCoordinator(Ref ref) {
  auto coordinator = std::make_shared<SessionRefreshCoordinator>(ref);
  // The callbacks hold only a weak pointer; a strong one stored in the listener or timer would
  // keep the coordinator alive through its own subscriptions.
  std::weak_ptr<SessionRefreshCoordinator> weak = coordinator;
  ref.listen(
      navFinalProvider,
      [weak](const auto&, const std::shared_ptr<const NavContext>& next) {
        if (auto self = weak.lock(); self && next) self->selectionChanged(next->activeProjectId);
      },
      true);
  coordinator->startTimer();
  // A changed network nudges the connections; the open project's list then
  // catches up at once instead of at the next tick.
  auto network = ref.read(networkMonitorProvider)->addListener([weak] {
    if (auto self = weak.lock(); self && !self->disposed_) {
      spawn(self->requestSelectedNow(), "the selected session list after a network change");
    }
  });
  ref.onDispose([weak, network = std::move(network)]() mutable {
    network.remove();
    if (auto self = weak.lock()) {
      // Set as well as cancelling the timer, because a coroutine already waiting is not stopped by
      // the cancel and has to see the flag when it resumes.
      self->disposed_ = true;
      self->timer_.cancel();
    }
  });
  return coordinator;
}

// Also restarts a running timer, so the next tick comes a full period after this call. Needs an
// object already owned by a shared_ptr, since weak_from_this is empty inside a constructor.
void SessionRefreshCoordinator::startTimer() {
  timer_.cancel();
  timer_ = Timer::periodic(kSessionRefreshTick, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
}

void SessionRefreshCoordinator::selectionChanged(const std::optional<std::string>& projectId) {
  // Navigation can change without changing the project; repeating the same id must not raise the
  // generation, or it would cut off a sweep still in progress.
  if (selectedProjectId_ && *selectedProjectId_ == projectId) return;
  selectedProjectId_ = projectId;
  // Raised before the refresh starts, so that the refresh carries the new number. If A starts
  // under 1 and B is selected while A's key is looked up, A arrives with 1 against 2 and is
  // deferred.
  ++generation_;
  spawn(refreshSelected(weak_from_this(), projectId, generation_), "refreshing the selected session list");
}

Task<void> SessionRefreshCoordinator::refreshSelected(std::weak_ptr<SessionRefreshCoordinator> weak,
                                                      std::optional<std::string> projectId, std::uint64_t generation) {
  const auto self = weak.lock();
  if (!self) co_return;
  const std::optional<ProjectKey> key = co_await self->keyOf(projectId);
  if (key && !self->disposed_) co_await self->refresh(*key, SessionRefreshPriority::selected, generation);
}

// Discovered projects are searched first, then the configured ones, which may have to be awaited.
// No id, or an id in neither list, gives none, and callers then skip the refresh.
Task<std::optional<ProjectKey>> SessionRefreshCoordinator::keyOf(std::optional<std::string> projectId) const {
  if (!projectId) co_return std::nullopt;
  if (const auto discovered = ref_.read(discoveryProvider); discovered.hasValue()) {
    for (const ProjectEntry& entry : *discovered.valueOrNull()) {
      if (entry.project.id == *projectId) co_return ProjectKey{entry.project.hostId, entry.project.path};
    }
  }
  for (const ProjectConfig& project : co_await currentProjects(ref_.container())) {
    if (project.id == *projectId) co_return ProjectKey{project.hostId, project.path};
  }
  co_return std::nullopt;
}

Future<void> SessionRefreshCoordinator::refresh(const ProjectKey& key, SessionRefreshPriority priority,
                                                std::uint64_t generation) {
  // An outdated request completes immediately and only leaves a mark in deferredCounts_, so
  // awaiting it does not mean that the list was refreshed.
  if (generation != generation_) {
    raise(deferredCounts_, key);
    return Future<void>::fromValue();
  }
  // The project gets its round now, so earlier deferrals no longer count in its favour.
  deferredCounts_.erase(key);
  Future<std::optional<AgentSessionsResult>> round =
      (*ref_.read(agentSessionRefreshOperationProvider))(key, generation, priority);
  // Drops the result to fit the return type. The round is passed as a parameter because a
  // coroutine's frame keeps parameters, whereas captures would die with the temporary lambda.
  return [](Future<std::optional<AgentSessionsResult>> waited) -> Task<void> { (void)co_await waited; }(round)
      .start();
}

// The manual mark is set before the round starts. Restarting the timer keeps a regular tick from
// following right behind, and passing the current generation keeps the request from being
// deferred.
Task<void> SessionRefreshCoordinator::requestNow(ProjectKey key, bool manual) {
  if (manual) ref_.read(sessionRefreshStatusProvider.notifier())->markManual(key);
  startTimer();
  co_await refresh(key, SessionRefreshPriority::selected, generation_);
}

Task<void> SessionRefreshCoordinator::requestSelectedNow() {
  const std::optional<ProjectKey> key = co_await keyOf(ref_.read(navFinalProvider)->activeProjectId);
  if (key) co_await requestNow(*key);
}

void SessionRefreshCoordinator::tick() { spawn(runTick(weak_from_this()), "a session list refresh tick"); }

Task<void> SessionRefreshCoordinator::runTick(std::weak_ptr<SessionRefreshCoordinator> weak) {
  const auto self = weak.lock();
  if (!self || self->disposed_) co_return;
  // Counted before the lookup, so the round number advances even if no project is selected; the
  // batches are computed from it.
  ++self->rounds_;
  (void)self->ref_.read(sessionReaperProvider.notifier())->maybeReap();
  const std::optional<std::string> selectedId = self->ref_.read(navFinalProvider)->activeProjectId;
  const std::optional<ProjectKey> selected = co_await self->keyOf(selectedId);
  // The lookup may have suspended, and the provider may have been disposed in the meantime.
  if (self->disposed_) co_return;
  self->tickWith(selectedId, selected);
}

void SessionRefreshCoordinator::tickWith(const std::optional<std::string>& selectedId,
                                         const std::optional<ProjectKey>& selected) {
  // Deferred counts, activity, navigation order and the selection all go into the order. The
  // adjacent marks are collected separately because the batches carry only keys.
  const std::vector<OrderedSessionRefreshCandidate> ordered = orderSessionRefreshCandidates(
      deferredCounts_, connectedCandidates(ref_), ref_.read(projectNavOrderProvider)->ids, selected, selectedId);
  std::vector<ProjectKey> keys;
  std::set<ProjectKey> adjacent;
  for (const OrderedSessionRefreshCandidate& entry : ordered) {
    keys.push_back(entry.candidate.key);
    if (entry.adjacent) adjacent.insert(entry.candidate.key);
  }
  std::vector<std::vector<ProjectKey>> batches = sessionRefreshBatches(keys, selected, rounds_);
  if (selected) {
    (void)refresh(*selected, SessionRefreshPriority::selected, generation_);
    // With a selection the first batch is taken to be that project's own, whose refresh has just
    // started. sessionRefreshBatches therefore has to return at least one batch whenever a project
    // is selected.
    batches.erase(batches.begin());
  }
  if (batches.empty()) return;
  spawn(sweep(weak_from_this(), std::move(batches), std::move(adjacent), generation_, selected.has_value()),
        "refreshing the session lists of connected hosts");
}

// Static and with its arguments by value, so the sweep does not depend on the coordinator living
// through the pauses.
Task<void> SessionRefreshCoordinator::sweep(std::weak_ptr<SessionRefreshCoordinator> weak,
                                            std::vector<std::vector<ProjectKey>> batches, std::set<ProjectKey> adjacent,
                                            std::uint64_t generation, bool hadSelected) {
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // Spaces the batches out, counting the selected project's refresh as one already sent: three
    // batches pause three times after a selection, but only twice without one.
    if (i > 0 || hadSelected) co_await sleep(kSessionRefreshBatchSpacing);
    // Locked anew after each pause and released before the next, so a sleeping sweep does not keep
    // the coordinator alive.
    const auto self = weak.lock();
    if (!self) co_return;
    if (self->disposed_ || generation != self->generation_) {
      for (const auto& batch : batches) {
        for (const ProjectKey& key : batch) raise(self->deferredCounts_, key);
      }
      co_return;
    }
    for (const ProjectKey& key : batches[i]) {
      (void)self->refresh(key,
                          adjacent.contains(key) ? SessionRefreshPriority::adjacent : SessionRefreshPriority::background,
                          generation);
    }
  }
}

const Provider<SessionRefreshCoordinator> sessionRefreshCoordinatorProvider("sessionRefreshCoordinator",
                                                                                   buildSessionRefreshCoordinator);

}  // namespace vessa
