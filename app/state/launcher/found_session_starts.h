#pragma once

// The agent starts that must find their new session on the host after
// starting the agent. `container`, the entry and the catalogue must outlive
// each start.

#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;
struct NewSessionDefaults;
struct ProjectEntry;

// How long the starts look for the new session.
struct FoundSessionSearch {
  Duration codexBound = seconds(20);
  Duration codexRoundGap = milliseconds(250);
  int piRounds = 20;
  Duration piRoundGap = milliseconds(500);
  Duration codexHookLimit = seconds(5);
};

Task<void> startNewCodexSession(ProviderContainer& container, const ProjectEntry& entry,
                                const NewSessionDefaults& defaults, std::string prompt,
                                const AppLocalizations& texts, std::string launchId, bool deepseek = false,
                                FoundSessionSearch search = {});

Task<void> startNewPiSession(ProviderContainer& container, const ProjectEntry& entry,
                             const NewSessionDefaults& defaults, PiFlavor flavor, std::string prompt,
                             const AppLocalizations& texts, std::string launchId, std::string sessionId,
                             FoundSessionSearch search = {});

}  // namespace vessa
