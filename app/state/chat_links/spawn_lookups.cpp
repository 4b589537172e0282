/*
 * Builds the lookups that tie a tool call to the work it started, leaving out those with no data
 * behind them. Each later lookup wraps the earlier ones, so the order of the blocks matters. The
 * closures share one index and the session list, and so may outlive the sources.
 */
#include "state/chat_links/spawn_lookups.h"

namespace vessa {

SpawnLookups spawnLookupsFor(const SpawnLookupSources& sources) {
  SpawnLookups lookups;
  const auto spawned = sources.spawned ? sources.spawned : std::make_shared<const std::vector<AgentSessionRef>>();
  // One index for all the cards of a build; the lookups share it.
  auto index = std::make_shared<CodexSpawnIndex>();
  // The maps are copied, so later changes to the sources do not reach these lookups.
  if (sources.byAgentId) index->threadsByAgentId = *sources.byAgentId;
  if (sources.byTaskId) index->threadByTaskId = *sources.byTaskId;
  if (sources.codexJobs) index->jobsBySessionId = *sources.codexJobs;
  const std::shared_ptr<const CodexSpawnIndex> shared = index;
  const std::string parent = sources.sessionId;

  if (!spawned->empty()) {
    lookups.spawnLookup = [spawned](const ToolCallBlock& call) { return matchSpawnedSession(call, *spawned); };
    lookups.taskLookup = [spawned, shared, parent](const ToolCallBlock& call) {
      return matchSpawnedTaskForSubagent(call, *shared, parent, *spawned);
    };
  }
  // Jobs alone are enough for this one. taskLookup is then empty, which is why the closure tests
  // its copy before the call.
  if (lookups.taskLookup || !shared->jobsBySessionId.empty()) {
    lookups.taskWorkLookup = [shared, parent, task = lookups.taskLookup](const ToolCallBlock& call)
        -> std::optional<SpawnedWork> {
      const auto job = matchCodexJobForSubagent(call, *shared, parent);
      auto session = task ? task(call) : std::nullopt;
      // Either half is enough: a job without a session still gives status and ids.
      if (!job && !session) return std::nullopt;
      SpawnedWork work;
      work.session = std::move(session);
      if (job) {
        work.status = job->status;
        work.taskId = job->taskId;
        work.threadId = job->threadId;
      }
      return work;
    };
  }
  if (lookups.spawnLookup || lookups.taskWorkLookup) {
    lookups.childLookup = [spawn = lookups.spawnLookup, taskWork = lookups.taskWorkLookup](const ToolCallBlock& call)
        -> std::optional<SpawnedWork> {
      // A sub-agent call is never tried as a shell spawn, even when its own lookup finds nothing.
      if (call.kind == ToolKind::subagent) return taskWork ? taskWork(call) : std::nullopt;
      if (!spawn) return std::nullopt;
      auto session = spawn(call);
      if (!session) return std::nullopt;
      return SpawnedWork::of(std::move(*session));
    };
  }
  return lookups;
}

}  // namespace vessa
