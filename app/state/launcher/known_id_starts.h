#pragma once

// The agent starts that choose the new session's id themselves. Claude Code
// and Grok CLI take it on their command lines and open the session's tab at
// once, whether or not the host could be reached; the Antigravity CLI runs
// in a tmux session named after it until its hook reports the real id.
// `container` and the entry must outlive each start.

#include <string>

#include "core/async/task.h"

namespace vessa {

class ProviderContainer;
struct NewSessionDefaults;
struct ProjectEntry;

// Fails only on what lies outside creating the tmux session (an id that is
// not a UUID, no connection to be had); host trouble leaves the tab to start
// the agent when it attaches.
Task<void> startNewClaudeSession(ProviderContainer& container, const ProjectEntry& entry,
                                 const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                                 std::string sessionId, bool zai = false);
Task<void> startNewGrokSession(ProviderContainer& container, const ProjectEntry& entry,
                               const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                               std::string sessionId);
// StateError "Host not connected" without a link after 15 s, "Agent session
// binding was not created" when the hook did not report in time.
Task<void> startNewAntigravitySession(ProviderContainer& container, const ProjectEntry& entry,
                                      const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                                      std::string sessionId);

}  // namespace vessa
