#pragma once

// The agent starts that must find their new session on the host after
// starting the agent. `container`, the entry and the catalogue must outlive
// each start.

#include <string>

#include "core/task.h"
#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;
struct NewSessionDefaults;
struct ProjectEntry;

Task<void> startNewCodexSession(ProviderContainer& container, const ProjectEntry& entry,
                                const NewSessionDefaults& defaults, std::string prompt,
                                const AppLocalizations& texts, std::string launchId, bool deepseek = false);

Task<void> startNewPiSession(ProviderContainer& container, const ProjectEntry& entry,
                             const NewSessionDefaults& defaults, PiFlavor flavor, std::string prompt,
                             const AppLocalizations& texts, std::string launchId, std::string sessionId);

}  // namespace vessa
