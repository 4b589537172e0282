/*
 * Answers questions about a launch from the navigation context and the grace state alone, without
 * changing either. Missing navigation or another project gives a negative answer in both checks
 * for a failed launch.
 */
#include "state/launcher/new_session_return_grace.h"

#include "state/navigation/nav_context.h"

namespace vessa {

std::optional<std::string> realSessionIdOf(const NavContext& context) {
  const auto& kind = context.selectedSessionKind;
  const auto& id = context.selectedSessionId;
  // A kind without an id, or with an empty one, counts as no session, so callers never get an
  // empty id.
  if (!kind || (*kind != "agent" && *kind != "tmux") || !id || id->empty()) return std::nullopt;
  return id;
}

std::optional<LastRealSession> newSessionReturnTarget(const NewSessionReturnState& state,
                                                      const std::optional<std::string>& projectId, Instant now) {
  const auto& grace = state.grace;
  // The end is exclusive: at exactly expiresAt the target is already gone, even if the grace is
  // still in the state.
  if (!grace || !projectId || grace->projectId != *projectId || now >= grace->expiresAt) return std::nullopt;
  return grace->target;
}

bool shouldRestoreNewSessionPrompt(const std::optional<std::string>& launchId, const NavContext* navigation,
                                   const std::string& projectId) {
  if (navigation == nullptr || navigation->activeProjectId != projectId) return false;
  if (navigation->selectedSessionKind != "new") return false;
  // Without a launch id, any draft selected in this project will do.
  return !launchId || navigation->selectedSessionId == launchId;
}

bool keepsLauncherAfterFailedLaunch(const std::optional<std::string>& launchId, const NavContext* navigation,
                                    const std::string& projectId) {
  if (navigation == nullptr || navigation->activeProjectId != projectId) return false;
  return !navigation->selectedSessionKind || shouldRestoreNewSessionPrompt(launchId, navigation, projectId);
}

}  // namespace vessa
