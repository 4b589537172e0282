#pragma once

#include <optional>
#include <string>

namespace vessa {

struct NavContext;

// The session the detail pane waits for: the selection names one, no tab
// shows it yet, and it is not a launcher draft.
std::optional<std::string> restoringSessionId(bool hasOpenTab, const NavContext& navigation);

// The id as the restoring title shows it: its first 8 characters.
std::string restoringSessionShortId(const std::string& sessionId);

}  // namespace vessa
