#include "domain/agent_cli/agent_path_prefix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

class AgentPathPrefixTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs the prefix twice in one shell and prints PATH and TERMINFO_DIRS
  // after each run, with only the given environment.
  std::vector<std::string> runTwice(const std::vector<std::string>& environment) {
    const std::string report = "printf '%s\\n' \"$PATH\" \"${TERMINFO_DIRS-}\"; ";
    const std::string script = agentPathPrefix() + report + agentPathPrefix() + report +
                               "printf '%s\\n' \"${vessalink_saved_path-unset}${vessalink_dir-unset}\"";
    std::string command = "env -i";
    for (const auto& variable : environment) command += " " + shellQuote(variable);
    command += std::string(" /usr/bin/") + GetParam() + " -c " + shellQuote(script) + " 2>&1";
    const std::string output = test::commandOutput(command);
    auto lines = linesOf(output);
    EXPECT_EQ(lines.size(), 5u) << output;
    if (lines.size() == 5) {
      EXPECT_EQ(lines[0], lines[2]) << "a second run changed PATH";
      EXPECT_EQ(lines[1], lines[3]) << "a second run changed TERMINFO_DIRS";
      EXPECT_EQ(lines[4], "unsetunset") << "the prefix left its variables set";
    }
    return lines;
  }

  // The extra directories that exist on this machine whatever HOME is.
  static std::string systemExtras() {
    std::string extras;
    for (const char* directory : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/sbin", "/home/linuxbrew/.linuxbrew/bin",
                                  "/opt/local/bin", "/snap/bin", "/nix/var/nix/profiles/default/bin",
                                  "/run/current-system/sw/bin"}) {
      if (fs::is_directory(directory)) extras += std::string(":") + directory;
    }
    return extras;
  }

  test::TempDir home_;
};

TEST_P(AgentPathPrefixTest, keeps_the_users_entries_once_and_adds_only_existing_extras) {
  const std::string h = home_.path().string();
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/usr/bin:/bin:/usr/bin", "/usr/bin:/bin" + systemExtras()},
      {"", systemExtras().empty() ? "" : systemExtras().substr(1)},
      {"/no/such/dir:/usr/bin::/usr/bin:", "/no/such/dir:/usr/bin" + systemExtras()},
      {"/nowhere/*:/bin", "/nowhere/*:/bin" + systemExtras()},
  };
  for (const auto& c : cases) {
    auto lines = runTwice({"HOME=" + h, "PATH=" + c.path});
    if (lines.size() == 5) EXPECT_EQ(lines[0], c.expected) << "PATH was " << c.path;
  }

  fs::create_directories(home_ / ".vessalink/bin");
  fs::create_directories(home_ / ".local/bin");
  fs::create_directories(home_ / ".nvm/versions/node/v20.1.0/bin");
  fs::create_directories(home_ / ".asdf/installs/nodejs/22.0.0/bin");
  auto lines = runTwice({"HOME=" + h, "PATH=/usr/bin:/bin"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind(h + "/.vessalink/bin:/usr/bin:/bin:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(":" + h + "/.local/bin"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(":" + h + "/.nvm/versions/node/v20.1.0/bin"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(":" + h + "/.asdf/installs/nodejs/22.0.0/bin"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("/.cargo/bin"), std::string::npos) << "a missing directory was added";
}

TEST_P(AgentPathPrefixTest, finds_fnm_versions_in_either_default_home_or_fnm_dir_alone) {
  const std::string h = home_.path().string();
  const std::string linuxHome = h + "/.local/share/fnm/node-versions/v21.0.0/installation/bin";
  const std::string macHome = h + "/Library/Application Support/fnm/node-versions/v20.0.0/installation/bin";
  const std::string ownHome = h + "/fnm/node-versions/v22.0.0/installation/bin";
  for (const auto& directory : {linuxHome, macHome, ownHome}) fs::create_directories(directory);
  auto lines = runTwice({"HOME=" + h, "PATH=/usr/bin"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find(":" + linuxHome), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(":" + macHome), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(":" + ownHome), std::string::npos) << lines[0];

  lines = runTwice({"HOME=" + h, "PATH=/usr/bin", "FNM_DIR=" + h + "/fnm"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find(":" + ownHome), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("/fnm/node-versions/v21"), std::string::npos) << lines[0];
}

TEST_P(AgentPathPrefixTest, leaves_the_callers_arguments_alone) {
  const std::string command = std::string("/usr/bin/") + GetParam() + " -c " +
                              shellQuote(agentPathPrefix() + "printf '%s|' \"$#\" \"$@\"") + " sh one 'two words'";
  EXPECT_EQ(test::commandOutput(command), "2|one|two words|");
}

TEST_P(AgentPathPrefixTest, reads_the_last_npm_prefix_with_a_tilde_for_home) {
  const std::string h = home_.path().string();
  fs::create_directories(home_ / "under-home/bin");
  fs::create_directories(home_ / "absolute/bin");
  fs::create_directories(home_ / "bin");
  // Comes after the npm prefix, so a prefix that is also on the fixed list
  // (~/bin) shows by its place.
  fs::create_directories(home_ / ".bun/bin");
  struct Case {
    std::string npmrc;
    std::string added;
    std::string absent;
  };
  const Case cases[] = {
      {"prefix=~/under-home\nprefix = " + h + "/absolute\n", h + "/absolute/bin", h + "/under-home/bin"},
      {"registry=https://example.invalid\nprefix   =   ~/under-home\n", h + "/under-home/bin", h + "/absolute/bin"},
      {"prefix=~\n", h + "/bin", h + "/under-home/bin"},
  };
  for (const auto& c : cases) {
    { std::ofstream(home_ / ".npmrc") << c.npmrc; }
    auto lines = runTwice({"HOME=" + h, "PATH=/usr/bin"});
    ASSERT_EQ(lines.size(), 5u);
    auto added = (lines[0] + ":").find(":" + c.added + ":");
    EXPECT_LT(added, lines[0].find(":" + h + "/.bun/bin")) << c.npmrc << " gave " << lines[0];
    EXPECT_EQ((lines[0] + ":").find(":" + c.absent + ":"), std::string::npos) << c.npmrc << " gave " << lines[0];
  }
}

TEST_P(AgentPathPrefixTest, appends_the_missing_terminfo_directories_once) {
  const std::string h = home_.path().string();
  auto lines = runTwice({"HOME=" + h, "PATH=/usr/bin", "TERMINFO_DIRS=/usr/share/terminfo"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "/usr/share/terminfo:" + h +
                          "/.terminfo:/opt/homebrew/share/terminfo:/usr/local/share/terminfo:/lib/terminfo:/etc/terminfo");
}

INSTANTIATE_TEST_SUITE_P(Shells, AgentPathPrefixTest, ::testing::Values("dash", "bash"));

TEST(AgentPathPrefix, ends_so_that_a_command_can_follow) {
  EXPECT_TRUE(agentPathPrefix().ends_with("; "));
}

}  // namespace
}  // namespace vessa
