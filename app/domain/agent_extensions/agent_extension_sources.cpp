#include "domain/agent_extensions/agent_extension_sources.h"

#include <array>

#include "core/text/hashing.h"

namespace vessa {
namespace {

using Kind = AgentExtensionKind;
using Format = AgentExtensionFormat;
using H = AgentHarness;

const std::vector<H> kAllHarnesses = {H::claude, H::codex, H::grok, H::antigravity, H::gemini, H::pi, H::omp};

struct Place {
  Kind kind;
  Format format;
  const char* path;
  std::vector<H> harnesses;
  AgentExtensionScope scope = AgentExtensionScope::user;
};

const std::vector<Place>& homePlaces() {
  static const std::vector<Place> places = {
      {Kind::skill, Format::skillDirectory, ".agents/skills", kAllHarnesses},
      {Kind::skill, Format::skillDirectory, ".claude/skills", {H::claude, H::grok, H::omp}},
      {Kind::skill, Format::skillDirectory, ".codex/skills", {H::codex}},
      {Kind::skill, Format::skillDirectory, ".codex/skills/.system", {H::codex}, AgentExtensionScope::builtin},
      {Kind::skill, Format::skillDirectory, ".grok/skills", {H::grok}},
      {Kind::skill, Format::skillDirectory, ".cursor/skills", {H::grok}},
      {Kind::skill, Format::skillDirectory, ".gemini/skills", {H::gemini}},
      {Kind::skill, Format::skillDirectory, ".pi/agent/skills", {H::pi}},
      {Kind::skill, Format::skillDirectory, ".omp/agent/skills", {H::omp}},
      {Kind::skill, Format::skillDirectory, ".gemini/config/skills", {H::gemini}},
      {Kind::mcp, Format::claudeJsonMcp, ".claude.json", {H::claude}},
      {Kind::mcp, Format::tomlMcpServers, ".codex/config.toml", {H::codex}},
      {Kind::mcp, Format::tomlMcpServers, ".grok/config.toml", {H::grok}},
      {Kind::mcp, Format::jsonMcpServers, ".gemini/config/mcp_config.json", {H::gemini}},
      {Kind::mcp, Format::yamlMcpServers, ".omp/agent/config.yml", {H::omp}},
      {Kind::mcp, Format::jsonMcpServers, ".gemini/settings.json", {H::gemini}},
      {Kind::mcp, Format::jsonMcpServers, ".gemini/antigravity/mcp_config.json", {H::antigravity}},
      {Kind::plugin, Format::claudePluginsJson, ".claude/plugins/installed_plugins.json", {H::claude}},
      {Kind::plugin, Format::tomlPlugins, ".codex/config.toml", {H::codex}},
      {Kind::plugin, Format::entryDirectory, ".grok/installed-plugins", {H::grok}},
      {Kind::plugin, Format::entryDirectory, ".gemini/config/plugins", {H::gemini}},
      {Kind::plugin, Format::entryDirectory, ".gemini/extensions", {H::gemini}},
      {Kind::plugin, Format::entryDirectory, ".gemini/antigravity-cli/plugins", {H::antigravity}},
      {Kind::plugin, Format::piPackagesJson, ".pi/agent/settings.json", {H::pi}},
      {Kind::memory, Format::instructionFile, ".claude/CLAUDE.md", {H::claude}},
      {Kind::memory, Format::instructionFile, ".codex/AGENTS.md", {H::codex}},
      {Kind::memory, Format::instructionFile, ".grok/AGENTS.md", {H::grok}},
      {Kind::memory, Format::instructionFile, ".grok/memory/MEMORY.md", {H::grok}},
      {Kind::memory, Format::instructionFile, ".gemini/GEMINI.md", {H::gemini}},
      {Kind::memory, Format::instructionFile, ".pi/agent/AGENTS.md", {H::pi}},
      {Kind::memory, Format::instructionFile, ".omp/agent/AGENTS.md", {H::omp}},
      {Kind::memory, Format::noteDirectory, ".codex/memories", {H::codex}},
  };
  return places;
}

std::vector<AgentExtensionSource> projectSources(const std::string& project) {
  const auto in = [&](std::string_view relative) { return project + "/" + std::string(relative); };
  std::string memoryFolder = project;
  for (char& c : memoryFolder) {
    if (c == '/' || c == '.') c = '-';
  }
  const std::vector<H> claudeGrok = {H::claude, H::grok};
  const std::vector<H> claudeGrokOmp = {H::claude, H::grok, H::omp};
  std::vector<AgentExtensionSource> sources = {
      {Kind::mcp, Format::claudeJsonMcp, project, "~/.claude.json", {H::claude}},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".grok/skills"), {H::grok}},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".cursor/skills"), {H::grok}},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".gemini/skills"), {H::gemini}},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".omp/skills"), {H::omp}},
      {Kind::mcp, Format::tomlMcpServers, std::nullopt, in(".codex/config.toml"), {H::codex}},
      {Kind::mcp, Format::tomlMcpServers, std::nullopt, in(".grok/config.toml"), {H::grok}},
      {Kind::mcp, Format::jsonMcpServers, std::nullopt, in(".gemini/settings.json"), {H::gemini}},
      {Kind::mcp, Format::yamlMcpServers, std::nullopt, in(".omp/config.yml"), {H::omp}},
      {Kind::memory, Format::instructionFile, std::nullopt, in(".claude/CLAUDE.md"), claudeGrok},
      {Kind::memory, Format::instructionFile, std::nullopt, in("CLAUDE.local.md"), claudeGrok},
      {Kind::memory, Format::instructionFile, std::nullopt, in("AGENTS.override.md"), {H::codex}},
      {Kind::memory, Format::instructionFile, std::nullopt, in("GEMINI.md"), {H::gemini}},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".agents/skills"), kAllHarnesses},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".claude/skills"), claudeGrokOmp},
      {Kind::skill, Format::skillDirectory, std::nullopt, in(".pi/skills"), {H::pi}},
      {Kind::mcp, Format::jsonMcpServers, std::nullopt, in(".mcp.json"), claudeGrokOmp},
      {Kind::plugin, Format::piPackagesJson, std::nullopt, in(".pi/settings.json"), {H::pi}},
      {Kind::memory, Format::instructionFile, std::nullopt, in("CLAUDE.md"), {H::claude, H::grok, H::pi, H::omp}},
      {Kind::memory, Format::instructionFile, std::nullopt, in("AGENTS.md"), {H::codex, H::grok, H::pi, H::omp}},
      {Kind::memory, Format::noteDirectory, std::string("Auto memory"),
       "~/.claude/projects/" + memoryFolder + "/memory", {H::claude}},
  };
  for (auto& source : sources) source.scope = AgentExtensionScope::project;
  return sources;
}

}  // namespace

std::string_view enumName(AgentExtensionKind kind) {
  static constexpr std::array<std::string_view, 4> names = {"skill", "mcp", "plugin", "memory"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view enumName(AgentExtensionFormat format) {
  static constexpr std::array<std::string_view, 11> names = {
      "skillDirectory", "entryDirectory",  "claudeJsonMcp",     "jsonMcpServers", "tomlMcpServers", "tomlPlugins",
      "yamlMcpServers", "claudePluginsJson", "piPackagesJson", "instructionFile", "noteDirectory"};
  return names[static_cast<std::size_t>(format)];
}

bool isParsedFormat(AgentExtensionFormat format) {
  return format >= AgentExtensionFormat::claudeJsonMcp && format <= AgentExtensionFormat::piPackagesJson;
}

std::size_t AgentExtensionItem::hash() const {
  return hashValues(kind, name, path, harnesses.size(), scope, root, detail, project);
}

std::vector<AgentExtensionItem> AgentExtensionInventory::ofKind(AgentExtensionKind kind) const {
  std::vector<AgentExtensionItem> found;
  for (const auto& item : items) {
    if (item.kind == kind) found.push_back(item);
  }
  return found;
}

std::vector<AgentExtensionSource> agentExtensionSources(std::string_view projectPath) {
  std::vector<AgentExtensionSource> sources;
  const std::string project(projectPath);
  for (const auto& place : homePlaces()) {
    std::optional<std::string> qualifier;
    if (place.format == Format::claudePluginsJson && !project.empty()) qualifier = project;
    sources.push_back({place.kind, place.format, qualifier, std::string("~/") + place.path, place.harnesses,
                       place.scope, AgentExtensionRoot::unix});
  }
  if (!project.empty()) {
    for (auto& source : projectSources(project)) sources.push_back(std::move(source));
  }
  for (const auto& place : homePlaces()) {
    sources.push_back({place.kind, place.format, std::nullopt, std::string("%WIN%/") + place.path, place.harnesses,
                       place.scope, AgentExtensionRoot::windows});
  }
  return sources;
}

std::vector<std::string> agentBrandsFor(const std::vector<AgentHarness>& harnesses) {
  static const std::array<std::vector<std::string>, 7> labels = {
      std::vector<std::string>{"Claude", "Z.ai"}, {"Codex", "DeepSeek"}, {"Grok"}, {"Antigravity"}, {"Gemini"},
      {"Pi"}, {"OMP"}};
  std::vector<std::string> brands;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (AgentHarness harness : harnesses) {
      if (static_cast<std::size_t>(harness) == i) {
        brands.insert(brands.end(), labels[i].begin(), labels[i].end());
        break;
      }
    }
  }
  return brands;
}

}  // namespace vessa
