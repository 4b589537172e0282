#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/agent_cli/agent_brand.h"

namespace vessa {

class AppLocalizations;

// Without a catalogue, antigravity is labelled by its value name.
std::string brandLabel(AgentBrand brand, const AppLocalizations* l10n);

// How a session is named in words: the label of the brand its agent, model
// and Pi flavour make.
std::string agentBrandLabel(AgentKind agent, std::optional<std::string_view> model,
                            std::optional<PiFlavor> piFlavor = std::nullopt, const AppLocalizations* l10n = nullptr);

}  // namespace vessa
