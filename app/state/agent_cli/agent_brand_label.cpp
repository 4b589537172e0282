/*
 * Gives a brand its display name, from the fixed labels first and the catalogue only when there is
 * none.
 */
#include "state/agent_cli/agent_brand_label.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string brandLabel(AgentBrand brand, const AppLocalizations* l10n) {
  if (auto fixed = fixedBrandLabel(brand)) return std::string(*fixed);
  // Reached only by brands without a fixed label; the catalogue text is Antigravity's.
  return std::string(l10n ? l10n->commonAntigravity() : enumName(brand));
}

std::string agentBrandLabel(AgentKind agent, std::optional<std::string_view> model, std::optional<PiFlavor> piFlavor,
                            const AppLocalizations* l10n) {
  return brandLabel(agentBrandOf(agent, model, piFlavor), l10n);
}

}  // namespace vessa
