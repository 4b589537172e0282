#pragma once

// Opens, without selecting it, the tmux session of a host's Unsorted list
// that the navigation names as selected: once per project and tmux id, even
// when the attach fails.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "state/session_list/session_list_state.h"

namespace vessa {

struct TmuxSelectionRestoreTarget {
  std::string hostId;
  std::string projectId;
  std::string name;
  std::string tmuxSessionId;
  // None for a project without a path.
  std::optional<std::string> projectPath;
};

class TmuxSelectionRestore {
 public:
  using Attach = std::function<Future<void>(const TmuxSelectionRestoreTarget&)>;

  TmuxSelectionRestore(std::string hostId, std::string projectId, std::string projectPath, Attach attach);

  // Another project entry forgets what was restored for the last one.
  void showProject(std::string projectId, std::string projectPath);
  // Run after any of the three inputs changed; does nothing while a tab is
  // current.
  void reconcile(const ProjectNavSelection& selection, const std::vector<TmuxSession>& unsortedSessions,
                 const std::optional<std::string>& selectedTabId);

 private:
  std::string hostId_;
  std::string projectId_;
  std::string projectPath_;
  Attach attach_;
  std::optional<std::string> inFlight_;
  std::optional<std::string> lastRestored_;
  WeakRefFactory<TmuxSelectionRestore> weak_{this};
};

}  // namespace vessa
