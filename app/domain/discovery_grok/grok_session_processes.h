#pragma once

// Host facts about one Grok session that its listing does not give: the
// Grok processes running it now, confirmed against the process table, and
// the tmux session such a process runs in, taken over under the name the
// application uses for the session (tmux adoption).

#include <optional>
#include <string>
#include <string_view>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

inline constexpr std::string_view kGrokTmuxAdoptOkMarker = "###VC_GROK_TMUX_ADOPT_OK";

// Prints the session's live Grok process ids, one per line; nothing on a
// host without python3.
std::string grokActivePidsCommand(const AgentSessionRef& session);
// Renames the one tmux session hosting the session's Grok processes to
// `targetName`, replacing an idle unattached shell session of that name.
std::string grokTmuxAdoptionCommand(const AgentSessionRef& session, std::string_view targetName);

enum class GrokTmuxAdoptionOutcome { adopted, already, none, ambiguous, invalid };
struct GrokTmuxAdoption {
  GrokTmuxAdoptionOutcome outcome = GrokTmuxAdoptionOutcome::invalid;
  // The hosting session's name before it was renamed.
  std::optional<std::string> previousName;

  bool operator==(const GrokTmuxAdoption&) const = default;
};
// Output without the final marker is invalid.
GrokTmuxAdoption parseGrokTmuxAdoption(std::string_view output);

}  // namespace vessa
