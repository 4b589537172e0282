#include "domain/agent_cli/agent_cli_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/shell_quote.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Runs a script under /bin/sh with only the given environment.
std::string runSh(const std::string& script, const std::vector<std::string>& environment) {
  std::string command = "env -i";
  for (const auto& variable : environment) command += " " + shellQuote(variable);
  command += " /bin/sh -c " + shellQuote(script) + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

TEST(AgentPathPrefix, puts_the_private_bin_first_and_keeps_each_directory_once) {
  test::TempDir home;
  for (const char* directory : {".vessalink/bin", ".nvm/versions/node/v20.1.0/bin", "npm-prefix/bin", ".local/bin"}) {
    fs::create_directories(home / directory);
  }
  { std::ofstream(home / ".npmrc") << "registry=https://example.invalid\nprefix = ~/npm-prefix\n"; }
  const std::string h = home.path().string();
  auto output = runSh(agentPathPrefix() + "printf '%s\\n' \"$PATH\" \"$TERMINFO_DIRS\" \"${__vessa_list-unset}\"",
                      {"HOME=" + h, "PATH=/usr/bin:/nowhere/*:/usr/bin:" + h + "/.vessalink/bin",
                       "TERMINFO_DIRS=/mine:/usr/share/terminfo"});
  auto lines = std::vector<std::string>();
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u) << output;
  const std::string path = lines[0];
  EXPECT_EQ(path.rfind(h + "/.vessalink/bin:/usr/bin:/nowhere/*:", 0), 0u) << path;
  for (const char* directory : {"/.local/bin", "/npm-prefix/bin", "/.nvm/versions/node/v20.1.0/bin"}) {
    EXPECT_NE(path.find(":" + h + directory), std::string::npos) << directory << " in " << path;
  }
  EXPECT_EQ(path.find(h + "/.cargo/bin"), std::string::npos) << "a missing directory was added";
  EXPECT_EQ(path.find(":/usr/bin:", path.find(":/usr/bin:") + 1), std::string::npos) << "repeated: " << path;
  EXPECT_EQ(lines[1].rfind("/mine:/usr/share/terminfo:", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].find("/usr/share/terminfo", lines[1].find("/usr/share/terminfo") + 1), std::string::npos);
  EXPECT_EQ(lines[2], "unset");
}

TEST(AgentPathPrefix, prints_nothing_and_lets_the_command_after_it_run_with_globbing_intact) {
  test::TempDir home;
  { std::ofstream(home / "a.txt") << ""; }
  auto output = runSh(agentPathPrefix() + "cd " + shellQuote(home.path().string()) + " && echo *.txt",
                      {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(output, "a.txt\n");
  EXPECT_EQ(agentPathPrefix().substr(agentPathPrefix().size() - 2), "; ");
}

TEST(ProfileExportStatement, exports_an_absolute_home_under_the_kind_variable) {
  struct Case {
    AgentCliKind kind;
    std::string home;
    std::optional<std::string> statement;
  };
  const Case cases[] = {
      {AgentCliKind::claude, " /home/u/.claude-work ", "export CLAUDE_CONFIG_DIR='/home/u/.claude-work'"},
      {AgentCliKind::codex, "/srv/it's", "export CODEX_HOME='/srv/it'\\''s'"},
      {AgentCliKind::pi, "/p", "export PI_CODING_AGENT_DIR='/p'"},
      {AgentCliKind::omp, "/o", "export PI_CODING_AGENT_DIR='/o'"},
      {AgentCliKind::claude, "~/.claude", std::nullopt},
      {AgentCliKind::claude, "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profileExportStatement(AgentCliProfile{"id", c.kind, "label", c.home, false}), c.statement) << c.home;
  }
}

}  // namespace
}  // namespace vessa
