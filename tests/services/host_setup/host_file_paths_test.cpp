/*
 * Checks how the host's home and variables are taken from a given environment map or from the
 * process itself, and that a missing or empty HOME is an error.
 */
#include "services/host_setup/host_file_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vessa {
namespace {

TEST(HostFilePathsTest, home_is_known_only_when_set_and_not_empty) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> home;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ada"}, {"USER", "ada"}}, "/home/ada"},
      {{{"HOME", ""}}, std::nullopt},
      {{{"USER", "ada"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nativeHostHomeFor(c.environment), c.home);
    if (c.home) {
      auto paths = resolveHostFilePaths(c.environment);
      EXPECT_EQ(paths.home, std::filesystem::path(*c.home));
      EXPECT_EQ(paths.environment, c.environment);
    } else {
      // Looking up the home gives nullopt, but resolving the paths must throw, as they cannot
      // exist without a home.
      try {
        resolveHostFilePaths(c.environment);
        ADD_FAILURE() << "resolved without a home";
      } catch (const HostHomeUnavailableError& error) {
        EXPECT_EQ(error.message(), "Host home is unavailable");
      }
    }
  }
}

TEST(HostFilePathsTest, a_variable_set_to_nothing_is_told_from_an_unset_one) {
  auto paths = resolveHostFilePaths({{"HOME", "/h"}, {"CODEX_HOME", ""}, {"GROK_HOME", "/g"}});
  EXPECT_EQ(paths.variable("CODEX_HOME"), "");
  EXPECT_EQ(paths.variable("GROK_HOME"), "/g");
  EXPECT_EQ(paths.variable("AGY_ROOT"), std::nullopt);
}

TEST(HostFilePathsTest, the_process_paths_carry_its_environment) {
  ::setenv("VESSA_HOST_FILE_PATHS_PROBE", "a=b", 1);
  // The value a=b holds a second equals sign, so the entry must be split at its first one.
  auto paths = resolveHostFilePaths();
  ::unsetenv("VESSA_HOST_FILE_PATHS_PROBE");
  EXPECT_EQ(paths.home, std::filesystem::path(std::getenv("HOME")));
  // The variable is already unset here, so the value has to come from the copy taken while
  // resolving.
  EXPECT_EQ(paths.variable("VESSA_HOST_FILE_PATHS_PROBE"), "a=b");
}

}  // namespace
}  // namespace vessa
