#pragma once

// The well-known places where the agent CLIs keep skills, MCP servers,
// plugins and memory, and what a scan of them found. The value names are
// sent to host scripts as they stand.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

enum class AgentExtensionKind { skill, mcp, plugin, memory };
enum class AgentExtensionFormat {
  skillDirectory,
  entryDirectory,
  claudeJsonMcp,
  jsonMcpServers,
  tomlMcpServers,
  tomlPlugins,
  yamlMcpServers,
  claudePluginsJson,
  piPackagesJson,
  instructionFile,
  noteDirectory,
};
enum class AgentExtensionScope { user, project, builtin };
enum class AgentExtensionRoot { unix, windows };
enum class AgentHarness { claude, codex, grok, antigravity, gemini, pi, omp };

std::string_view enumName(AgentExtensionKind kind);
std::string_view enumName(AgentExtensionFormat format);
// The formats a python3 reader parses on the host.
bool isParsedFormat(AgentExtensionFormat format);

struct AgentExtensionSource {
  AgentExtensionKind kind;
  AgentExtensionFormat format;
  // The project selecting a Claude file's entries, or a note folder's name.
  std::optional<std::string> qualifier;
  // "~/..." below the host's home, "%WIN%/..." below the Windows home, or
  // an absolute project path.
  std::string path;
  std::vector<AgentHarness> harnesses;
  AgentExtensionScope scope = AgentExtensionScope::user;
  AgentExtensionRoot root = AgentExtensionRoot::unix;
  bool operator==(const AgentExtensionSource&) const = default;
};

struct AgentExtensionItem {
  AgentExtensionKind kind;
  std::string name;
  std::string path;
  std::vector<AgentHarness> harnesses;
  AgentExtensionScope scope = AgentExtensionScope::user;
  AgentExtensionRoot root = AgentExtensionRoot::unix;
  std::optional<std::string> detail;
  std::optional<std::string> project;
  bool operator==(const AgentExtensionItem&) const = default;
  // Items key the detail family; the harnesses count by their number only.
  std::size_t hash() const;
};

struct AgentExtensionInventory {
  std::vector<AgentExtensionItem> items;
  // False when the scan was cut off or a file could not be read.
  bool complete = false;
  std::vector<AgentExtensionItem> ofKind(AgentExtensionKind kind) const;
  bool operator==(const AgentExtensionInventory&) const = default;
};

// Home places, then the project's when there is one, then the home places
// of a Windows home seen from WSL.
std::vector<AgentExtensionSource> agentExtensionSources(std::string_view projectPath = {});

// The brand labels of the agents that read an item, in harness order.
std::vector<std::string> agentBrandsFor(const std::vector<AgentHarness>& harnesses);

}  // namespace vessa
