#include "domain/agent_cli/bootstrap_probe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vessa {
namespace {

using Fields = std::map<std::string, std::string>;

// A report as the host prints it: the header, the system, then one block
// per tool with the fields given (the others printed empty).
std::string report(const std::string& os, const std::map<std::string, Fields>& tools,
                   const std::string& lineEnd = "\n") {
  std::string text = "###VL1" + lineEnd + "###os" + lineEnd + "os=" + os + lineEnd + "arch=x86_64" + lineEnd;
  for (const auto& [name, fields] : tools) {
    text += "###tool " + name + lineEnd;
    for (const char* key : {"path", "visible", "version", "auth_exit", "auth_src", "auth_hint", "auth"}) {
      auto found = fields.find(key);
      text += std::string(key) + "=" + (found == fields.end() ? "" : found->second) + lineEnd;
    }
  }
  return text;
}

Fields installed(Fields fields) {
  fields.emplace("path", "/home/u/.local/bin/tool");
  fields.emplace("visible", "1");
  return fields;
}

struct ToolCase {
  const char* name;
  std::string os;
  std::string tool;
  Fields fields;
  ToolProbeStatus expected;
};

class ToolClassification : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolClassification, gives_the_status_of_the_tools_answer) {
  const auto& testCase = GetParam();
  auto result = parseBootstrapProbe(report(testCase.os, {{testCase.tool, testCase.fields}}));
  ASSERT_EQ(result.status, BootstrapProbeStatus::supported);
  ASSERT_NE(result.tool(testCase.tool), nullptr);
  EXPECT_EQ(result.tool(testCase.tool)->status, testCase.expected);
}

const std::string kLoggedOut = R"({"loggedIn":false,"authMethod":"none"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolClassification,
    ::testing::Values(
        ToolCase{"empty_path_is_missing_whatever_auth_says", "Linux", "grok", {{"auth", "present"}},
                 ToolProbeStatus::missing},
        ToolCase{"claude_logged_in", "Linux", "claude", installed({{"auth", R"({"loggedIn": true})"}}),
                 ToolProbeStatus::ready},
        ToolCase{"claude_logged_out_on_darwin_with_credentials", "Darwin", "claude",
                 installed({{"auth", kLoggedOut}, {"auth_hint", "present"}, {"auth_src", "direct"}}),
                 ToolProbeStatus::credentialsPresentUnverified},
        ToolCase{"claude_logged_out_on_linux_with_credentials", "Linux", "claude",
                 installed({{"auth", kLoggedOut}, {"auth_hint", "present"}, {"auth_src", "direct"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"claude_logged_out_through_tmux_on_darwin", "Darwin", "claude",
                 installed({{"auth", kLoggedOut}, {"auth_hint", "present"}, {"auth_src", "tmux"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"claude_logged_out_through_tmux_on_linux", "Linux", "claude",
                 installed({{"auth", kLoggedOut}, {"auth_hint", "present"}, {"auth_src", "tmux"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"claude_answer_not_json", "Linux", "claude", installed({{"auth", "Error: unknown command"}}),
                 ToolProbeStatus::probeFailed},
        ToolCase{"claude_logged_in_not_a_boolean", "Linux", "claude", installed({{"auth", R"({"loggedIn":"yes"})"}}),
                 ToolProbeStatus::probeFailed},
        ToolCase{"claude_json_array", "Linux", "claude", installed({{"auth", "[true]"}}), ToolProbeStatus::probeFailed},
        ToolCase{"claude_not_json_found_by_login_shell", "Linux", "claude",
                 installed({{"auth", "segfault"}, {"visible", "0"}}), ToolProbeStatus::installedPathHidden},
        ToolCase{"claude_ready_found_by_login_shell_stays_ready", "Linux", "claude",
                 installed({{"auth", R"({"loggedIn":true})"}, {"visible", "0"}}), ToolProbeStatus::ready},
        ToolCase{"codex_not_logged_in_exit_0", "Linux", "codex",
                 installed({{"auth", "Not logged in"}, {"auth_exit", "0"}}), ToolProbeStatus::installedUnauthenticated},
        ToolCase{"codex_not_logged_in_exit_1", "Linux", "codex",
                 installed({{"auth", "Not logged in"}, {"auth_exit", "1"}}), ToolProbeStatus::installedUnauthenticated},
        ToolCase{"codex_logged_in_exit_0", "Linux", "codex",
                 installed({{"auth", "Logged in using ChatGPT"}, {"auth_exit", "0"}}), ToolProbeStatus::ready},
        ToolCase{"codex_logged_in_exit_1", "Linux", "codex",
                 installed({{"auth", "Logged in using ChatGPT"}, {"auth_exit", "1"}}), ToolProbeStatus::probeFailed},
        ToolCase{"codex_empty_answer", "Linux", "codex", installed({{"auth_exit", "0"}}), ToolProbeStatus::probeFailed},
        ToolCase{"codex_other_words", "Linux", "codex", installed({{"auth", "panic"}, {"auth_exit", "0"}}),
                 ToolProbeStatus::probeFailed},
        ToolCase{"grok_with_auth_file", "Linux", "grok", installed({{"auth", "present"}}),
                 ToolProbeStatus::credentialsPresentUnverified},
        ToolCase{"grok_without_auth_file", "Linux", "grok", installed({{"auth", "missing"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"grok_with_auth_file_hidden_stays_unverified", "Linux", "grok",
                 installed({{"auth", "present"}, {"visible", "0"}}), ToolProbeStatus::credentialsPresentUnverified},
        ToolCase{"pi_with_models", "Linux", "pi", installed({{"auth", "present"}}), ToolProbeStatus::ready},
        ToolCase{"pi_without_models", "Linux", "pi", installed({{"auth", "missing"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"omp_present", "Linux", "omp", installed({{"auth", "present"}}), ToolProbeStatus::ready},
        ToolCase{"omp_probe_failed", "Linux", "omp", installed({{"auth", "probe_failed"}}),
                 ToolProbeStatus::probeFailed},
        ToolCase{"omp_missing", "Linux", "omp", installed({{"auth", "missing"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"agy_present_through_models", "Linux", "agy", installed({{"auth", "present"}, {"auth_src", "models"}}),
                 ToolProbeStatus::ready},
        ToolCase{"agy_present_without_models_source", "Linux", "agy", installed({{"auth", "present"}}),
                 ToolProbeStatus::installedUnauthenticated},
        ToolCase{"agy_unverified", "Linux", "agy", installed({{"auth", "unverified"}}),
                 ToolProbeStatus::credentialsPresentUnverified},
        ToolCase{"tmux_found", "Linux", "tmux", installed({}), ToolProbeStatus::ready},
        ToolCase{"tmux_found_only_by_login_shell", "Linux", "tmux", installed({{"visible", "0"}}),
                 ToolProbeStatus::ready}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootstrapProbeParse, output_without_header_is_an_unsupported_shell) {
  auto result = parseBootstrapProbe("fish: Unknown command: emit_tool\nos=Linux\n");
  EXPECT_EQ(result.status, BootstrapProbeStatus::unsupportedRemoteShell);
  EXPECT_EQ(result.os, std::nullopt);
  EXPECT_EQ(result.arch, std::nullopt);
  EXPECT_TRUE(result.tools.empty());
}

TEST(BootstrapProbeParse, another_system_is_unsupported_with_its_name_and_architecture) {
  auto result = parseBootstrapProbe(report("FreeBSD", {{"claude", installed({{"auth", R"({"loggedIn":true})"}})}}));
  EXPECT_EQ(result.status, BootstrapProbeStatus::unsupportedRemoteShell);
  EXPECT_EQ(result.os, "FreeBSD");
  EXPECT_EQ(result.arch, "x86_64");
  EXPECT_TRUE(result.tools.empty());
}

TEST(BootstrapProbeParse, system_names_are_exact) {
  EXPECT_EQ(parseBootstrapProbe(report("linux", {})).status, BootstrapProbeStatus::unsupportedRemoteShell);
  EXPECT_EQ(parseBootstrapProbe(report("Linux", {})).status, BootstrapProbeStatus::supported);
  EXPECT_EQ(parseBootstrapProbe(report("Darwin", {})).status, BootstrapProbeStatus::supported);
}

TEST(BootstrapProbeParse, reports_all_eleven_tools_with_unreported_ones_missing) {
  auto result = parseBootstrapProbe(report("Linux", {{"codex", installed({{"auth", "Logged in"}, {"auth_exit", "0"}})}}));
  ASSERT_EQ(result.tools.size(), 11u);
  for (const auto& name : bootstrapProbeToolNames()) {
    ASSERT_NE(result.tool(name), nullptr) << name;
    if (name != "codex") {
      EXPECT_EQ(*result.tool(name), ToolProbe{}) << name;
    }
  }
  EXPECT_EQ(result.tool("codex")->status, ToolProbeStatus::ready);
  EXPECT_EQ(result.tool("codex")->path, "/home/u/.local/bin/tool");
  EXPECT_EQ(result.tool("codex")->authDetail, "Logged in");
}

TEST(BootstrapProbeParse, carriage_returns_are_dropped_and_empty_fields_are_none) {
  auto result = parseBootstrapProbe(report("Linux", {{"claude", installed({{"auth", R"({"loggedIn":true})"}})}}, "\r\n"));
  ASSERT_EQ(result.status, BootstrapProbeStatus::supported);
  EXPECT_EQ(result.arch, "x86_64");
  const auto& claude = *result.tool("claude");
  EXPECT_EQ(claude.status, ToolProbeStatus::ready);
  EXPECT_EQ(claude.path, "/home/u/.local/bin/tool");
  EXPECT_EQ(claude.version, std::nullopt);
  EXPECT_EQ(claude.authDetail, R"({"loggedIn":true})");
}

TEST(BootstrapProbeParse, agy_detail_is_the_email_hint_when_there_is_one) {
  const std::string hint = R"({"email":"dev@example.com"})";
  auto result = parseBootstrapProbe(report("Linux", {{"agy", installed({{"auth", "unverified"}, {"auth_hint", hint}})}}));
  EXPECT_EQ(result.tool("agy")->status, ToolProbeStatus::credentialsPresentUnverified);
  EXPECT_EQ(result.tool("agy")->authDetail, hint);
}

TEST(BootstrapProbeParse, a_long_value_keeps_its_first_2048_characters) {
  std::string version(5000, '7');
  auto result = parseBootstrapProbe(report("Linux", {{"tmux", installed({{"version", version}})}}));
  EXPECT_EQ(result.tool("tmux")->version, version.substr(0, 2048));
}

TEST(BootstrapProbeParse, system_lines_outside_the_os_section_and_orphan_pairs_are_ignored) {
  auto text = "os=Linux\nstray=1\n###VL1\n###os\nos=Linux\narch=arm64\nother=1\n###tool tmux\npath=/usr/bin/tmux\n"
              "visible=1\nos=Darwin\n###tool tmux\nversion=tmux 3.3a\n";
  auto result = parseBootstrapProbe(text);
  EXPECT_EQ(result.os, "Linux");
  EXPECT_EQ(result.arch, "arm64");
  const auto& tmux = *result.tool("tmux");
  EXPECT_EQ(tmux.path, "/usr/bin/tmux");
  EXPECT_EQ(tmux.version, "tmux 3.3a") << "a repeated block adds to the same tool";
}

TEST(ToolVersionSuffix, shows_digits_as_a_version_and_other_texts_as_they_are) {
  EXPECT_EQ(toolVersionSuffix(std::string("2.1.3")), " (v2.1.3)");
  EXPECT_EQ(toolVersionSuffix(std::string("  2.1.3 (Claude Code) ")), " (v2.1.3 (Claude Code))");
  EXPECT_EQ(toolVersionSuffix(std::string("build 7")), " (build 7)");
  EXPECT_EQ(toolVersionSuffix(std::string("   ")), "");
  EXPECT_EQ(toolVersionSuffix(std::nullopt), "");
}

TEST(BootstrapProbeScript, probes_only_requested_tools_with_known_locations_in_table_order) {
  auto script = bootstrapProbeScript({}, {"node", "tmux", "claude"});
  auto claude = script.find("\nemit_tool claude \"$HOME/.local/bin/claude\" \"$HOME/.claude/local/claude\"\n");
  auto tmux = script.find("\nemit_tool tmux \"$HOME/.vessalink/bin/tmux\"\n");
  ASSERT_NE(claude, std::string::npos);
  ASSERT_NE(tmux, std::string::npos);
  EXPECT_LT(claude, tmux);
  EXPECT_EQ(script.find("emit_tool node"), std::string::npos);
  EXPECT_EQ(script.find("$$"), std::string::npos) << "temporary names must not be guessable";
  EXPECT_EQ(script.find("export CLAUDE_CONFIG_DIR"), std::string::npos);
}

}  // namespace
}  // namespace vessa
