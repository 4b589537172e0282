#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "domain/agent_control/project_files_command.h"
#include "domain/agent_control/rate_limit_commands.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A curl that keeps its arguments and standard input (of every call when
// `keepEveryInput`) and answers what the test left in $HOME/curl-answer
// (nothing: a failed call).
void installRecordingCurl(const test::FakeAgentHost& host, bool keepEveryInput = false) {
  auto curl = host.toolDir() / "curl";
  std::ofstream(curl) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/curl-args\"\ncat "
                      << (keepEveryInput ? ">>" : ">") << " \"$HOME/curl-stdin\"\n"
                      << "cat \"$HOME/curl-answer\" 2>/dev/null\n";
  fs::permissions(curl, fs::perms::owner_all);
}

TEST(ClaudeUsageCommand, tries_each_distinct_sign_in_once_and_tells_expired_from_failed) {
  test::TempDir root;
  test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"date"}));
  installRecordingCurl(host, true);
  auto usage = [&] { return host.run(test::HostShell::dash, claudeUsageCommand()).output; };
  auto credentials = [](std::string_view token, std::string_view expiry) {
    return "{\"claudeAiOauth\":{\"accessToken\":\"" + std::string(token) + "\"" + std::string(expiry) + "}}";
  };

  EXPECT_EQ(usage(), "###ERR:no-token\n");
  host.writeFile(".claude/.credentials.json", credentials("tok-file", ",\"expiresAt\":1000"), 1700000000);
  EXPECT_EQ(usage(), "###ERR:token-expired\n");
  host.writeFile(".claude/.credentials.json", credentials("tok-file", ""), 1700000000);
  EXPECT_EQ(usage(), "###ERR:api-failed\n") << "a sign-in without expiry counts as not expired";

  // The keychain holds the same sign-in as the file: asked once.
  auto security = host.toolDir() / "security";
  std::ofstream(security) << "#!/bin/sh\nprintf '%s\\n' " << shellQuote(credentials("tok-file", "")) << "\n";
  fs::permissions(security, fs::perms::owner_all);
  fs::remove(host.home() / "curl-stdin");
  fs::remove(host.home() / "curl-args");
  host.writeFile("curl-answer", R"({"five_hour":{"utilization":3}})", 1700000000);
  EXPECT_EQ(usage(), "###CLAUDE_USAGE\n{\"five_hour\":{\"utilization\":3}}\n");
  EXPECT_EQ(test::readWholeFile(host.home() / "curl-stdin"),
            "url = \"https://api.anthropic.com/api/oauth/usage\"\nheader = \"Authorization: Bearer tok-file\"\n"
            "header = \"anthropic-beta: oauth-2025-04-20\"\n");
  auto args = test::readWholeFile(host.home() / "curl-args");
  EXPECT_EQ(args.find("tok-file"), std::string::npos) << "the token was in curl's command line";
  EXPECT_NE(args.find("--config\n-\n"), std::string::npos);
}

TEST(ZaiUsageCommand, reports_a_missing_key_a_failed_call_and_the_quota) {
  test::TempDir root;
  auto tools = test::defaultHostTools();
  tools.insert(tools.end(), {"mv", "chmod", "rmdir"});
  test::FakeAgentHost host(root.path(), tools);
  installRecordingCurl(host);
  auto usage = [&] { return host.run(test::HostShell::dash, zaiUsageCommand()).output; };

  EXPECT_EQ(usage(), "###ERR:no-zai-token\n");
  host.writeFile(".claude/vessacode/zai.env", "ANTHROPIC_AUTH_TOKEN=\n", 1700000000);
  EXPECT_EQ(usage(), "###ERR:no-zai-token\n");
  EXPECT_TRUE(fs::exists(host.home() / ".claude/vessalink/zai.env")) << "the key file was not moved";
  EXPECT_EQ(fs::status(host.home() / ".claude/vessalink/zai.env").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  host.writeFile(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN=sk-secret-1\n", 1700000000);
  EXPECT_EQ(usage(), "###ERR:zai-api-failed\n");
  host.writeFile("curl-answer", R"({"data":{"limits":[]}})", 1700000000);
  EXPECT_EQ(usage(), "###ZAI_USAGE\n{\"data\":{\"limits\":[]}}\n");

  auto args = test::readWholeFile(host.home() / "curl-args");
  EXPECT_EQ(args.find("sk-secret-1"), std::string::npos) << "the key was in curl's command line";
  EXPECT_NE(args.find("--proto\n=https\n"), std::string::npos);
  EXPECT_EQ(test::readWholeFile(host.home() / "curl-stdin"),
            "url = \"https://api.z.ai/api/monitor/usage/quota/limit\"\nheader = \"Authorization: sk-secret-1\"\n"
            "header = \"Accept-Language: en-US,en\"\nheader = \"Content-Type: application/json\"\n");
}

TEST(CodexRateLimitScan, reads_only_the_sixteen_newest_recent_rollouts) {
  test::TempDir root;
  test::FakeAgentHost host(root.path());
  const long long now = std::time(nullptr);
  for (int i = 0; i < 40; ++i) {
    host.writeFile(".codex/sessions/2026/rollout-" + std::to_string(i) + ".jsonl",
                   "{\"n\":" + std::to_string(i) + ",\"rate_limits\":{}}\n{\"other\":1}\n", now - 1000 + i);
  }
  host.writeFile(".codex/sessions/2026/rollout-old.jsonl",
                 "{\"payload\":{\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}},\"rate_limits\":1}\n",
                 now - 30 * 86400);
  host.writeFile(".codex/sessions/2026/rollout-40.jsonl",
                 "{\"rate_limits\":{\"old\":1}}\n{\"rate_limits\":{\"new\":1}}\n"
                 "{\"payload\":{\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}}}\n",
                 now - 100);
  auto output = host.run(test::HostShell::dash, codexRateLimitScanCommand()).output;
  std::vector<std::string> lines;
  for (auto line : parseProjectFiles(output)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 17u) << output;
  EXPECT_EQ(lines[0], "{\"rate_limits\":{\"new\":1}}");
  EXPECT_EQ(lines[1], "{\"payload\":{\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}}}");
  EXPECT_EQ(lines[2], "{\"n\":39,\"rate_limits\":{}}");
  EXPECT_EQ(lines[16], "{\"n\":25,\"rate_limits\":{}}");
}

TEST(ProjectFilesCommand, lists_files_relative_to_the_project_with_what_the_host_has) {
  test::TempDir root;
  test::FakeAgentHost host(root.path());
  host.writeFile("proj/src/main.c", "", 1700000000);
  host.writeFile("proj/README", "", 1700000000);
  auto list = [&](const std::string& path) {
    return parseProjectFiles(host.run(test::HostShell::dash, projectFilesCommand(path)).output);
  };
  auto files = list((host.home() / "proj").string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"README", "src/main.c"}));
  EXPECT_TRUE(list((host.home() / "missing").string()).empty());
  EXPECT_EQ(parseProjectFiles("  a \r\n\n b\n"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vessa
