#pragma once

// What is inside one extension, read on the host by a python3 reader that
// prints only allow-listed values and redacts everything that may carry a
// credential before it prints, so secrets never leave the host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_extensions/agent_extension_sources.h"

namespace vessa {

struct AgentExtensionFact {
  std::string label;
  std::string value;
  bool operator==(const AgentExtensionFact&) const = default;
};

struct AgentExtensionChild {
  std::string name;
  std::string path;
  // "Directory" or a size.
  std::optional<std::string> detail;
  bool operator==(const AgentExtensionChild&) const = default;
};

struct AgentExtensionDetail {
  std::optional<std::string> body;
  // "markdown", "toml", "json", "yaml" or "text".
  std::string bodyLanguage = "text";
  std::vector<AgentExtensionFact> facts;
  std::vector<AgentExtensionChild> children;
  // The reader shortened the body or the list of children.
  bool truncated = false;
  std::optional<std::string> error;
  bool operator==(const AgentExtensionDetail&) const = default;
};

// The most body text a detail may carry, in UTF-8 bytes.
inline constexpr std::size_t kAgentExtensionBodyCap = 131072;

std::string agentExtensionDetailCommand(const AgentExtensionItem& item);
// Never fails: an answer that cannot be accepted becomes a detail holding
// only the invalid-answer error.
AgentExtensionDetail parseAgentExtensionDetail(std::string_view output);

}  // namespace vessa
