/*
 * Creates tmux sessions on a host, discovers them through TmuxService, stores the listing in the
 * database and expects hostAllTmuxSessionsProvider to give the same sessions back. The suite runs
 * once for each route of tmuxHostRoutes. storeListing is the writing side and watched the reading
 * side; both use the fixture's one container, so a new listing reaches the provider that is
 * already being listened to.
 */
#include "state/host_sessions/host_all_tmux_sessions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "services/host_sessions/tmux_listing.h"
#include "support/temp_paths.h"
#include "../../services/host_sessions/tmux_host_test.h"

namespace vessa {
namespace {

class HostAllTmuxSessionsTest : public test::TmuxHostTest {
 protected:
  // The base set-up may skip the test, and a skip returns just from that function, so it is asked
  // for here before the container is built.
  void SetUp() override {
    TmuxHostTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
  }
  // The subscription goes before its container, and the loop then runs until no outside work is
  // left, so that nothing is still under way when the base class takes its own parts down.
  void TearDown() override {
    keep_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    TmuxHostTest::TearDown();
  }

  // What the host's tmux lists now, stored as the session list stores it.
  std::vector<TmuxSession> storeListing(const std::string& hostId, const ProjectConfig& project) {
    const auto listing = run(TmuxService().discover(sharedHandle(), {project}));
    std::map<std::string, std::string> projectPaths;
    std::vector<TmuxSession> sessions;
    for (const auto& entry : listing.projects) {
      for (const auto& session : entry.sessions) {
        // Every discovered session is stored, but a path is noted just for those listed under the
        // given project. With app, "bound" maps to the app directory and "loose" has no entry.
        if (entry.project.id == project.id) projectPaths[session.name] = project.path;
        sessions.push_back(session);
      }
    }
    run(container_->read(databaseProvider)->replaceHostTmuxSessions(hostId, projectPaths, sessions));
    return sessions;
  }

  // Keeps the subscription in keep_ so that it outlasts this call. The returned value may still be
  // loading, so callers run the loop until it has one.
  AsyncValue<std::vector<TmuxSession>> watched(const std::string& hostId) {
    keep_ = container_->listen(hostAllTmuxSessionsProvider(hostId), [](const auto&, const auto&) {});
    return container_->read(hostAllTmuxSessionsProvider(hostId));
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
};

TEST_P(HostAllTmuxSessionsTest, gives_every_stored_session_of_the_host_with_its_binding) {
  std::filesystem::create_directories(home() / "app");
  const ProjectConfig app{.id = "app", .name = "app", .hostId = "box", .path = (home() / "app").string()};
  tmux().newSession("bound", "sleep 600", home() / "app");
  tmux().newSession("loose", "sleep 600");
  for (auto [option, value] : {std::pair<std::string, std::string>{"@vessa_agent", "claude"},
                               {"@vessa_session_id", "0b6f9c1e-0000-4000-8000-000000000001"},
                               {"@vessa_runtime_id", "0c7a0d2f-0000-4000-8000-000000000002"},
                               {"@vessa_launch_id", "launch-1"},
                               {"@vessa_project_path", app.path}}) {
    // The "=" makes tmux match the session name exactly instead of accepting a prefix.
    tmux().tmuxOrThrow({"set-option", "-t", "=bound:", option, value});
  }
  auto listed = storeListing("box", app);
  run(container_->read(databaseProvider)->replaceHostTmuxSessions("other", {}, {listed[0]}));

  auto stored = watched("box");
  // The predicate assigns to stored on each try, so the value that ended the wait is the one
  // examined below.
  ASSERT_TRUE(runUntil([&] { return (stored = container_->read(hostAllTmuxSessionsProvider("box"))).hasValue(); }));
  std::map<std::string, TmuxSession> byName;
  for (const auto& session : *stored.valueOrNull()) byName.emplace(session.name, session);
  ASSERT_EQ(byName.size(), 2u) << "a session of a project and one of none, and not the other host's";
  for (const auto& session : listed) {
    EXPECT_EQ(byName.at(session.name), session) << session.name << " came back as it was listed";
  }
  // Asserted, not just expected, because the next line dereferences the binding.
  ASSERT_TRUE(byName.at("bound").binding);
  EXPECT_EQ(byName.at("bound").binding->runtimeId, "0c7a0d2f-0000-4000-8000-000000000002");
  EXPECT_FALSE(byName.at("loose").binding);

  // A session that ends is gone with the next listing.
  tmux().tmuxOrThrow({"kill-session", "-t", "=loose"});
  // The second listing replaces the host's rows, and the subscription from watched is still open,
  // so the provider is expected to drop to one session without a new listen.
  storeListing("box", app);
  ASSERT_TRUE(runUntil([&] { return container_->read(hostAllTmuxSessionsProvider("box")).valueOrNull()->size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Routes, HostAllTmuxSessionsTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
