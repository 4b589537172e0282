#pragma once

// The tool cards' links from a parent chat to the work it started: the
// session a shell call ran, the session or Codex job behind a sub-agent
// call, and whether that work is live. Each lookup is absent when there is
// nothing to look in, so a card offers no link rather than a dead one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_list/agent_sessions_result.h"
#include "state/chat/spawn_projections.h"

namespace vessa {

struct SpawnLookupSources {
  std::shared_ptr<const std::vector<AgentSessionRef>> spawned;
  std::shared_ptr<const SpawnByAgentId> byAgentId;
  std::shared_ptr<const SpawnByTaskId> byTaskId;
  std::shared_ptr<const CodexSpawnJobsBySessionId> codexJobs;
  // The parent chat's session.
  std::string sessionId;
};

struct SpawnLookups {
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> spawnLookup;
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> taskLookup;
  SpawnedWorkLookup taskWorkLookup;
  SpawnedWorkLookup childLookup;
};

SpawnLookups spawnLookupsFor(const SpawnLookupSources& sources);

}  // namespace vessa
