#pragma once

#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_config.h"

namespace vessa {

struct AttributedSessions {
  ProjectConfig project;
  std::vector<TmuxSession> sessions;  // in listing order

  bool operator==(const AttributedSessions&) const = default;
};

// Gives each session to the project whose path is, or contains, the current
// path of the session's active pane (the longest such path; of equal ones
// the first listed), else to unsortedProject(). One entry per project that
// received sessions, in the order of `projects` (equal records sharing one),
// Unsorted last.
std::vector<AttributedSessions> attributeSessions(const std::vector<TmuxPane>& panes,
                                                  const std::vector<ProjectConfig>& projects,
                                                  const std::vector<TmuxSession>& sessions);

}  // namespace vessa
