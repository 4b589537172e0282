#include "domain/agent_extensions/agent_extensions_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::HostShell;

const std::vector<std::string> kProbeTools = test::defaultHostToolsWith({"basename", "readlink", "python3"});

struct Found {
  AgentExtensionKind kind;
  std::string name;
  std::string path;
  AgentExtensionScope scope;
  std::optional<std::string> detail;
  std::optional<std::string> project;
  bool operator==(const Found&) const = default;
};

std::vector<Found> found(const AgentExtensionInventory& inventory) {
  std::vector<Found> items;
  for (const auto& item : inventory.items) {
    items.push_back({item.kind, item.name, item.path, item.scope, item.detail, item.project});
  }
  return items;
}

std::ostream& operator<<(std::ostream& out, const Found& item) {
  return out << enumName(item.kind) << " " << item.name << " @ " << item.path << " " << item.detail.value_or("-")
             << " " << item.project.value_or("-");
}

class AgentExtensionsProbeTest : public ::testing::TestWithParam<HostShell> {
 protected:
  AgentExtensionsProbeTest() : host_(dir_.path(), kProbeTools) {}

  void write(const std::string& relative, const std::string& content) { host_.writeFile(relative, content, 1700000000); }
  AgentExtensionInventory scan(const std::string& project) {
    const auto sources = agentExtensionSources(project);
    output_ = host_.run(GetParam(), agentExtensionsProbeCommand(sources)).output;
    return parseAgentExtensionsProbe(output_, sources);
  }

  test::TempDir dir_;
  test::FakeAgentHost host_;
  std::string output_;
};

TEST_P(AgentExtensionsProbeTest, the_fixture_home_gives_its_items_and_only_names_leave_the_files) {
  const std::string project = (host_.home() / "work/my.app").string();
  fs::create_directories(project);
  write(".agents/skills/alpha/SKILL.md", "---\nname: alpha\n---\n");
  write(".claude/skills/group/inner/SKILL.md", "x");
  write(".claude/skills/.hidden/secret/SKILL.md", "x");
  write(".claude/skills/###VLX_OK/SKILL.md", "x");
  write(".claude/skills/notes-only/README.md", "x");
  write(".claude.json", R"({"mcpServers":{"fs":{"command":"npx","env":{"TOKEN":"claude-json-secret"}},"bad":3},)"
                        R"("projects":{")" + project + R"(":{"mcpServers":{"proj-db":{"url":"https://x"}}}}})");
  write(".claude/plugins/installed_plugins.json",
        R"({"plugins":{"tool@market":[{"scope":"user"},{"scope":"project","projectPath":")" + project +
            R"("},{"scope":"local","projectPath":"/elsewhere"}]}})");
  write(".codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\nenv = { KEY = \"toml-secret\" }\n"
                              "[plugins.\"helper@codex-market\"]\nenabled = true\n");
  write(".pi/agent/settings.json",
        R"({"packages":["npm:good-pkg","https://user:pw@host/x.git",{"source":"git:other"},{"source":"a?b"}]})");
  write(".codex/AGENTS.md", std::string(11, 'x') + "\n" + std::string(2048 - 23, 'y') + "\n" +
                                std::string(10, '\n'));
  write(".grok/AGENTS.md", "");
  std::string memoryFolder = project;
  for (char& c : memoryFolder) {
    if (c == '/' || c == '.') c = '-';
  }
  for (const char* note : {"a.md", "b.md", "c.md"}) write(".claude/projects/" + memoryFolder + "/memory/" + note, "n");

  const auto inventory = scan(project);
  EXPECT_TRUE(inventory.complete) << output_;
  const std::vector<Found> expected = {
      {AgentExtensionKind::skill, "alpha", "~/.agents/skills/alpha", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::skill, "###VLX_OK", "~/.claude/skills/###VLX_OK", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::skill, "inner", "~/.claude/skills/group/inner", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::mcp, "fs", "~/.claude.json", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::mcp, "docs", "~/.codex/config.toml", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::plugin, "tool", "~/.claude/plugins/installed_plugins.json", AgentExtensionScope::user,
       "market", {}},
      {AgentExtensionKind::plugin, "tool", "~/.claude/plugins/installed_plugins.json", AgentExtensionScope::project,
       "market", project},
      {AgentExtensionKind::plugin, "helper", "~/.codex/config.toml", AgentExtensionScope::user, "codex-market", {}},
      {AgentExtensionKind::plugin, "npm:good-pkg", "~/.pi/agent/settings.json", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::plugin, "git:other", "~/.pi/agent/settings.json", AgentExtensionScope::user, {}, {}},
      {AgentExtensionKind::memory, "AGENTS.md", "~/.codex/AGENTS.md", AgentExtensionScope::user,
       "12 lines \u00b7 2.0 KB", {}},
      {AgentExtensionKind::mcp, "proj-db", "~/.claude.json", AgentExtensionScope::project, {}, project},
      {AgentExtensionKind::memory, "Auto memory",
       "~/.claude/projects/" + memoryFolder + "/memory",
       AgentExtensionScope::project, "3 notes", {}},
  };
  EXPECT_EQ(found(inventory), expected);
  for (const char* secret : {"claude-json-secret", "toml-secret", "user:pw", "https://"}) {
    EXPECT_EQ(output_.find(secret), std::string::npos) << secret;
  }
}

TEST_P(AgentExtensionsProbeTest, without_python_the_parsed_files_add_nothing_and_the_scan_is_incomplete) {
  host_.removeTool("python3");
  write(".claude.json", R"({"mcpServers":{"fs":{}}})");
  write(".codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\n");
  write(".agents/skills/alpha/SKILL.md", "x");
  const auto inventory = scan("");
  EXPECT_FALSE(inventory.complete);
  ASSERT_EQ(inventory.items.size(), 1u) << output_;
  EXPECT_EQ(inventory.items[0].name, "alpha");
  for (const auto& item : inventory.items) EXPECT_EQ(item.name.find("###"), std::string::npos);
}

TEST_P(AgentExtensionsProbeTest, a_windows_home_is_scanned_only_through_a_link_into_mnt) {
  write(".agents/skills/alpha/SKILL.md", "x");
  const auto plain = scan("");
  EXPECT_EQ(plain.items.size(), 1u);
  EXPECT_NE(output_.find("###VLX_WINHOME \n"), std::string::npos);
  for (const auto& item : plain.items) EXPECT_EQ(item.root, AgentExtensionRoot::unix);
}

INSTANTIATE_TEST_SUITE_P(Shells, AgentExtensionsProbeTest, ::testing::Values(HostShell::dash, HostShell::bashPosix),
                         [](const auto& info) { return info.param == HostShell::dash ? "dash" : "bashPosix"; });

TEST(AgentExtensionsOutput, sections_tolerate_cut_and_broken_answers) {
  const auto sources = agentExtensionSources("");
  const std::string cut = "\n###VLX_WINHOME \n\n###VLX 0\n\"alpha\"\n\n###VLX 10\n{\"vlxEntries\": [{\"name\": \"fs\"}, "
                          "{\"name\": 3}, {\"name\": \"after\"}]}\n\n###VLX x\nstray\n\n###VLX 24\n3 100\n";
  const auto inventory = parseAgentExtensionsProbe(cut, sources);
  EXPECT_FALSE(inventory.complete);
  std::vector<std::string> names;
  for (const auto& item : inventory.items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "fs", "CLAUDE.md"}));
  EXPECT_EQ(inventory.items[2].detail, "3 lines \u00b7 100 B");
}

TEST(AgentExtensionsOutput, sizes_and_brands) {
  EXPECT_EQ(humanBytes(1023), "1023 B");
  EXPECT_EQ(humanBytes(2048), "2.0 KB");
  EXPECT_EQ(humanBytes(1572864), "1.5 MB");
  EXPECT_EQ(agentBrandsFor(agentExtensionSources("")[0].harnesses),
            (std::vector<std::string>{"Claude", "Z.ai", "Codex", "DeepSeek", "Grok", "Antigravity", "Gemini", "Pi",
                                      "OMP"}));
  EXPECT_EQ(agentBrandsFor({AgentHarness::omp, AgentHarness::claude}), (std::vector<std::string>{"Claude", "Z.ai", "OMP"}));
  EXPECT_EQ(extensionPathExpression("~/.codex/it's"), "\"$HOME\"'/.codex/it'\\''s'");
  EXPECT_EQ(extensionPathExpression("%WIN%/.claude.json"), "\"$VLXWIN\"'/.claude.json'");
}

}  // namespace
}  // namespace vessa
