#pragma once

// The one call the launcher pane makes per launch: shows the launch as in
// progress, remembers its choices and runs the start of its kind.

#include <string>

#include "core/async/task.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;
struct NewSessionDefaults;
struct ProjectEntry;

// A start that fails leaves no in-progress entry and no navigation draft of
// the launch selected, then its error reaches the caller. `sessionId` is
// the id the pane chose (version 7 for Pi). `container`, the entry and the
// catalogue must outlive the launch.
Task<void> launchNewSession(ProviderContainer& container, const ProjectEntry& entry,
                            const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                            const AppLocalizations& texts, std::string sessionId);

}  // namespace vessa
