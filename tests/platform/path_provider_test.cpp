/*
 * Checks how PathProvider picks its directories and how it creates them. ScopedEnvironment gives
 * each environment case a known set of variables, from which fromEnvironment has to derive the
 * paths, while withRoots takes paths that win over those variables. The ensure tests then work on
 * real directories below a temporary one and look at the modes on disk. Environment and umask
 * belong to the whole process, so each test that changes them also restores them.
 */
#include "platform/path_provider.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using std::filesystem::path;

// ScopedEnvironment saves and clears exactly these. A variable that is set through it but not
// listed here would stay set after the test.
const std::vector<const char*> variablesUsed = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                "TMPDIR"};

using Environment = std::map<std::string, std::optional<std::string>>;

// Gives the test a known environment and puts the real one back afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const Environment& values) {
    // Saves and clears every variable before any new value is set, so a case sees nothing from the
    // machine it runs on, and saved_ holds the real values rather than the test's.
    for (const char* name : variablesUsed) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      else saved_[name] = std::nullopt;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) set(name, value);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // No value means the variable is removed, which is different from setting it to an empty string;
  // the cases below need both.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  Environment saved_;
};

using Getter = path (PathProvider::*)() const;

// One variable laid over a base environment, and the directory that one getter must then return.
struct EnvironmentCase {
  const char* variable;
  std::optional<std::string> value;
  Getter getter;
  path expected;
};

// An XDG value counts only when it is an absolute path. With HOME=/home/tester,
// XDG_DATA_HOME=/data/x gives /data/x/vessalink, while an empty value, relative/data or no value
// gives /home/tester/.local/share/vessalink. TMPDIR follows the same rule with /tmp to fall back
// on, and no vessalink is added to it.
TEST(PathProviderTest, follows_the_environment_and_ignores_unusable_xdg_values) {
  const std::vector<EnvironmentCase> cases = {
      {"XDG_DATA_HOME", "/data/x", &PathProvider::applicationSupportDirectory, "/data/x/vessalink"},
      {"XDG_DATA_HOME", "", &PathProvider::applicationSupportDirectory, "/home/tester/.local/share/vessalink"},
      {"XDG_DATA_HOME", "relative/data", &PathProvider::applicationSupportDirectory,
       "/home/tester/.local/share/vessalink"},
      {"XDG_DATA_HOME", std::nullopt, &PathProvider::applicationSupportDirectory,
       "/home/tester/.local/share/vessalink"},
      {"XDG_CONFIG_HOME", "/etc/x", &PathProvider::configDirectory, "/etc/x/vessalink"},
      {"XDG_CONFIG_HOME", "", &PathProvider::configDirectory, "/home/tester/.config/vessalink"},
      {"XDG_CONFIG_HOME", "./config", &PathProvider::configDirectory, "/home/tester/.config/vessalink"},
      {"XDG_CACHE_HOME", "/var/cache/x", &PathProvider::cacheDirectory, "/var/cache/x/vessalink"},
      {"XDG_CACHE_HOME", "", &PathProvider::cacheDirectory, "/home/tester/.cache/vessalink"},
      {"XDG_CACHE_HOME", "cache", &PathProvider::cacheDirectory, "/home/tester/.cache/vessalink"},
      {"TMPDIR", "/scratch", &PathProvider::temporaryDirectory, "/scratch"},
      {"TMPDIR", "", &PathProvider::temporaryDirectory, "/tmp"},
      {"TMPDIR", "scratch", &PathProvider::temporaryDirectory, "/tmp"},
      {"TMPDIR", std::nullopt, &PathProvider::temporaryDirectory, "/tmp"},
      {"HOME", "/home/other", &PathProvider::configDirectory, "/home/other/.config/vessalink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value.value_or("(unset)"));
    Environment environment = {{"HOME", "/home/tester"}};
    // Overwrites the base entry when the variable is HOME itself, as in the last case.
    environment[c.variable] = c.value;
    // Lives until the end of the loop body, so the environment is still in place when the getter
    // runs and is restored before the next case.
    ScopedEnvironment scoped(environment);
    auto provider = PathProvider::fromEnvironment();
    EXPECT_EQ((provider.*c.getter)(), c.expected);
  }
}

TEST(PathProviderTest, home_falls_back_to_the_user_database) {
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // A relative HOME is as unusable as a missing one, and both must lead to the home directory in
  // the user database.
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    SCOPED_TRACE(home.value_or("(unset)"));
    ScopedEnvironment scoped(Environment{{"HOME", home}});
    auto provider = PathProvider::fromEnvironment();
    EXPECT_EQ(provider.homeDirectory(), path(entry->pw_dir));
    EXPECT_EQ(provider.cacheDirectory(), path(entry->pw_dir) / ".cache/vessalink");
  }
}

TEST(PathProviderTest, injected_roots_win_over_the_environment) {
  // Every variable holds a path of its own under /env, so a root that was wrongly taken from the
  // environment shows up in the message.
  ScopedEnvironment scoped(Environment{{"HOME", "/home/tester"},
                            {"XDG_DATA_HOME", "/env/data"},
                            {"XDG_CONFIG_HOME", "/env/config"},
                            {"XDG_CACHE_HOME", "/env/cache"},
                            {"TMPDIR", "/env/tmp"}});
  auto provider = PathProvider::withRoots(
      {.applicationSupport = "/in/support", .config = "/in/config", .cache = "/in/cache", .temp = "/in/tmp",
       .home = "/in/home"});
  EXPECT_EQ(provider.applicationSupportDirectory(), path("/in/support"));
  EXPECT_EQ(provider.configDirectory(), path("/in/config"));
  EXPECT_EQ(provider.cacheDirectory(), path("/in/cache"));
  EXPECT_EQ(provider.temporaryDirectory(), path("/in/tmp"));
  EXPECT_EQ(provider.homeDirectory(), path("/in/home"));
}

TEST(PathProviderTest, defaults_follow_an_injected_home) {
  ScopedEnvironment scoped(Environment{{"HOME", "/home/tester"}});
  // The scope has cleared the XDG variables, so the two paths can only be built from a home
  // directory, and /in/home must be chosen over /home/tester.
  auto provider = PathProvider::withRoots({.home = "/in/home"});
  EXPECT_EQ(provider.applicationSupportDirectory(), path("/in/home/.local/share/vessalink"));
  EXPECT_EQ(provider.configDirectory(), path("/in/home/.config/vessalink"));
}

mode_t modeOf(const path& directory) {
  struct stat info {};
  EXPECT_EQ(::stat(directory.c_str(), &info), 0) << directory;
  // Drops the file type and keeps the permission bits for owner, group and others. When stat
  // fails, the zeroed struct gives 0 after the failure has been recorded.
  return info.st_mode & 0777;
}

TEST(PathProviderTest, ensure_creates_missing_directories_private) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // Only the temporary directory exists so far, so the support path needs three levels created: a,
  // a/b and a/b/support.
  auto provider = PathProvider::withRoots({.applicationSupport = dir / "a/b/support", .config = dir / "config",
                                           .cache = dir / "cache"});
  // A loose umask must not let others in, nor a tight one shut the owner out.
  auto previousMask = ::umask(0);
  // With a umask of 0 nothing is masked, so the mode found later is the one the provider asked for
  // itself.
  EXPECT_EQ(provider.ensureApplicationSupportDirectory(), dir / "a/b/support");
  EXPECT_EQ(provider.ensureConfigDirectory(), dir / "config");
  ::umask(0277);
  // Under the mask 0277 a directory asked for with 0700 comes out as 0500, which its owner cannot
  // write to. The expected 0700 is therefore not reachable through mkdir's mode alone.
  EXPECT_EQ(provider.ensureCacheDirectory(), dir / "cache");
  ::umask(previousMask);
  // Includes the parents a and a/b, which must be as private as the directory that was asked for.
  for (const auto& created : {dir / "a", dir / "a/b", dir / "a/b/support", dir / "config", dir / "cache"}) {
    EXPECT_EQ(modeOf(created), 0700u) << created;
  }
  EXPECT_EQ(modeOf(dir.path()), 0755u) << "an existing directory keeps its mode";
  // The directory exists by now, so a repeated call must accept it.
  EXPECT_NO_THROW(provider.ensureConfigDirectory());
}

TEST(PathProviderTest, ensure_reports_a_path_blocked_by_a_file) {
  test::TempDir dir;
  // Leaves an empty regular file where a parent directory would be needed. Nothing can be created
  // below it, whatever rights the user running the test has.
  std::fclose(std::fopen((dir / "occupied").c_str(), "w"));
  auto provider = PathProvider::withRoots({.config = dir / "occupied/vessalink"});
  try {
    provider.ensureConfigDirectory();
    FAIL() << "expected a failure";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.code(), "directory_create_failed");
  }
}

}  // namespace
}  // namespace vessa
