#pragma once

// What the session actions sheet offers for one session, and what each role
// choice leaves: pure values the sheet's view only draws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/session_list_role.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/overlay_context.h"

namespace vessa {

class AppLocalizations;

// The values the sheet closes with.
namespace session_action {
inline constexpr std::string_view rename = "rename";
inline constexpr std::string_view star = "star";
inline constexpr std::string_view followUp = "followup";
inline constexpr std::string_view pin = "pin";
inline constexpr std::string_view done = "done";
inline constexpr std::string_view hidden = "hidden";
inline constexpr std::string_view kill = "kill";
}  // namespace session_action

// The session's marks as the sheet opens.
struct SessionMarkState {
  SessionListRole role = SessionListRole::none;
  bool done = false;
  bool hidden = false;

  bool operator==(const SessionMarkState&) const = default;
};

struct SessionActionEntry {
  std::string choice;
  std::string label;
  KitIcon icon = KitIcon::info;
  // The entry's state is on: its icon is drawn filled.
  bool filled = false;
  ActionStyle style = ActionStyle::normal;

  bool operator==(const SessionActionEntry&) const = default;
};

// Only Claude Code and Codex keep a title the host can change.
bool isRenamableAgent(AgentKind agent);

// In the sheet's order: rename (for a renamable agent session), star, follow
// up, pin, done, hide, and end session when a tmux session serves it.
std::vector<SessionActionEntry> sessionActionEntries(const AppLocalizations& texts, const SessionMarkState& marks,
                                                     const std::optional<AgentSessionRef>& agentSession,
                                                     bool hasTmuxSession);

// The one list role a role choice leaves: choosing the role the session has
// takes it away, any other replaces it. None for a choice that is no role.
std::optional<SessionListRole> roleAfterChoice(std::string_view choice, SessionListRole current);

}  // namespace vessa
