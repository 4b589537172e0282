/*
 * Turns the session list of one project into four small shared values, each compared with the
 * value last handed out for that project. Every builder watches the list, picks or wraps its part
 * and passes it through project(), which returns the cached object when the content is equal. The
 * caches sit in a provider of their own that the builders only read, so storing an entry triggers
 * no rebuild.
 */
#include "state/chat/spawn_projections.h"

#include <algorithm>

#include "domain/session_catalog/session_reactive_projection.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/agent_sessions/session_list_shared_state.h"

namespace vessa {
namespace {

// The cached object while `same` finds the source unchanged, else the source,
// which is immutable and shared already. A list not loaded yet is never
// cached: a provider made again would lose its old object to it.
template <class T, class Same>
std::shared_ptr<const T> project(std::map<ProjectKey, std::shared_ptr<const T>>& cache, const ProjectKey& key,
                                 std::shared_ptr<const T> source, Same same) {
  // A project seen for the first time gets a null entry here, which the test below takes as a
  // miss. The source must not be null: it is dereferenced once an entry exists.
  auto& cached = cache[key];
  // The pointer test comes first, so an unchanged object skips the content comparison.
  if (cached && (cached == source || same(*cached, *source))) return cached;
  cached = std::move(source);
  return cached;
}

}  // namespace

bool SpawnedAgentSessions::operator==(const SpawnedAgentSessions& other) const {
  // The same list object settles it without a walk; otherwise both pointers are dereferenced, so
  // neither may be null. A default value holds an empty list, not null.
  return sessions == other.sessions || sameSpawnedSessions(*sessions, *other.sessions);
}

bool sameCodexSpawnJobs(const CodexSpawnJobsBySessionId& cached, const CodexSpawnJobsBySessionId& source) {
  return cached == source;
}

bool sameSpawnByTaskId(const SpawnByTaskId& cached, const SpawnByTaskId& source) { return cached == source; }

bool sameSpawnByAgentId(const SpawnByAgentId& cached, const SpawnByAgentId& source) { return cached == source; }

bool sameSpawnedSessions(const std::vector<AgentSessionRef>& cached, const std::vector<AgentSessionRef>& source) {
  // Passing both ends makes a length difference unequal instead of reading past the shorter list:
  // [A, B] differs from [A, B, C], and also from [B, A].
  return std::equal(cached.begin(), cached.end(), source.begin(), source.end(), sameAgentSessionRefContent);
}

std::shared_ptr<const CodexSpawnJobsBySessionId> buildCodexSpawnJobsBySessionId(Ref ref, const ProjectKey& key) {
  // Watched only for the rebuild it causes; the value is dropped because the jobs come from the
  // shared state, which is read and not watched. Without this line the jobs would never be
  // recomputed with the list.
  ref.watch(agentSessionsProvider(key));
  const auto index = ref.read(sessionListSharedStateProvider)->spawnIndexFor(key);
  // Aliases the index, which is immutable and kept alive by the alias.
  std::shared_ptr<const CodexSpawnJobsBySessionId> jobs(index, &index->jobsBySessionId);
  return project(ref.read(spawnProjectionCachesProvider)->spawnJobs, key, std::move(jobs), sameCodexSpawnJobs);
}

std::shared_ptr<const SpawnByTaskId> buildSpawnByTaskId(Ref ref, const ProjectKey& key) {
  const auto list = ref.watch(agentSessionsProvider(key));
  const auto* sessions = list.valueOrNull();
  // Returning before project() leaves the cached entry in place, so a list that comes back with
  // equal content yields the earlier object again.
  if (!sessions) return detail::sharedEmpty<SpawnByTaskId>();
  return project(ref.read(spawnProjectionCachesProvider)->spawnByTaskId, key, sessions->spawnByTaskId,
                 sameSpawnByTaskId);
}

std::shared_ptr<const SpawnByAgentId> buildSpawnByAgentId(Ref ref, const ProjectKey& key) {
  const auto list = ref.watch(agentSessionsProvider(key));
  const auto* sessions = list.valueOrNull();
  if (!sessions) return detail::sharedEmpty<SpawnByAgentId>();
  return project(ref.read(spawnProjectionCachesProvider)->spawnByAgentId, key, sessions->spawnByAgentId,
                 sameSpawnByAgentId);
}

std::shared_ptr<const SpawnedAgentSessions> buildSpawnedAgentSessions(Ref ref, const ProjectKey& key) {
  const auto list = ref.watch(agentSessionsProvider(key));
  const auto* sessions = list.valueOrNull();
  if (!sessions) return detail::sharedEmpty<SpawnedAgentSessions>();
  // The wrapper is new on each build, so the pointer test in project() cannot match; the wrapper's
  // own == decides.
  auto source = std::make_shared<const SpawnedAgentSessions>(SpawnedAgentSessions{sessions->spawned});
  return project(ref.read(spawnProjectionCachesProvider)->spawned, key, std::move(source),
                 [](const SpawnedAgentSessions& cached, const SpawnedAgentSessions& next) { return cached == next; });
}

// Not auto-disposed, unlike the four projections below, so the entries outlive a projection that
// is dropped and built again.
const Provider<SpawnProjectionCaches> spawnProjectionCachesProvider(
    "spawnProjectionCaches", [](Ref) { return std::make_shared<SpawnProjectionCaches>(); });
const ProviderFamily<Provider<const CodexSpawnJobsBySessionId>, ProjectKey> codexSpawnJobsBySessionIdProvider(
    "codexSpawnJobsBySessionId", buildCodexSpawnJobsBySessionId, {.autoDispose = true});
const ProviderFamily<Provider<const SpawnByTaskId>, ProjectKey> spawnByTaskIdProvider(
    "spawnByTaskId", buildSpawnByTaskId, {.autoDispose = true});
const ProviderFamily<Provider<const SpawnByAgentId>, ProjectKey> spawnByAgentIdProvider(
    "spawnByAgentId", buildSpawnByAgentId, {.autoDispose = true});
const ProviderFamily<Provider<const SpawnedAgentSessions>, ProjectKey> spawnedAgentSessionsProvider(
    "spawnedAgentSessions", buildSpawnedAgentSessions, {.autoDispose = true});

}  // namespace vessa
