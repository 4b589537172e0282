#pragma once

#include <memory>
#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_config.h"

namespace vessa {

using ProjectInstance = std::shared_ptr<const ProjectConfig>;

// One project instance and the tmux sessions it received, in listing order.
struct AttributedSessions {
  ProjectInstance project;
  std::vector<TmuxSession> sessions;
};

// Gives each session to the project whose path is, or contains, the
// directory of the session's active pane (the longest such path; of equal
// ones the first listed), else to unsortedProjectInstance(). Projects are
// told apart by instance, not by value: two equal records stay two entries.
// One entry per project that received sessions, in the order its first
// session came.
std::vector<AttributedSessions> attributeSessions(const std::vector<TmuxPane>& panes,
                                                  const std::vector<ProjectInstance>& projects,
                                                  const std::vector<TmuxSession>& sessions);

}  // namespace vessa
