#pragma once

// The one line above a chat's composer that says whether its agent works,
// waits for the user, rests, stopped or cannot be reached.

#include <chrono>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/discovery/session_activity.h"
#include "domain/observation/agent_status_line.h"
#include "domain/observation/agent_turn_phase.h"

namespace vessa {

enum class AgentPresenceKind { disconnected, needsInput, working, idle, stopped };

struct AgentPresence {
  AgentPresenceKind presenceKind = AgentPresenceKind::idle;
  // The live turn's activity as shown, the catalog's reason (translated when
  // drawn), or "Queuing".
  std::optional<std::string> activityLabel;
  // Start of the shown working state; for idle, the last activity.
  std::optional<Instant> activeSince;
  std::optional<std::string> doneText;
  // For disconnected: when the pane was last read.
  std::optional<Instant> paneObservedAt;
  bool fromLiveTurn = false;

  bool operator==(const AgentPresence&) const = default;
};

// A pane unread for longer than this counts as out of reach; longer than the
// live turn's own freshness, so the turn goes first and the catalog speaks.
inline constexpr auto kPresencePaneStaleAfter = std::chrono::seconds(45);
// How long a prompt the catalog saw queued keeps an idle pane "working".
inline constexpr auto kPresenceQueuingWindow = std::chrono::seconds(10);

AgentPresence resolveAgentPresence(const SessionActivity& activity, bool connected, bool hasPromptMenu,
                                   std::optional<Instant> lastObservedAt, Instant now,
                                   AgentRuntimeStatus runtimeStatus, const std::optional<AgentTurnState>& liveTurn);

}  // namespace vessa
