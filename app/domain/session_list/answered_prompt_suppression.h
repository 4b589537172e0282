#pragma once

// A question menu the user has answered stays hidden until the host shows
// the session without it, so the same question is not offered twice while
// the agent takes in the answer.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/session_list/session_runtime_probe.h"

namespace vessa {

// JSON text [hookRequestId or null, question or null, [label, description
// or null]...]: a menu whose cursor moves keeps it.
std::string agentPromptFingerprint(const AgentPromptMenu& menu);

struct AnsweredPromptSuppression {
  // UTC.
  Instant answeredAt;
  std::string fingerprint;

  bool operator==(const AnsweredPromptSuppression&) const = default;
};

using AnsweredPromptSuppressions = std::map<AgentSessionKey, AnsweredPromptSuppression>;

bool answeredPromptSuppressionMatches(const std::optional<AnsweredPromptSuppression>& entry,
                                      const std::optional<AgentPromptMenu>& menu);

// The entries of these sessions that a complete probe shows answered: the
// session asks nothing now, or asks something else.
std::vector<AgentSessionKey> answeredSuppressionsToClear(const AnsweredPromptSuppressions& entries,
                                                         const std::vector<AgentSessionRef>& refs,
                                                         const SessionRuntimeProbe& probe,
                                                         std::string_view hostId);

}  // namespace vessa
