#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/session_list/session_actions_model.h"
#include "state/starred_sessions/starred_sessions.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;

// The view a session's actions run in: it shows the sheet, the rename
// dialog and the hide explanation, and says whether it is still there.
class SessionActionsHost : public OverlayContext {
 public:
  virtual const AppLocalizations& texts() const = 0;
  // The choice's value, none when the sheet was dismissed.
  virtual Task<std::optional<std::string>> chooseSessionAction(std::string title, std::string description,
                                                               std::vector<SessionActionEntry> entries) = 0;
  // Completes when the dialog closed; `save` is what its Save runs.
  virtual Task<void> showRenameDialog(std::string initialName, std::function<Task<void>(std::string)> save) = 0;
};

// The session a sheet is about.
struct SessionActionsTarget {
  std::string hostId;
  // The tmux session that serves it: a plain tmux session, or the one an
  // agent session runs in.
  std::optional<TmuxSession> tmuxSession;
  std::string title;
  SessionRoleKey roleKey;
  std::optional<AgentSessionRef> agentSession;
};

// The role key of an agent session of a project, or of a plain tmux session.
SessionRoleKey agentSessionRoleKey(const std::string& hostId, const std::string& projectId,
                                   const std::string& projectPath, const AgentSessionRef& session,
                                   const std::string& title);
SessionRoleKey tmuxSessionRoleKey(const std::string& hostId, const std::string& projectId,
                                  const std::string& projectPath, const std::string& sessionName);

// Reads the marks, offers the entries and carries out the choice. Role,
// done and end-session choices are carried out even when the view went
// meanwhile; rename and hide only while it is there. Failures of the writes
// and of the host are logged, never shown.
Task<void> runSessionActions(std::shared_ptr<SessionActionsHost> host, ProviderContainer& container,
                             SessionActionsTarget target);

// Hides (after the one-time explanation, with an Undo bar) or unhides.
Task<void> toggleSessionHidden(std::shared_ptr<SessionActionsHost> host, ProviderContainer& container,
                               bool hiddenNow, SessionRoleKey key);

}  // namespace vessa
