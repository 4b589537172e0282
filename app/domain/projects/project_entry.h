#pragma once

#include <optional>
#include <vector>

#include "core/base/instant.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_config.h"

namespace vessa {

// A project with its tmux sessions, as the frame and the tmux listing show it.
struct ProjectEntry {
  ProjectConfig project;
  std::vector<TmuxSession> sessions;
  // The latest activity among the sessions; none without sessions.
  std::optional<Instant> lastActivity;

  bool operator==(const ProjectEntry&) const = default;
};

}  // namespace vessa
