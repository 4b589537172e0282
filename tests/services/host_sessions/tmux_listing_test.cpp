#include "services/host_sessions/tmux_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/io/process_runner.h"
#include "services/host_sessions/tmux_host_test.h"

namespace vessa {
namespace {

class TmuxDiscoverTest : public test::TmuxHostTest {
 protected:
  ProjectConfig project(const std::string& id, const std::string& relative) {
    auto path = home() / relative;
    std::filesystem::create_directories(path);
    return {id, id, "host", path.string(), std::nullopt};
  }

  std::vector<std::string> namesOf(const ProjectEntry& entry) {
    std::vector<std::string> names;
    for (const auto& session : entry.sessions) names.push_back(session.name);
    return names;
  }
};

TEST_P(TmuxDiscoverTest, lists_sessions_with_bindings_by_project_in_one_round_trip) {
  const auto app = project("app", "app");
  const auto idle = project("idle", "idle");
  std::filesystem::create_directories(home() / "app/src");
  std::filesystem::create_directories(home() / "elsewhere");
  tmux().newSession("plain", "sleep 600", home() / "app/src");
  tmux().newSession("with|bar", "sleep 600", home() / "app");
  tmux().newSession("bound", "sleep 600", home() / "app");
  tmux().newSession("loose", "sleep 600", home() / "elsewhere");
  for (auto [option, value] : {std::pair{"@vessa_agent", "claude"},
                               {"@vessa_session_id", "0b6f9c1e-aaaa"},
                               {"@vessa_runtime_id", "rt-1"},
                               {"@vessa_profile_id", "work"}}) {
    tmux().tmuxOrThrow({"set-option", "-t", "=bound:", option, value});
  }
  // An option value that tries to end the session listing early.
  tmux().tmuxOrThrow({"set-option", "-t", "=loose:", "@vessa_launch_id", "x\n###VC_TMUX_PANES###\n__NO_TMUX__"});

  auto result = run(TmuxService().discover(sharedHandle(), {app, idle}));
  ASSERT_EQ(result.projects.size(), 3u);
  EXPECT_EQ(result.projects[0].project, app);
  EXPECT_EQ(namesOf(result.projects[0]), (std::vector<std::string>{"bound", "plain", "with|bar"}));
  EXPECT_TRUE(result.projects[0].lastActivity.has_value());
  EXPECT_EQ(result.projects[1].project, idle);
  EXPECT_TRUE(result.projects[1].sessions.empty());
  EXPECT_EQ(result.projects[2].project, unsortedProject());

  const auto& bound = result.projects[0].sessions[0];
  EXPECT_EQ(bound.id.front(), '$');
  EXPECT_EQ(bound.paneCommand, "sleep");
  EXPECT_EQ(bound.windows, 1);
  EXPECT_FALSE(bound.attached);
  EXPECT_EQ(bound.binding, (TmuxAgentBinding{"claude", "0b6f9c1e-aaaa", "rt-1", std::nullopt, std::nullopt, "work",
                                             std::nullopt, std::nullopt}));
  EXPECT_EQ(result.projects[0].sessions[1].binding, std::nullopt);
}

TEST_P(TmuxDiscoverTest, no_server_gives_empty_projects_and_no_unsorted) {
  const auto app = project("app", "app");
  auto result = run(TmuxService().discover(sharedHandle(), {app}));
  ASSERT_EQ(result.projects.size(), 1u);
  EXPECT_TRUE(result.projects[0].sessions.empty());
}

class TmuxDiscoverWithoutTmuxTest : public test::LoopTest {};

TEST_F(TmuxDiscoverWithoutTmuxTest, a_host_without_tmux_fails_with_tmux_missing) {
  // tmux is hidden from the host's shell in a mount namespace of its own.
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || !test::TmuxFixture::available() ||
      run(runProcess({.argv = {"unshare", "--mount", "--propagation", "private", "true"}})).exitCode != 0) {
    GTEST_SKIP() << "needs root and mount namespaces to hide tmux";
  }
  test::TmuxFixture tmux({.exportToProcess = true});
  auto shell = tmux.home() / "no-tmux-shell";
  {
    std::ofstream script(shell);
    script << "#!/bin/sh\nexec unshare --mount --propagation private /bin/sh -c "
              "'mount --bind /dev/null \"$(command -v tmux)\" && exec /bin/sh \"$@\"' sh \"$@\"\n";
  }
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  const char* oldShell = std::getenv("SHELL");
  std::string savedShell = oldShell ? oldShell : "";
  setenv("SHELL", shell.c_str(), 1);
  LocalLoginEnvironment::shared().forget();
  auto failure = failureOf(TmuxService().discover(openLocalHandle(), {}));
  if (oldShell) {
    setenv("SHELL", savedShell.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
  LocalLoginEnvironment::shared().forget();
  EXPECT_TRUE(errorAs<TmuxMissing>(failure));
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxDiscoverTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
