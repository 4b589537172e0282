#pragma once

// The session list of one project as every view sees it, and the pure steps
// that build it from a session index and what a runtime probe saw.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_index.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_status_line.h"
#include "domain/session_list/session_list_order.h"
#include "domain/session_list/session_runtime_probe.h"

namespace vessa {

// Keyed by session id or runtime id.
using SessionIdSet = std::set<std::string>;
using AgentPromptMap = std::map<std::string, std::optional<AgentPromptMenu>>;
using SpawnByAgentId = std::map<std::string, std::vector<std::string>>;
using SpawnByTaskId = std::map<std::string, std::string>;

namespace detail {
template <class T>
std::shared_ptr<const T> sharedEmpty() {
  static const auto empty = std::make_shared<const T>();
  return empty;
}
}  // namespace detail

// Immutable. The sets, maps and lists are shared, never null, so a stale copy
// keeps the lists of the result it copies. Equality is
// `sameAgentSessionsResult`: a provider handed an equal result keeps the one
// it holds, and its watchers are not woken.
struct AgentSessionsResult {
  std::shared_ptr<const SessionIdSet> activeAgentTerminalSessionIds = detail::sharedEmpty<SessionIdSet>();
  // From cache while the project's first round in this process has not ended.
  bool checking = false;
  // The round's runtime probe succeeded: the id sets and `prompts` mean something.
  bool presenceKnown = false;
  // None for a session the probe saw without a question.
  std::shared_ptr<const AgentPromptMap> prompts = detail::sharedEmpty<AgentPromptMap>();
  // Not spawned by another agent; those waiting for an answer first.
  AgentSessionRefList sessions = detail::sharedEmpty<std::vector<AgentSessionRef>>();
  std::shared_ptr<const SpawnByAgentId> spawnByAgentId = detail::sharedEmpty<SpawnByAgentId>();
  std::shared_ptr<const SpawnByTaskId> spawnByTaskId = detail::sharedEmpty<SpawnByTaskId>();
  AgentSessionRefList spawned = detail::sharedEmpty<std::vector<AgentSessionRef>>();
  // The last round failed: the last good list, without runtime data.
  bool stale = false;
  std::shared_ptr<const SessionIdSet> tmuxTerminalSessionIds = detail::sharedEmpty<SessionIdSet>();

  bool operator==(const AgentSessionsResult& other) const;
};

using AgentSessionsResultPtr = std::shared_ptr<const AgentSessionsResult>;

// What one runtime probe saw. Empty: no runtime data.
struct RuntimeSignals {
  SessionIdSet activeAgentTerminalSessionIds;
  SessionIdSet backgroundLiveSessionIds;
  SessionIdSet tmuxTerminalSessionIds;
  bool presenceKnown = false;
  AgentPromptMap prompts;
  // When each question menu was first seen; orders the sessions that ask.
  std::map<std::string, Instant> promptMenuFirstSeen;
};

// A probe's findings under the names the assembly reads them by.
RuntimeSignals runtimeSignalsFrom(const SessionRuntimeProbe& probe,
                                  std::map<std::string, Instant> promptMenuFirstSeen);

// Newest activity first (activity time, else update time); sessions with
// neither come last.
std::vector<AgentSessionRef> refsFromIndex(const SessionIndex& index);

// Reconciles each ref with the runtime, drops empty shell sessions quiet
// for more than 15 minutes at `now`, moves spawned sessions aside and pins
// the sessions that ask first.
AgentSessionsResult resultFromRefs(const std::vector<AgentSessionRef>& refs, bool checking,
                                   const CodexSpawnIndex& spawnIndex, bool stale, Instant now,
                                   const RuntimeSignals& runtime = {});

// `agentActive`: none when the probe did not report on the session. A
// working session whose agent is reported gone becomes completed ("Stopped").
AgentSessionRef reconcileAgentRuntimeActivity(const AgentSessionRef& ref, std::optional<bool> agentActive,
                                              bool backgroundLive);

struct SpawnSplit {
  std::vector<AgentSessionRef> primary;
  std::vector<AgentSessionRef> spawned;
};

// Both keep the input order.
SpawnSplit splitSpawned(const std::vector<AgentSessionRef>& refs, const std::set<std::string>& spawnedIds);

std::vector<AgentSessionRef> stampSpawnedByAgent(std::vector<AgentSessionRef> refs,
                                                 const std::set<std::string>& spawnedIds);

// The list neighbours of each selected id that are not selected themselves,
// in the order found.
std::vector<std::string> adjacentSessionIds(const std::vector<std::string>& orderedIds,
                                            const std::vector<std::string>& selectedIds);

// Session id to the model picked at launch; a ref with a model keeps it.
std::vector<AgentSessionRef> applyLaunchModelHints(std::vector<AgentSessionRef> refs,
                                                   const std::map<std::string, std::string>& hints);

// False for no left; the Pi configuration root and a menu's provenance do
// not count.
bool sameAgentSessionsResult(const AgentSessionsResult* left, const AgentSessionsResult& right);

// The lists of `result` shown again after a failed round, without runtime data.
AgentSessionsResult staleAgentSessionsResult(const AgentSessionsResult& result);

// Checking while there is no fresh list; running when the agent's interface
// was seen; stopped when the probe reported on the session without it.
AgentRuntimeStatus agentRuntimeStatus(const AgentSessionsResult* result, const AgentSessionRef& ref);

}  // namespace vessa
