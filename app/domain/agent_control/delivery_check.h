#pragma once

#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

enum class DeliveryVerdict { delivered, notDelivered, unknown };

// Prints the last lines of the session's transcript; empty output when it
// has none on the host.
std::string transcriptTailCommand(const AgentSessionRef& session);

// A user turn in `tail` (the transcript's last lines) at or after `since`
// that echoes `text`.
bool promptInTranscriptTail(AgentKind agent, std::string_view tail, std::string_view text, Instant since);

}  // namespace vessa
