#pragma once

// The host script that reads an agent's session metadata beside its
// transcript, and what the chat stream takes from its output before merging
// it into the chat.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// None when the metadata cannot be asked for safely: a Claude session id
// taken from the file name is only ever put in a command when it is made of
// letters, digits, "_" and "-".
std::optional<std::string> chatSessionMetaCommand(AgentKind agent, std::string_view transcriptPath);

// The agent process named after "===PROC===" in Claude metadata, if any.
std::optional<std::int64_t> claudeMetaProcessId(std::string_view text);
// When the session was first prompted, from "===START===".
std::optional<Instant> claudeMetaSessionStart(std::string_view text);

// Grok metadata: summary.json is what comes before "###GROK_TURN" (all of it
// without the marker).
std::string grokMetaSummary(std::string_view text);

}  // namespace vessa
