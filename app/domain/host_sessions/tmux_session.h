#pragma once

#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/host_sessions/tmux_agent_binding.h"

namespace vessa {

// One tmux session on a host. Records built from a probe carry the name as
// id, the epoch as times and no windows.
struct TmuxSession {
  std::string id;  // "$3", as tmux prints #{session_id}
  std::string name;
  Instant created = Instant::fromSecondsSinceEpoch(0);
  bool attached = false;
  long long windows = 0;
  Instant activity = Instant::fromSecondsSinceEpoch(0);
  // What runs in the active pane; none when tmux printed nothing.
  std::optional<std::string> paneCommand;
  // None when the session carries no @vessa_agent.
  std::optional<TmuxAgentBinding> binding;

  bool operator==(const TmuxSession&) const = default;
};

// One pane as the listing gives it for attributing sessions to projects.
struct TmuxPane {
  std::string sessionId;
  // The active pane of its session's active window.
  bool active = false;
  std::string path;

  bool operator==(const TmuxPane&) const = default;
};

// Whether the tmux session of an agent session runs, as the detail view
// shows it.
enum class TmuxPresence { live, dead, unknown };

}  // namespace vessa
