#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/host_tmux_sessions.h"
#include "domain/host_sessions/tmux_session.h"

namespace vessa {

class AppDatabase;

// The tmux sessions last found on each host, so the session lists show them
// while the host is away. Every operation waits for readiness.
class HostTmuxSessionQueries {
 public:
  // Brings the host's rows in line with one discovery: only rows that differ
  // are written, sessions no longer listed are deleted. A name missing from
  // `projectPaths` belongs to no project. True when any row changed.
  Task<bool> replaceHostTmuxSessions(std::string hostId, std::map<std::string, std::string> projectPaths,
                                     std::vector<TmuxSession> sessions);
  // For a host found without tmux.
  Task<void> clearHostTmuxSessions(std::string hostId);
  // Most recent activity first, then by name. With `allProjects` every
  // session of the host, else those of `projectPath`, else those of no
  // project (null or empty path).
  Stream<std::vector<HostTmuxSessionRow>> watchHostTmuxSessions(std::string hostId, bool allProjects = false,
                                                                std::optional<std::string> projectPath = std::nullopt);

 private:
  friend class AppDatabase;  // the only class that derives from this
  HostTmuxSessionQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
