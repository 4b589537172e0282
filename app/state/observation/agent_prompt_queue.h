#pragma once

// The questions and approvals an agent in tmux waits on, read from its pane
// and its hook prompt files every 2 s while a view watches them.

#include <chrono>
#include <optional>
#include <vector>

#include "core/async/async_value.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "domain/observation/agent_live_key.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

inline constexpr auto kAgentLiveStatusPollInterval = std::chrono::seconds(2);
// Cycles between two look-ups of the agent's tmux session by its binding.
inline constexpr int kTmuxNameResolveCycles = 30;

// Oldest first. Emits only a changed list, so never an empty one first; a
// failed read empties a shown list. Each cycle also feeds the live status,
// context pressure and compaction stores, and the answered-prompt
// suppression of the session.
Stream<std::vector<AgentPromptMenu>> buildAgentPromptQueue(Ref ref, const AgentLiveKey& key);
extern const ProviderFamily<StreamProvider<std::vector<AgentPromptMenu>>, AgentLiveKey> agentPromptQueueProvider;

// The queue's first menu; loading until the queue gave a list.
std::shared_ptr<const AsyncValue<std::optional<AgentPromptMenu>>> watchAgentPrompt(Ref ref, const AgentLiveKey& key);
extern const ProviderFamily<Provider<const AsyncValue<std::optional<AgentPromptMenu>>>, AgentLiveKey> agentPromptProvider;

}  // namespace vessa
