#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "domain/agent_control/delivery_check.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

class SshHandle;

// After a DeliveryInterrupted error: whether the prompt reached the agent,
// from its pane (still in the composer: not delivered) and the tail of its
// transcript (a user turn with the text since `startedAt`: delivered).
// Unknown when the host cannot tell, so a caller never types it twice.
// `mayHaveSubmitted`: Enter may have been pressed, so an empty composer
// proves nothing. `submitScript`: the pid buffer of a duplex submit script
// the caller lost; it is ended first, and while it cannot be the verdict is
// unknown, since its Enter could still submit the prompt.
Task<DeliveryVerdict> checkDelivery(std::shared_ptr<SshHandle> handle, std::string tmuxName, AgentSessionRef session,
                                    std::string text, Instant startedAt, bool mayHaveSubmitted,
                                    std::optional<std::string> submitScript);

}  // namespace vessa
