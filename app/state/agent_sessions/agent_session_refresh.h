#pragma once

// A project's session list brought up to date from its host's session
// catalog: the catalog window, the lookup of the sessions the user looks
// at, the spawn index, the runtime probe and the registry, written to the
// database mirror and kept in the shared session list state. One round per
// project at a time, whoever asks.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/session_catalog/host_catalog_queries.h"
#include "domain/projects/project_config.h"
#include "domain/session_catalog/session_catalog_window.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"
#include "domain/session_list/session_runtime_probe.h"

namespace vessa {

class AppDatabase;
class ConnectionManager;
class SessionIndexStore;
class SessionListSharedState;
class SshHandle;

// What one pass over a project's catalog window gathered.
struct CatalogLoad {
  // Only when the window holds the whole project.
  std::optional<CompleteProjectSnapshot> completeProjectSnapshot;
  // One per session index key, the last received winning, in first-seen order.
  std::vector<SessionCatalogEntry> entries;
  // Only when a page was read in this pass.
  std::optional<HostCatalogPageState> pageState;
  // The lookup's sessions, in reply order.
  std::vector<AgentSessionRef> priority;
  SessionCatalogWindow window;
};

// One catalog round of a project. `superseded`: a newer attempt of the
// project began meanwhile, and whoever waited on the round ignores it.
struct CatalogRefreshRound {
  Future<std::optional<AgentSessionsResult>> result;
  bool superseded = false;
};

// What the rounds keep between them for the life of the application; the
// stream and the legacy listing round read and write it too. Main loop only.
struct AgentSessionRounds {
  // Projects whose stream waits on a catalog round and lists the host
  // itself when the catalog cannot serve.
  std::set<ProjectKey> legacyWaiters;
  // A catalog round's status attempt, handed to the waiting stream.
  std::map<ProjectKey, SessionRefreshToken> handedOverTokens;
  std::map<ProjectKey, std::shared_ptr<CatalogRefreshRound>> inFlight;
  // Wall-clock milliseconds of the last progress of a legacy round in flight.
  std::map<ProjectKey, std::int64_t> heartbeatMs;
  // Each legacy index is copied into the database at most once per
  // profile, host, project and scope.
  std::set<std::string> legacyCatalogProjectionAttempts;
};

extern const Provider<AgentSessionRounds> agentSessionRoundsProvider;

// Starts the project's round, or hands back the one in flight. Only
// `selected` connects and waits for the host; the others use a link that is
// already up. The result is none when the catalog could not serve. The
// generation is the asker's selection count; the round itself ignores it.
class AgentSessionRefreshOperation {
 public:
  explicit AgentSessionRefreshOperation(Ref ref) : ref_(std::move(ref)) {}
  virtual ~AgentSessionRefreshOperation() = default;

  virtual std::shared_ptr<const CatalogRefreshRound> start(const ProjectKey& key, std::uint64_t generation,
                                                           SessionRefreshPriority priority) const;
  Future<std::optional<AgentSessionsResult>> operator()(const ProjectKey& key, std::uint64_t generation,
                                                        SessionRefreshPriority priority) const {
    return start(key, generation, priority)->result;
  }

 private:
  // Rounds outlive whoever started them: they use this provider's ref,
  // which lives as long as the container.
  Ref ref_;
};

extern const Provider<AgentSessionRefreshOperation> agentSessionRefreshOperationProvider;

Future<std::optional<AgentSessionsResult>> refreshAgentSessionsOnce(Ref ref, const ProjectKey& key,
                                                                    std::uint64_t generation,
                                                                    SessionRefreshPriority priority);

// The provider's value once it has one. A stream provider loads again when
// what it watches changes (the profile, for most), and a future taken from
// the build before that never ends.
template <class T>
Task<T> valueOnceKnown(ProviderContainer& container, StreamProvider<T> provider) {
  const AsyncValue<T> now = container.read(provider);
  if (now.hasValue()) co_return *now.valueOrNull();
  Completer<T> first;
  const ProviderSubscription listening = container.listen(provider, [first](const auto&, const AsyncValue<T>& next) {
    if (next.hasValue()) first.tryComplete(*next.valueOrNull());
  });
  co_return co_await first.future();
}

Task<std::vector<ProjectConfig>> currentProjects(ProviderContainer& container);

// The link the host has up now; none while it is not connected.
std::shared_ptr<SshHandle> currentHostHandle(const ConnectionManager& connections, const std::string& hostId);

// A runtime id the probe does not see while it sees the session's id
// points at a runtime that went away: the session loses it.
std::vector<AgentSessionRef> withoutStaleRuntimeIds(std::vector<AgentSessionRef> refs,
                                                    const SessionRuntimeProbe& probe);

// None when the catalog cannot serve the project: no reply, a catalog never
// filled, or a delta cursor the host does not move on from.
Task<std::optional<CatalogLoad>> loadHostCatalogWindow(std::shared_ptr<SessionListSharedState> shared,
                                                       std::shared_ptr<SshHandle> handle, ProjectKey key,
                                                       std::vector<std::string> priorityIds, std::int64_t limit);

// Seeds the database's catalog rows of a project that has none from the
// index stored on this device; true when rows were merged.
Task<bool> projectLegacySessionIndexIntoDatabase(std::shared_ptr<AppDatabase> database,
                                                 std::shared_ptr<SessionIndexStore> store,
                                                 std::shared_ptr<AgentSessionRounds> rounds, ProjectKey key,
                                                 std::string profileId, std::vector<std::string> scope);

}  // namespace vessa
