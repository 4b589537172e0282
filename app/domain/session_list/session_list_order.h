#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

using AgentSessionRefList = std::shared_ptr<const std::vector<AgentSessionRef>>;

// Sessions waiting for the user's answer first, the latest question first;
// the rest keep their order. Maps are keyed by session or runtime id. The
// same list object comes back when no session waits.
AgentSessionRefList pinNeedsInputSessions(const AgentSessionRefList& sessions,
                                          const std::map<std::string, Instant>& promptFirstSeen,
                                          const std::map<std::string, std::optional<AgentPromptMenu>>& prompts);

}  // namespace vessa
