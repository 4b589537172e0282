#include "domain/agent_extensions/agent_extension_detail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {

void PrintTo(const AgentExtensionFact& fact, std::ostream* out) { *out << fact.label << "=" << fact.value; }

namespace {

namespace fs = std::filesystem;
using test::HostShell;

const std::string kInvalid = "Extension detail response is incomplete or invalid.";

AgentExtensionItem itemAt(AgentExtensionKind kind, std::string name, std::string path,
                          std::optional<std::string> detail = std::nullopt,
                          std::optional<std::string> project = std::nullopt) {
  return {kind, std::move(name), std::move(path), {AgentHarness::claude}, AgentExtensionScope::user,
          AgentExtensionRoot::unix, std::move(detail), std::move(project)};
}

class AgentExtensionDetailTest : public ::testing::TestWithParam<HostShell> {
 protected:
  AgentExtensionDetailTest() : host_(dir_.path(), test::defaultHostToolsWith({"python3"})) {}

  void write(const std::string& relative, const std::string& content) { host_.writeFile(relative, content, 1700000000); }
  AgentExtensionDetail read(const AgentExtensionItem& item) {
    output_ = host_.run(GetParam(), agentExtensionDetailCommand(item)).output;
    return parseAgentExtensionDetail(output_);
  }
  AgentExtensionDetail readSkill(const std::string& body) {
    write(".agents/skills/s/SKILL.md", body);
    return read(itemAt(AgentExtensionKind::skill, "s", "~/.agents/skills/s"));
  }

  test::TempDir dir_;
  test::FakeAgentHost host_;
  std::string output_;
};

struct RedactionCase {
  const char* what;
  std::string input;
  std::string shown;
};

TEST_P(AgentExtensionDetailTest, secrets_in_a_body_are_redacted_on_the_host) {
  const std::vector<RedactionCase> cases = {
      {"assignment and its indented lines", "FOO_KEY=abc\n  more-abc\n\"quoted-abc\"\nafter\n",
       "[redacted]\n[redacted]\n[redacted]\nafter\n"},
      {"export", "export TOKEN=x\nnext\n", "[redacted]\nnext\n"},
      {"named with is", "The password is hunter2\n", "[redacted]\n"},
      {"triple-quoted value", "api_key = \"\"\"\nline-one\nline-two\n\"\"\"\nafter\n", "[redacted]\nafter\n"},
      {"bearer", "Send Bearer abc.def-123 along\n", "Send [redacted] along\n"},
      {"basic", "or Basic dXNlcjpwdw== too\n", "or [redacted] too\n"},
      {"pem block", "before\n-----BEGIN RSA PRIVATE KEY-----\nMIIabc\n-----END RSA PRIVATE KEY-----\nafter\n",
       "before\n[redacted]\nafter\n"},
      {"pem block cut off", "-----BEGIN PRIVATE KEY-----\nMIIabc\n", "[redacted]"},
      {"jwt", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln end\n", "jwt [redacted] end\n"},
      {"github token", "gh ghp_abcdefghijklmnopqrstuvwxyz0123 end\n", "gh [redacted] end\n"},
      {"openai key", "use sk-proj-abc123def456 now\n", "use [redacted] now\n"},
      {"aws key id", "id AKIAABCDEFGHIJKLMNOP.\n", "id [redacted].\n"},
      {"slack token", "bot xoxb-123-456-abc\n", "bot [redacted]\n"},
      {"urls", "see https://example.com/p?q=1 or wss://h:9/x now\n", "see [URL redacted] or [URL redacted] now\n"},
      {"secret option", "run tool --api-token abc\n", "[redacted]\n"},
      {"plain prose stays", "Read the env section and the headers below.\n",
       "Read the env section and the headers below.\n"},
  };
  for (const auto& c : cases) {
    const auto detail = readSkill(c.input);
    EXPECT_EQ(detail.body, c.shown) << c.what << "\n" << output_;
    EXPECT_EQ(detail.bodyLanguage, "markdown") << c.what;
    EXPECT_EQ(detail.error, std::nullopt) << c.what;
    for (const char* secret : {"abc", "hunter2", "line-one", "MIIabc", "eyJ", "ghp_", "sk-proj", "AKIA", "xoxb",
                               "example.com", "dXNlcjpwdw"}) {
      if (c.shown.find(secret) == std::string::npos) {
        EXPECT_EQ(output_.find(secret), std::string::npos) << c.what << ": " << secret;
      }
    }
  }
}

TEST_P(AgentExtensionDetailTest, a_skill_lists_its_files_and_its_front_matter) {
  write(".agents/skills/s/notes.txt", "12345");
  fs::create_directories(host_.home() / ".agents/skills/s/refs");
  const auto detail = readSkill("---\nname: alpha\ndescription: Does things\n---\n# Alpha\n");
  EXPECT_EQ(detail.body, "---\nname: alpha\ndescription: Does things\n---\n# Alpha\n");
  EXPECT_EQ(detail.facts, (std::vector<AgentExtensionFact>{{"name", "alpha"}, {"description", "Does things"}}));
  const std::string dir = (host_.home() / ".agents/skills/s").string();
  EXPECT_EQ(detail.children, (std::vector<AgentExtensionChild>{{"SKILL.md", dir + "/SKILL.md", "53 B"},
                                                               {"notes.txt", dir + "/notes.txt", "5 B"},
                                                               {"refs", dir + "/refs", "Directory"}}));
  EXPECT_FALSE(detail.truncated);
}

TEST_P(AgentExtensionDetailTest, folders_without_their_main_file) {
  write(".agents/skills/gone/other.md", "x");
  const auto skill = read(itemAt(AgentExtensionKind::skill, "gone", "~/.agents/skills/gone"));
  EXPECT_EQ(skill.error, "Extension file no longer exists.");
  EXPECT_EQ(skill.children.size(), 1u);

  write(".codex/memories/one.md", "x");
  const auto notes = read(itemAt(AgentExtensionKind::memory, "memories", "~/.codex/memories"));
  EXPECT_EQ(notes.error, std::nullopt);
  EXPECT_EQ(notes.body, std::nullopt);
  ASSERT_EQ(notes.children.size(), 1u);
  EXPECT_EQ(notes.children[0].name, "one.md");
}

TEST_P(AgentExtensionDetailTest, a_long_skill_ends_at_its_last_complete_line) {
  std::string body;
  for (int i = 0; body.size() <= kAgentExtensionBodyCap; ++i) body += "line " + std::to_string(i) + "\n";
  const auto detail = readSkill(body);
  ASSERT_TRUE(detail.body);
  EXPECT_TRUE(detail.truncated);
  EXPECT_LE(detail.body->size(), kAgentExtensionBodyCap);
  EXPECT_EQ(detail.body->back(), '\n');
  EXPECT_EQ(body.substr(0, detail.body->size()), *detail.body);
}

TEST_P(AgentExtensionDetailTest, a_body_that_grows_when_decoded_is_still_within_the_cap) {
  std::string invalidUtf8(kAgentExtensionBodyCap - 10, '\xff');
  invalidUtf8 += '\n';
  const auto detail = readSkill(invalidUtf8);
  EXPECT_EQ(detail.error, std::nullopt) << "not the invalid answer";
  ASSERT_TRUE(detail.body);
  EXPECT_TRUE(detail.truncated);
  EXPECT_LE(detail.body->size(), kAgentExtensionBodyCap);
}

TEST_P(AgentExtensionDetailTest, mcp_servers_show_names_and_allowed_values_only) {
  write(".claude.json", R"({"mcpServers":{)"
                        R"("remote":{"url":"https://mcp.example/x?key=sekrit-url","headers":{"Authorization":"Bearer sekrit-h"}},)"
                        R"("local":{"command":"npx","args":["--verbose","sekrit-arg","-y"],"env":{"API_TOKEN":"sekrit-env"}},)"
                        R"("odd":{"command":"run sekrit-cmd","type":"stdio","version":"1.0; rm"}}})");
  const auto remote = read(itemAt(AgentExtensionKind::mcp, "remote", "~/.claude.json"));
  EXPECT_EQ(remote.facts, (std::vector<AgentExtensionFact>{{"Transport", "http"}, {"headers", "Authorization"}}));
  EXPECT_EQ(remote.bodyLanguage, "json");
  EXPECT_EQ(remote.body, "{\n  \"remote\": {\n    \"url\": \"[redacted]\",\n    \"headers\": {\n"
                         "      \"Authorization\": \"[redacted]\"\n    }\n  }\n}");
  EXPECT_EQ(output_.find("sekrit"), std::string::npos) << output_;

  const auto local = read(itemAt(AgentExtensionKind::mcp, "local", "~/.claude.json"));
  EXPECT_EQ(local.facts, (std::vector<AgentExtensionFact>{{"Transport", "stdio"},
                                                          {"Command", "npx"},
                                                          {"Args", R"(["--verbose", "[redacted]", "-y"])"},
                                                          {"env", "API_TOKEN"}}));
  EXPECT_EQ(output_.find("sekrit"), std::string::npos) << output_;

  const auto odd = read(itemAt(AgentExtensionKind::mcp, "odd", "~/.claude.json"));
  EXPECT_EQ(odd.facts, (std::vector<AgentExtensionFact>{{"Transport", "stdio"}, {"Command", "[redacted]"}}));
  EXPECT_EQ(output_.find("sekrit"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("rm"), std::string::npos) << output_;
}

TEST_P(AgentExtensionDetailTest, a_project_server_and_a_toml_server) {
  write(".claude.json", R"({"mcpServers":{"db":{"command":"home-db"}},)"
                        R"("projects":{"/work/app":{"mcpServers":{"db":{"command":"project-db"}}}}})");
  const auto project = read(itemAt(AgentExtensionKind::mcp, "db", "~/.claude.json", std::nullopt, "/work/app"));
  EXPECT_EQ(project.facts[1], (AgentExtensionFact{"Command", "project-db"}));

  write(".codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\nenv = { KEY = \"toml-sekrit\" }\n");
  const auto toml = read(itemAt(AgentExtensionKind::mcp, "docs", "~/.codex/config.toml"));
  if (toml.error) GTEST_SKIP() << "no TOML reader on this computer: " << *toml.error;
  EXPECT_EQ(toml.bodyLanguage, "toml");
  EXPECT_EQ(toml.body, "\"docs\" = { \"command\" = \"docs\", \"env\" = { \"KEY\" = \"[redacted]\" } }\n");
  EXPECT_EQ(output_.find("toml-sekrit"), std::string::npos);
}

TEST_P(AgentExtensionDetailTest, a_plugin_is_found_by_its_marketplace_when_the_name_is_shared) {
  write(".claude/plugins/installed_plugins.json",
        R"({"plugins":{"tool@m1":[{"scope":"user","version":"1.2.0"}],)"
        R"("tool@m2":[{"scope":"user","version":"2.0","enabled":true},{"scope":"local","projectPath":"/p","version":"3.0"}]}})");
  const std::string path = "~/.claude/plugins/installed_plugins.json";
  const auto chosen = read(itemAt(AgentExtensionKind::plugin, "tool", path, "m2"));
  EXPECT_EQ(chosen.error, std::nullopt);
  EXPECT_EQ(chosen.facts, (std::vector<AgentExtensionFact>{{"Marketplace", "m2"}, {"Version", "2.0"}, {"Enabled", "True"}}));
  const auto local = read(itemAt(AgentExtensionKind::plugin, "tool", path, "m2", "/p"));
  EXPECT_EQ(local.facts, (std::vector<AgentExtensionFact>{{"Marketplace", "m2"}, {"Version", "3.0"}}));
  const auto ambiguous = read(itemAt(AgentExtensionKind::plugin, "tool", path));
  EXPECT_EQ(ambiguous.error, "Extension entry was not found or is ambiguous. Refresh the inventory.");
  EXPECT_EQ(ambiguous.body, std::nullopt);
}

TEST_P(AgentExtensionDetailTest, a_configuration_over_one_mebibyte_is_not_parsed) {
  write(".claude.json", "{\"pad\":\"" + std::string(2 * 1048576, 'x') + "\"}");
  const auto detail = read(itemAt(AgentExtensionKind::mcp, "fs", "~/.claude.json"));
  EXPECT_EQ(detail.error, "Configuration exceeds the 1 MiB safe parsing limit.");
  EXPECT_TRUE(detail.truncated);
}

TEST_P(AgentExtensionDetailTest, arguments_reach_the_reader_unchanged) {
  const std::string name = "it's $(touch pwned) `touch pwned2`";
  write(".agents/skills/" + name + "/SKILL.md", "# quoted\n");
  const auto detail = read(itemAt(AgentExtensionKind::skill, name, "~/.agents/skills/" + name));
  EXPECT_EQ(detail.body, "# quoted\n");
  EXPECT_FALSE(fs::exists(host_.home() / "pwned"));
  EXPECT_FALSE(fs::exists(host_.home() / "pwned2"));
}

TEST_P(AgentExtensionDetailTest, without_python_the_host_says_so_inside_valid_markers) {
  host_.removeTool("python3");
  const auto detail = readSkill("# anything\n");
  EXPECT_EQ(detail.error, "Python 3 is required to read extension details safely.");
  EXPECT_EQ(detail.body, std::nullopt);
  EXPECT_EQ(output_.find("anything"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shells, AgentExtensionDetailTest, ::testing::Values(HostShell::dash, HostShell::bashPosix),
                         [](const auto& info) { return info.param == HostShell::dash ? "dash" : "bashPosix"; });

struct AnswerCase {
  const char* what;
  std::string output;
  bool valid;
};

TEST(AgentExtensionDetailAnswer, only_a_well_formed_answer_is_accepted) {
  const std::string big(kAgentExtensionBodyCap + 1, 'x');
  const std::string capped(kAgentExtensionBodyCap, 'x');
  const std::vector<AnswerCase> cases = {
      {"minimal", "\n###VLXD_DATA\n{}\n###VLXD_OK\n", true},
      {"noise before", "motd\n###VLXD_DATA\n{\"body\":\"b\"}\n###VLXD_OK", true},
      {"body at the cap", "###VLXD_DATA\n{\"body\":\"" + capped + "\"}\n###VLXD_OK\n", true},
      {"body over the cap", "###VLXD_DATA\n{\"body\":\"" + big + "\"}\n###VLXD_OK\n", false},
      {"no end marker", "###VLXD_DATA\n{}\n", false},
      {"end marker too far", "###VLXD_DATA\n{}\n\n###VLXD_OK\n", false},
      {"no data marker", "{}\n###VLXD_OK\n", false},
      {"not an object", "###VLXD_DATA\n[]\n###VLXD_OK\n", false},
      {"unknown language", "###VLXD_DATA\n{\"bodyLanguage\":\"python\"}\n###VLXD_OK\n", false},
      {"fact without value", "###VLXD_DATA\n{\"facts\":[{\"label\":\"a\"}]}\n###VLXD_OK\n", false},
      {"child path not text", "###VLXD_DATA\n{\"children\":[{\"name\":\"a\",\"path\":1}]}\n###VLXD_OK\n", false},
      {"truncated not boolean", "###VLXD_DATA\n{\"truncated\":\"yes\"}\n###VLXD_OK\n", false},
  };
  for (const auto& c : cases) {
    const auto detail = parseAgentExtensionDetail(c.output);
    EXPECT_EQ(detail.error != kInvalid, c.valid) << c.what;
    if (!c.valid) {
      EXPECT_EQ(detail, (AgentExtensionDetail{.error = kInvalid})) << c.what;
    }
  }
  const auto full = parseAgentExtensionDetail(
      "###VLXD_DATA\n{\"body\":\"# x\",\"bodyLanguage\":\"markdown\",\"facts\":[{\"label\":\"Transport\",\"value\":"
      "\"http\"}],\"children\":[{\"name\":\"a\",\"path\":\"/a\",\"detail\":\"Directory\"},{\"name\":\"b\",\"path\":"
      "\"/b\"}],\"truncated\":true,\"error\":\"Permission denied while reading this extension.\"}\n###VLXD_OK\n");
  EXPECT_EQ(full, (AgentExtensionDetail{.body = "# x",
                                        .bodyLanguage = "markdown",
                                        .facts = {{"Transport", "http"}},
                                        .children = {{"a", "/a", "Directory"}, {"b", "/b", std::nullopt}},
                                        .truncated = true,
                                        .error = "Permission denied while reading this extension."}));
}

}  // namespace
}  // namespace vessa
