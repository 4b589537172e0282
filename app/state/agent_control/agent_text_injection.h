#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_ref.h"
#include "services/agent_control/agent_text_injection.h"
#include "services/agent_control/delivery_check.h"

namespace vessa {

class ProviderContainer;

struct InjectTextArgs {
  // The user agreed that a process holding the session outside managed
  // tmux may be closed.
  bool bridgeConfirmed = false;
  std::string hostId;
  std::optional<std::string> projectPath;
  std::optional<std::vector<AgentSessionRef>> projectSessions;
  AgentSessionRef session;
  bool sessionInTmux = false;
  std::string text;
  bool submit = true;
  // See InjectTextRequest::typedBefore.
  std::vector<std::string> typedBefore;
};

// Types `args.text` into the session's agent over the host's current link,
// resuming the agent first when needed, one input at a time per session.
// Expected conditions are outcomes; a DeliveryInterrupted error means the
// prompt may be in the pane already. `container` must outlive the call.
Task<AgentInjectOutcome> injectAgentText(ProviderContainer& container, InjectTextArgs args);

// Whether an interrupted delivery reached the agent, once the host's link is
// ready again (unknown when it is not within the connection's wait).
Task<DeliveryVerdict> checkInterruptedDelivery(ProviderContainer& container, std::string hostId,
                                               const DeliveryInterrupted& interruption, AgentSessionRef session,
                                               std::string text, Instant startedAt);

// Sends tmux key names to the session's agent, one input at a time per
// session like a prompt; false when the host has no link. An Enter while the
// agent shows a question menu is logged as an approval. Host errors reach
// the caller.
Task<bool> injectAgentKeys(ProviderContainer& container, std::string hostId, std::vector<std::string> keys,
                           AgentSessionRef session);

// What typing into an agent looks like to its callers, so tests can put
// their own in its place.
struct AgentInjector {
  Ref ref;

  Task<AgentInjectOutcome> inject(std::string hostId, std::optional<std::string> projectPath, AgentSessionRef session,
                                  std::string text,
                                  std::optional<std::vector<AgentSessionRef>> projectSessions = std::nullopt,
                                  bool submit = true) const;
};

extern const Provider<AgentInjector> agentInjectorProvider;

}  // namespace vessa
