#pragma once

// The application's half of the duplex submit exchange: what to answer to
// each frame, which frames may follow which, and what the last pane means.
// Every frame that breaks the exchange is a FormatError.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/chat/chat_models.h"
#include "domain/host_sessions/duplex_submit.h"

namespace vessa {

// ABORT when a dialog is in the way or the composer holds exactly one of
// `typedBefore` (pasting would submit both as one prompt), SKIP when it
// already holds exactly `text`, else PASTE.
DuplexPreDecision duplexPreDecision(std::string_view pane, std::string_view text,
                                    const std::vector<std::string>& typedBefore = {});
// RETRY when no dialog shows and the composer still holds the needle.
DuplexCheckpointDecision duplexCheckpointDecision(std::string_view pane, std::string_view needle);

void checkDuplexPre(const DuplexFrame& frame);
void checkDuplexCheckpoint(const DuplexFrame& frame, bool expectedPasted, int checkpointsSeen);
void checkDuplexFinal(const DuplexFrame& frame, bool expectedPasted, bool retried);

// The pane after Enter. None when a dialog shows and hides the composer:
// the agent may have taken the prompt and asked a question, or the Enter
// went to a dialog that came first; only the transcript can tell.
std::optional<AgentInjectOutcome> judgeSubmittedPane(std::string_view pane, AgentKind agent, std::string_view needle,
                                                     const InjectDelivered& ensured, const std::string& tmuxName);

}  // namespace vessa
