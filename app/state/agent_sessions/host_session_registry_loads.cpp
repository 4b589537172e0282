/*
 * Reads and writes each host's session registry, keeping the last known copy in memory. Both load
 * and sync go through a queue keyed by host id, so their steps for one host never interleave
 * across a suspension. They share caches of the registry, the time of its last check and the
 * fingerprint of each project's written index. A sync sends pending marks from the database to the
 * host, acknowledges them, and merges the registry's marks back. The free functions at the end
 * reach the same shared object through its provider or take it as an argument.
 */
#include "state/agent_sessions/host_session_registry_loads.h"

#include <vector>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/host_sessions/host_session_registry_sync.h"
#include "services/host_sessions/host_session_registry_service.h"

namespace vessa {

namespace {

// Monotonic time keeps the reuse window right when the device's wall clock is changed.
MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// The pending marks the registry can take, with the rows they came from;
// an agent mark whose agent cannot be told stays pending.
struct MarksToSend {
  // Parallel to mutations: the row at a position is the one its mutation was made from. These rows
  // are acknowledged after the write.
  std::vector<StarredSession> rows;
  std::vector<HostSessionStarMutation> mutations;
};

MarksToSend marksToSend(const std::vector<StarredSession>& pending, const SessionIndex& index,
                        const std::string& projectPath) {
  const auto indexed = indexedAgentsBySessionId(index);
  // Used for a session the index does not list. Being a named set, it lets the conditional below
  // pick a reference without building a temporary.
  static const std::set<AgentKind> kNotIndexed;
  MarksToSend marks;
  for (const StarredSession& row : pending) {
    const auto agents = indexed.find(row.sessionId);
    const std::optional<AgentKind> agent = hostMarkAgent(row.agent, agents == indexed.end() ? kNotIndexed : agents->second);
    // Skipped in both lists, so the row is never acknowledged and is tried again by a later sync.
    // A row of another kind is sent even without an agent.
    if (row.sessionKind == "agent" && !agent) continue;
    marks.rows.push_back(row);
    // The time of the mark travels as the update stamp, in milliseconds since the epoch: two
    // seconds past it becomes 2000.
    marks.mutations.push_back(HostSessionStarMutation{.sessionKind = row.sessionKind,
                                                      .agent = agent,
                                                      .sessionId = row.sessionId,
                                                      .projectPath = projectPath,
                                                      .title = row.title,
                                                      .listRole = parseSessionListRole(Json(row.listRole), row.starred),
                                                      .done = row.done,
                                                      .hidden = row.hidden,
                                                      .updatedAtMs = row.starredAt.toUtc().millisecondsSinceEpoch()});
  }
  return marks;
}

// Returns the marks of the whole registry, not of one project; the merge is given the project path
// alongside them.
std::vector<HostSessionStar> marksOf(const HostSessionRegistry& registry) {
  std::vector<HostSessionStar> stars;
  stars.reserve(registry.stars.size());
  for (const auto& [key, star] : registry.stars) stars.push_back(star);
  return stars;
}

}  // namespace

// Shared ownership lets a running operation keep the caches even if this object is destroyed
// first.
HostSessionRegistryLoads::HostSessionRegistryLoads() : caches_(std::make_shared<Caches>()) {}

HostSessionRegistryLoads::~HostSessionRegistryLoads() = default;

Future<HostSessionRegistryPtr> HostSessionRegistryLoads::load(std::shared_ptr<SshHandle> handle,
                                                              const std::string& hostId) {
  // The lambda is not a coroutine itself. It passes its captures by value to loadNow, whose frame
  // holds its own copies across suspensions.
  return perHost_.enqueue<HostSessionRegistryPtr>(
      hostId, [caches = caches_, handle = std::move(handle), hostId] { return loadNow(caches, handle, hostId); });
}

Future<HostSessionRegistryPtr> HostSessionRegistryLoads::sync(std::shared_ptr<AppDatabase> database,
                                                              std::shared_ptr<SshHandle> handle,
                                                              const std::string& hostId, SessionIndexPtr index,
                                                              std::string profileId, std::string projectId,
                                                              std::string projectPath) {
  // Uses the same queue and key as load, so a read cannot replace the cached registry halfway
  // through a write.
  return perHost_.enqueue<HostSessionRegistryPtr>(
      hostId, [caches = caches_, database = std::move(database), handle = std::move(handle), hostId,
               index = std::move(index), profileId = std::move(profileId), projectId = std::move(projectId),
               projectPath = std::move(projectPath)] {
        return syncNow(caches, database, handle, hostId, index, profileId, projectId, projectPath);
      });
}

Task<HostSessionRegistryPtr> HostSessionRegistryLoads::loadNow(std::shared_ptr<Caches> caches,
                                                               std::shared_ptr<SshHandle> handle, std::string hostId) {
  const auto cached = caches->registries.find(hostId);
  const auto checked = caches->revisionCheckedAt.find(hostId);
  // Checked at 100 s, a request at 108 s gets the cached registry (8 < 9); one at 109 s asks the
  // host for the revision.
  if (cached != caches->registries.end() && checked != caches->revisionCheckedAt.end() &&
      monotonicNow() - checked->second < kRevisionCheckWindow) {
    co_return cached->second;
  }
  const HostSessionRegistryService service;
  if (cached != caches->registries.end()) {
    const std::optional<std::int64_t> revision = co_await service.revision(handle);
    caches->revisionCheckedAt[hostId] = monotonicNow();
    // Operations of one host are serial, so the cached registry is still the one compared.
    const HostSessionRegistryPtr known = caches->registries.at(hostId);
    // Compared for equality, not order: with revision 5 cached, a reply of 5 reuses it, while 4, 6
    // or no reply leads to a full read.
    if (revision && *revision == known->revision) co_return known;
  }
  HostSessionRegistryPtr registry = co_await service.read(handle);
  caches->registries[hostId] = registry;
  caches->revisionCheckedAt[hostId] = monotonicNow();
  co_return registry;
}

Task<HostSessionRegistryPtr> HostSessionRegistryLoads::syncNow(std::shared_ptr<Caches> caches,
                                                               std::shared_ptr<AppDatabase> database,
                                                               std::shared_ptr<SshHandle> handle, std::string hostId,
                                                               SessionIndexPtr index, std::string profileId,
                                                               std::string projectId, std::string projectPath) {
  const std::vector<StarredSession> pending = co_await database->pendingSessionStars(hostId, profileId, projectId);
  // The index is dereferenced here, so callers must pass one that is not null.
  MarksToSend marks = marksToSend(pending, *index, projectPath);
  std::string fingerprint = sessionIndexFingerprint(*index);
  const auto project = std::make_pair(hostId, projectPath);
  const auto written = caches->projectFingerprints.find(project);
  const HostSessionRegistryService service;

  HostSessionRegistryPtr registry;
  // Any one reason is enough to write: marks to send, a project not yet written through these
  // caches, or a changed index. A second sync with the same index and no sendable marks skips the
  // write.
  if (!marks.mutations.empty() || written == caches->projectFingerprints.end() || written->second != fingerprint) {
    // If this throws, neither the caches nor the acknowledgement below are reached, so the marks
    // stay pending and the old fingerprint makes a changed index go out again next time.
    registry = co_await service.sync(handle, index, projectPath, std::move(marks.mutations));
    caches->registries[hostId] = registry;
    caches->projectFingerprints[project] = std::move(fingerprint);
    caches->revisionCheckedAt[hostId] = monotonicNow();
    // Must follow the host's write, since an acknowledged mark is no longer pending. If this step
    // fails, the rows are still pending and force another write, although the fingerprint already
    // matches.
    co_await database->acknowledgeSessionStars(profileId, std::move(marks.rows));
  } else if (const auto cached = caches->registries.find(hostId); cached != caches->registries.end()) {
    registry = cached->second;
  } else {
    registry = co_await service.read(handle);
    caches->registries[hostId] = registry;
  }
  // Runs whether or not anything was written, so marks held in the registry reach the database
  // even when this device had none to send.
  co_await database->mergeHostSessionStars(hostId, profileId, projectId, projectPath, marksOf(*registry));
  co_return registry;
}

Task<void> syncHostSessionRegistryOrLog(std::shared_ptr<HostSessionRegistryLoads> registries,
                                        std::shared_ptr<AppDatabase> database, std::shared_ptr<SshHandle> handle,
                                        std::string hostId, SessionIndexPtr index, std::string profileId,
                                        std::string projectId, std::string projectPath) {
  // Only an AppError is logged and dropped; other exceptions reach the caller. The host id is
  // passed on without a move because the message in the handler still needs it.
  try {
    (void)co_await withTimeout(registries->sync(std::move(database), std::move(handle), hostId, std::move(index),
                                                std::move(profileId), std::move(projectId), std::move(projectPath)),
                               kHostSessionRegistrySyncLimit, "host session registry sync");
  } catch (const AppError& error) {
    logFailure("session list", "syncing the session registry of " + hostId, error.what());
  }
}

// Unlike the logging variant, this and the sync below set no time limit and let failures through
// to the caller.
Task<HostSessionRegistryPtr> loadHostSessionRegistry(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId) {
  co_return co_await ref.read(hostSessionRegistryLoadsProvider)->load(std::move(handle), hostId);
}

Task<HostSessionRegistryPtr> syncHostSessionRegistry(Ref ref, std::shared_ptr<AppDatabase> database,
                                                     std::shared_ptr<SshHandle> handle, std::string hostId,
                                                     SessionIndexPtr index, std::string profileId,
                                                     std::string projectId, std::string projectPath) {
  co_return co_await ref.read(hostSessionRegistryLoadsProvider)
      ->sync(std::move(database), std::move(handle), hostId, std::move(index), std::move(profileId),
             std::move(projectId), std::move(projectPath));
}

// One object per container, so all rounds that read this provider share its queue and caches;
// separate objects would not serialize their operations on a host.
const Provider<HostSessionRegistryLoads> hostSessionRegistryLoadsProvider(
    "hostSessionRegistryLoads", [](Ref) { return std::make_shared<HostSessionRegistryLoads>(); });

}  // namespace vessa
