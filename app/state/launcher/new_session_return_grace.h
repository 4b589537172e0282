#pragma once

// The rules around a launch that read navigation: the way back to the
// session the user left for a new one, and whether a failed launch puts its
// prompt back.

#include <optional>
#include <string>

#include "core/base/instant.h"
#include "state/navigation/last_real_session.h"

namespace vessa {

struct NavContext;

struct NewSessionReturnGrace {
  // The agent or tmux session navigation selected first after arming.
  std::optional<std::string> realSessionId;
  std::string projectId;
  LastRealSession target;
  Instant expiresAt;

  bool operator==(const NewSessionReturnGrace&) const = default;
};

struct NewSessionReturnState {
  bool composerHasInput = false;
  std::optional<NewSessionReturnGrace> grace;

  bool operator==(const NewSessionReturnState&) const = default;
};

// The selected session's id when it is a real (agent or tmux) session.
std::optional<std::string> realSessionIdOf(const NavContext& context);

// The grace's target while it belongs to `projectId` and has not expired.
std::optional<LastRealSession> newSessionReturnTarget(const NewSessionReturnState& state,
                                                      const std::optional<std::string>& projectId, Instant now);

// Only while navigation still shows this project's launcher draft (the
// failed launch's own, when its id is known).
bool shouldRestoreNewSessionPrompt(const std::optional<std::string>& launchId, const NavContext* navigation,
                                   const std::string& projectId);

// A failed launch takes its own draft away, which would leave the project
// with nothing selected and the prompt gone: while navigation shows that
// draft, or nothing in this project, the launcher comes back with a new one.
bool keepsLauncherAfterFailedLaunch(const std::optional<std::string>& launchId, const NavContext* navigation,
                                    const std::string& projectId);

}  // namespace vessa
