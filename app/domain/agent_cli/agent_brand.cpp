/*
 * Maps brands to their stable names and labels, and derives a brand from the agent kind, model
 * name and flavor. The lookups index arrays by the enum's numeric value, so the arrays and the
 * enum must keep the same order.
 */
#include "domain/agent_cli/agent_brand.h"

#include <array>
#include <cctype>

namespace vessa {

namespace {

constexpr std::array<std::string_view, 8> names{"claude", "codex", "grok", "zai", "deepseek", "pi", "omp", "antigravity"};
// One entry shorter than names: antigravity has no label here and has to stay the last enumerator,
// or the labels after it would shift.
constexpr std::array<std::string_view, 7> labels{"Claude", "Codex", "Grok", "Z.ai", "DeepSeek", "Pi", "OMP"};

// Only the text is folded, so the prefix must be lower case: "GLM-4" matches "glm".
bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view enumName(AgentBrand brand) { return names[static_cast<std::size_t>(brand)]; }

std::optional<AgentBrand> agentBrandByName(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<AgentBrand>(i);
  }
  return std::nullopt;
}

AgentBrand agentBrandOf(AgentKind agent, std::optional<std::string_view> model, std::optional<PiFlavor> piFlavor) {
  // A missing model becomes an empty name, which matches no prefix and leaves the agent's own
  // brand.
  std::string_view name = model.value_or("");
  switch (agent) {
    case AgentKind::claude: return startsWithIgnoringCase(name, "glm") ? AgentBrand::zai : AgentBrand::claude;
    case AgentKind::codex: return startsWithIgnoringCase(name, "deepseek") ? AgentBrand::deepseek : AgentBrand::codex;
    case AgentKind::grok: return AgentBrand::grok;
    case AgentKind::pi: return piFlavor == PiFlavor::omp ? AgentBrand::omp : AgentBrand::pi;
    case AgentKind::antigravity: return AgentBrand::antigravity;
  }
  return AgentBrand::claude;
}

std::optional<std::string_view> fixedBrandLabel(AgentBrand brand) {
  auto index = static_cast<std::size_t>(brand);
  if (index < labels.size()) return labels[index];
  return std::nullopt;
}

}  // namespace vessa
