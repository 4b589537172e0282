/*
 * Remembers, per project and per host, what listing rounds learned, so that a later round or a
 * rebuilt stream can start from it, compare with it or fall back on it. Rounds store their last
 * good index and sessions here, and recordResultEmission decides whether a result is news.
 * prepareAgentSessionScope forgets a project's entries when its nested paths change, so it has to
 * run before they are read for the new scope. Catalog clients are held weakly, one entry per
 * connection handle. Nothing here locks, so calls belong on one thread.
 */
#include "state/agent_sessions/session_list_shared_state.h"

#include <utility>

#include "services/session_catalog/host_session_catalog_client.h"

namespace vessa {

namespace {

template <class Map>
typename Map::mapped_type valueOr(const Map& map, const typename Map::key_type& key,
                                  typename Map::mapped_type fallback = {}) {
  const auto found = map.find(key);
  // Returns a copy; for the pointer maps a missing key gives null.
  return found == map.end() ? fallback : found->second;
}

}  // namespace

// One endpoints object is passed to every client made here, so it outlasts single clients and
// handles.
SessionListSharedState::SessionListSharedState() : hostCatalogEndpoints_(std::make_shared<HostCatalogEndpoints>()) {}

SessionIndexPtr SessionListSharedState::lastGoodIndex(const ProjectKey& key) const {
  return valueOr(lastGoodIndex_, key);
}

void SessionListSharedState::setLastGoodIndex(const ProjectKey& key, SessionIndexPtr index) {
  lastGoodIndex_[key] = std::move(index);
}

std::vector<SessionIndexPtr> SessionListSharedState::lastGoodIndexesOfHost(std::string_view hostId) const {
  std::vector<SessionIndexPtr> indexes;
  // Relies on ProjectKey ordering by host first and on the empty path sorting before others. With
  // keys (a,/x), (b,/p), (b,/q) and (c,/r), host b starts at (b,/p) and stops at (c,/r).
  for (auto it = lastGoodIndex_.lower_bound(ProjectKey{std::string(hostId), {}});
       it != lastGoodIndex_.end() && it->first.hostId == hostId; ++it) {
    indexes.push_back(it->second);
  }
  return indexes;
}

AgentSessionsResultPtr SessionListSharedState::lastGoodSessions(const ProjectKey& key) const {
  return valueOr(lastGoodSessions_, key);
}

void SessionListSharedState::setLastGoodSessions(const ProjectKey& key, AgentSessionsResultPtr result) {
  lastGoodSessions_[key] = std::move(result);
}

AgentSessionsResultPtr SessionListSharedState::lastEmittedResult(const ProjectKey& key) const {
  return valueOr(lastEmittedResults_, key);
}

void SessionListSharedState::setLastEmittedResult(const ProjectKey& key, AgentSessionsResultPtr result) {
  lastEmittedResults_[key] = std::move(result);
}

bool SessionListSharedState::recordResultEmission(const ProjectKey& key, const AgentSessionsResultPtr& result) {
  // Creates a null entry for a project without one, which lastEmittedResult reports just like a
  // missing entry.
  auto& last = lastEmittedResults_[key];
  // Compares content, not pointers: callers wrap each list in a new object, so a pointer check
  // would call every list new.
  if (sameAgentSessionsResult(last.get(), *result)) return false;
  last = result;
  return true;
}

std::optional<std::int64_t> SessionListSharedState::lastReconcileAtMs(const ProjectKey& key) const {
  const auto found = lastReconcileAtMs_.find(key);
  if (found == lastReconcileAtMs_.end()) return std::nullopt;
  return found->second;
}

void SessionListSharedState::setLastReconcileAtMs(const ProjectKey& key, std::int64_t atMs) {
  lastReconcileAtMs_[key] = atMs;
}

void SessionListSharedState::setLastGoodSpawnIndex(const std::string& hostId, const CodexSpawnIndex& index) {
  // An empty index is not stored, so a fetch that found nothing does not wipe out what the host
  // reported before.
  if (index == CodexSpawnIndex{}) return;
  lastGoodSpawnIndex_[hostId] = std::make_shared<const CodexSpawnIndex>(index);
}

std::shared_ptr<const CodexSpawnIndex> SessionListSharedState::spawnIndexFor(const ProjectKey& key) const {
  if (auto found = valueOr(lastGoodSpawnIndex_, key.hostId)) return found;
  // One shared empty index stands in for a missing one, so callers can dereference the result
  // without a null check.
  static const auto empty = std::make_shared<const CodexSpawnIndex>();
  return empty;
}

bool SessionListSharedState::firstRoundSettled(const ProjectKey& key) const { return firstRoundSettled_.contains(key); }

void SessionListSharedState::markFirstRoundSettled(const ProjectKey& key) { firstRoundSettled_.insert(key); }

bool SessionListSharedState::sessionDiscoveryChecking(const ProjectKey& key) const { return !firstRoundSettled(key); }

bool SessionListSharedState::sessionDiscoveryPrerenderChecking(bool hostHasHandle, const ProjectKey& key) const {
  // Without a handle no host work is under way, so a prerendered list is not marked as checking.
  return hostHasHandle && sessionDiscoveryChecking(key);
}

std::optional<SessionCatalogWindow> SessionListSharedState::hostCatalogWindow(const ProjectKey& key) const {
  const auto found = hostCatalogWindows_.find(key);
  if (found == hostCatalogWindows_.end()) return std::nullopt;
  return found->second;
}

void SessionListSharedState::setHostCatalogWindow(const ProjectKey& key, SessionCatalogWindow window) {
  hostCatalogWindows_.insert_or_assign(key, std::move(window));
}

void SessionListSharedState::dropHostCatalogWindow(const ProjectKey& key) { hostCatalogWindows_.erase(key); }

void SessionListSharedState::prepareAgentSessionScope(const ProjectKey& key,
                                                      const std::vector<std::string>& nestedPaths) {
  // The paths are compared in order, so the same paths in another order count as a new scope. A
  // project seen for the first time is also cleared.
  if (const auto found = lastProjectScopes_.find(key); found != lastProjectScopes_.end() && found->second == nestedPaths) {
    return;
  }
  lastGoodIndex_.erase(key);
  lastGoodSessions_.erase(key);
  lastEmittedResults_.erase(key);
  lastReconcileAtMs_.erase(key);
  hostCatalogWindows_.erase(key);
  // Forgotten along with the lists, so the project reads as checking again until a round in the
  // new scope settles.
  firstRoundSettled_.erase(key);
  lastProjectScopes_[key] = nestedPaths;
}

std::shared_ptr<HostSessionCatalogClient> SessionListSharedState::hostSessionCatalogClientFor(
    const std::shared_ptr<SshHandle>& handle, const std::string& hostId) {
  // Has to come before the lookup: the map is keyed by address, and a new handle may be given the
  // address of a freed one, whose entry would then be taken for its own.
  std::erase_if(hostCatalogClients_, [](const auto& item) {
    return item.second.handle.expired() || item.second.client.expired();
  });
  auto& entry = hostCatalogClients_[handle.get()];
  // A fresh entry has no client to lock, so it falls through to making one, as does an entry made
  // for another host id.
  if (auto client = entry.client.lock(); client && entry.hostId == hostId) return client;
  auto client = std::make_shared<HostSessionCatalogClient>(handle, hostId, hostCatalogEndpoints_);
  // Only weak references are kept: callers share the client while one of them holds it, and after
  // that the next call makes a new one.
  entry = CatalogClientEntry{.handle = handle, .hostId = hostId, .client = client};
  return client;
}

std::shared_ptr<HostSessionCatalogClient> hostSessionCatalogClientFor(Ref ref,
                                                                      const std::shared_ptr<SshHandle>& handle,
                                                                      const std::string& hostId) {
  return ref.read(sessionListSharedStateProvider)->hostSessionCatalogClientFor(handle, hostId);
}

const Provider<SessionListSharedState> sessionListSharedStateProvider(
    "sessionListSharedState", [](Ref) { return std::make_shared<SessionListSharedState>(); });

}  // namespace vessa
