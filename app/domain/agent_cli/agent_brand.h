#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text/hashing.h"
#include "domain/agent_cli/agent_kind.h"

namespace vessa {

// The agent as the user names it: the CLI that runs plus the provider its
// model comes from. The order and the value names are stable; other stores
// key by the name.
enum class AgentBrand { claude, codex, grok, zai, deepseek, pi, omp, antigravity };

std::string_view enumName(AgentBrand brand);
std::optional<AgentBrand> agentBrandByName(std::string_view name);

// A Claude session on a GLM model is Z.ai, a Codex one on a DeepSeek model
// is DeepSeek: a case-insensitive prefix of the whole, untrimmed model name.
AgentBrand agentBrandOf(AgentKind agent, std::optional<std::string_view> model,
                        std::optional<PiFlavor> piFlavor = std::nullopt);

// The fixed label; none for antigravity, whose label is a catalogue message.
std::optional<std::string_view> fixedBrandLabel(AgentBrand brand);

struct AgentBrandHostKey {
  AgentBrand brand;
  std::string hostId;
  auto operator<=>(const AgentBrandHostKey&) const = default;
};

struct AgentBrandProfileKey {
  AgentBrand brand;
  std::string hostId;
  std::string profileId;
  auto operator<=>(const AgentBrandProfileKey&) const = default;
  std::size_t hash() const { return hashValues(brand, hostId, profileId); }
};

}  // namespace vessa
