#pragma once

// Links the tool cards of a parent chat to the agent sessions they started:
// a shell card that runs another agent, a sub-agent card that is a Codex
// job of the Codex plugin. Pure matching; the chat screen supplies the
// spawned sessions and the spawn index, and caches the answers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// The work behind one tool card.
struct SpawnedWork {
  std::optional<AgentSessionRef> session;
  // The Codex job's status.
  std::optional<std::string> status;
  std::optional<std::string> taskId;
  std::optional<std::string> threadId;

  static SpawnedWork of(AgentSessionRef session) { return SpawnedWork{.session = std::move(session)}; }
  // A job status decides alone; else the session's background run or work.
  bool live() const;
};

struct LiveToolsProjection {
  std::vector<std::shared_ptr<const ToolCallBlock>> backgroundTools;
  std::vector<std::shared_ptr<const ToolCallBlock>> agentTools;
  // Some live agent card is linked to a session or job.
  bool linked = false;
  // Equal keys: the screen shows the same projection.
  std::string key;
};

using SpawnedWorkLookup = std::function<std::optional<SpawnedWork>(const ToolCallBlock&)>;

// Whole task ids ("task-<clock>-<suffix>") in free text, in order.
std::vector<std::string> codexTaskIdsIn(std::string_view text);

std::optional<AgentSessionRef> matchSpawnedSession(const ToolCallBlock& card,
                                                   const std::vector<AgentSessionRef>& spawnedSessions);
std::optional<AgentSessionRef> matchSpawnedTaskForSubagent(const ToolCallBlock& card, const CodexSpawnIndex& index,
                                                           std::string_view parentSessionId,
                                                           const std::vector<AgentSessionRef>& spawnedSessions);
std::optional<CodexSpawnJob> matchCodexJobForSubagent(const ToolCallBlock& card, const CodexSpawnIndex& index,
                                                      std::string_view parentSessionId);
// A sub-agent card whose agent type is "codex" or "codex:<...>".
bool isCodexSubagentCard(const ToolCallBlock& card);

bool agentDispatchLive(const ToolCallBlock& card, const std::optional<SpawnedWork>& work);
bool hasLiveWork(const ChatBlocks& blocks, const SpawnedWorkLookup& lookup = {});
LiveToolsProjection resolveLiveTools(const ChatBlocks& blocks, const std::vector<AgentSessionRef>& spawnedSessions,
                                     const SpawnedWorkLookup& lookup = {});

}  // namespace vessa
