#pragma once

// The spawn data of one project's session list in the small values the
// chat's sub-agent and spawn cards read. Each keeps its object while its
// content is unchanged, also across a provider made again, so that a card
// rebuilds only when what it shows changes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"

namespace vessa {

using CodexSpawnJobsBySessionId = std::map<std::string, std::vector<CodexSpawnJob>>;

// Compared by shown content: a ref's own == tells only which file it is.
struct SpawnedAgentSessions {
  AgentSessionRefList sessions = std::make_shared<const std::vector<AgentSessionRef>>();
  bool operator==(const SpawnedAgentSessions& other) const;
};

bool sameCodexSpawnJobs(const CodexSpawnJobsBySessionId& cached, const CodexSpawnJobsBySessionId& source);
bool sameSpawnByTaskId(const SpawnByTaskId& cached, const SpawnByTaskId& source);
bool sameSpawnByAgentId(const SpawnByAgentId& cached, const SpawnByAgentId& source);
// Order counts: the cards follow it.
bool sameSpawnedSessions(const std::vector<AgentSessionRef>& cached, const std::vector<AgentSessionRef>& source);

// The last value given per project, for as long as the application runs; an
// entry is replaced, never removed.
struct SpawnProjectionCaches {
  std::map<ProjectKey, std::shared_ptr<const CodexSpawnJobsBySessionId>> spawnJobs;
  std::map<ProjectKey, std::shared_ptr<const SpawnByTaskId>> spawnByTaskId;
  std::map<ProjectKey, std::shared_ptr<const SpawnByAgentId>> spawnByAgentId;
  std::map<ProjectKey, std::shared_ptr<const SpawnedAgentSessions>> spawned;
};
extern const Provider<SpawnProjectionCaches> spawnProjectionCachesProvider;

// Parent session id to the Codex jobs it started, from the host's last good
// spawn index; recomputed with the session list.
std::shared_ptr<const CodexSpawnJobsBySessionId> buildCodexSpawnJobsBySessionId(Ref ref, const ProjectKey& key);
extern const ProviderFamily<Provider<const CodexSpawnJobsBySessionId>, ProjectKey> codexSpawnJobsBySessionIdProvider;

// The next three are the shared empty value while the session list has none.
std::shared_ptr<const SpawnByTaskId> buildSpawnByTaskId(Ref ref, const ProjectKey& key);
extern const ProviderFamily<Provider<const SpawnByTaskId>, ProjectKey> spawnByTaskIdProvider;

std::shared_ptr<const SpawnByAgentId> buildSpawnByAgentId(Ref ref, const ProjectKey& key);
extern const ProviderFamily<Provider<const SpawnByAgentId>, ProjectKey> spawnByAgentIdProvider;

std::shared_ptr<const SpawnedAgentSessions> buildSpawnedAgentSessions(Ref ref, const ProjectKey& key);
extern const ProviderFamily<Provider<const SpawnedAgentSessions>, ProjectKey> spawnedAgentSessionsProvider;

}  // namespace vessa
