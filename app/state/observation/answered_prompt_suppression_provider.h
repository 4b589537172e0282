#pragma once

// The menus the user has answered, per session, until the host shows them
// gone; in memory only.

#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/session_list/answered_prompt_suppression.h"
#include "domain/session_list/session_runtime_probe.h"

namespace vessa {

class AnsweredPromptSuppressionNotifier : public Notifier<AnsweredPromptSuppressions> {
 public:
  AnsweredPromptSuppressions build() override { return {}; }
  // Replaces the session's entry.
  void publish(const AgentSessionKey& key, const AgentPromptMenu& menu, Instant answeredAt);
  // No change, and no notification, for keys without an entry.
  void clear(const AgentSessionKey& key);
  void clear(const std::vector<AgentSessionKey>& keys);
};

extern const NotifierProvider<AnsweredPromptSuppressionNotifier> answeredPromptSuppressionProvider;

// Clears the entries of these sessions of the host that a complete probe
// shows answered; an incomplete probe clears nothing.
void reconcileAnsweredSuppressions(AnsweredPromptSuppressionNotifier& notifier,
                                   const std::vector<AgentSessionRef>& refs, const SessionRuntimeProbe& probe,
                                   std::string_view hostId);

}  // namespace vessa
