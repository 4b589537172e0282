#pragma once

// Activity reasons are stored in English; these turn them into the
// catalogue's text only when shown.

#include <optional>
#include <string>

#include "domain/agent_cli/agent_brand.h"

namespace vessa {

class AppLocalizations;

// Known reasons through the catalogue; any other text (an error notice's)
// as it stands; none for none.
std::optional<std::string> localizedSessionActivityReason(const AppLocalizations& texts,
                                                          const std::optional<std::string>& reason);
std::string agentThinkingPhrase(const AppLocalizations& texts, AgentBrand brand);

}  // namespace vessa
