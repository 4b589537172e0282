#pragma once

// The round a project's session list stream runs itself when the host's
// session catalog cannot serve the project: it lists every agent's
// transcripts over SSH, fetches what changed, probes tmux, writes the
// index to disk, to the host's registry and to the database, and emits
// interim lists and the final one. A failed round shows the last good
// list again, marked stale.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/session_index.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"

namespace vessa {

class AnsweredPromptSuppressionNotifier;
class AppDatabase;
class CodexSpawnIndexFetcher;
class ConnectionManager;
class HostSessionRegistryLoads;
class LaunchModelHintsNotifier;
class SessionDiscovery;
class SessionIndexStore;
class SessionListSharedState;
class SessionRefreshStatusNotifier;
class SessionRuntimeProber;
class SessionSnapshotRevision;
struct AgentSessionRounds;

// What one instance of the session list stream hands its legacy round:
// everything read while the instance was built, since the round goes on
// with its host work after the instance is gone. Main loop only.
struct AgentSessionsRoundContext {
  ProjectKey key;
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<SessionRefreshStatusNotifier> status;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<SessionListSharedState> shared;
  std::shared_ptr<AgentSessionRounds> rounds;
  std::shared_ptr<SessionIndexStore> store;
  std::shared_ptr<SessionDiscovery> discovery;
  std::shared_ptr<HostSessionRegistryLoads> registries;
  std::shared_ptr<SessionRuntimeProber> prober;
  std::shared_ptr<CodexSpawnIndexFetcher> spawnIndexes;
  std::shared_ptr<AnsweredPromptSuppressionNotifier> suppressions;
  std::shared_ptr<LaunchModelHintsNotifier> launchModelHints;
  std::shared_ptr<SessionSnapshotRevision> snapshotRevision;
  // Runs discovery of the hosts' projects again.
  std::function<void()> rediscoverProjects;
  // The host's CLI profiles; a failure counts as none.
  Future<std::vector<AgentCliProfile>> profiles;
  std::vector<std::string> restorePriority;
  std::vector<std::string> selectedIds;
  std::optional<std::string> projectId;
  std::optional<std::string> profileId;
  std::vector<std::string> hostPaths;
  std::vector<std::string> nestedPaths;
  SessionIndexPtr startIndex;
  // The list built from the stored index before any host work, if any.
  AgentSessionsResultPtr prerendered;

  // The instance has not been disposed nor rebuilt, and its listener stays.
  std::function<bool()> mounted;
  // Hands a list to the instance's listeners.
  std::function<void(const AgentSessionsResult&)> emit;
  bool emitted = false;
  // The catalog round's attempt the instance waited on.
  std::optional<SessionRefreshToken> waitToken;
  // The legacy round's own attempt; the instance's disposal ends it.
  std::optional<SessionRefreshToken> legacyToken;
};

// Hands `result` to the instance's listeners; from then on it has emitted.
void emitResult(AgentSessionsRoundContext& context, const AgentSessionsResult& result);
// The same, only when it differs from the project's last emitted result,
// which it then becomes; nothing once the instance is gone.
void emitIfNew(AgentSessionsRoundContext& context, const AgentSessionsResult& result);

// HostNotConnectedError when no link comes, with nothing stored to show
// instead; otherwise the round's own error when nothing is stored. Ends
// the round's status attempt on every way out.
Task<void> runLegacyListingRound(std::shared_ptr<AgentSessionsRoundContext> context);

}  // namespace vessa
