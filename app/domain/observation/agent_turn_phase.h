#pragma once

// Whether an agent's turn runs or has ended, read from the spinner, summary
// and composer lines of its captured pane.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {

enum class AgentTurnPhase { idle, working };

struct AgentTurnState {
  // Claude Code summary line: the text after "done".
  std::optional<std::string> doneText;
  // Whole seconds the turn has run (working) or ran (idle).
  std::optional<ChatDuration> elapsed;
  AgentTurnPhase phase = AgentTurnPhase::idle;
  AgentKind agent = AgentKind::claude;
  // The spinner's verb, "Waiting for background agents" or "Working".
  std::optional<std::string> activity;

  bool operator==(const AgentTurnState&) const = default;
};

std::optional<AgentTurnState> parseAgentTurnPhase(std::string_view paneText);

// "1m 12s · 3k tokens" gives 72 s; nothing unless the part before the first
// dot or bullet is made only of hour, minute and second tokens.
std::optional<ChatDuration> parseTurnDuration(std::string_view text);

}  // namespace vessa
