/*
 * Runs the agent in a temporary home and checks the session catalog it serves: the endpoint file,
 * the pages a client gets, and what is left after disposal. The first test reaches the agent
 * through a provider container and feeds it project lists by a stream. The others build it by hand
 * and call start and dispose themselves, to control their order. The endpoint file is expected to
 * be there while the agent serves and gone afterwards.
 */
#include "state/projects/project_agent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "services/local_host/local_pty_connector.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "state/projects/projects_provider.h"
#include "support/claude_transcript_lines.h"
#include "support/host_script_harness.h"
#include "support/local_agent_home.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The prompt and the reply are dated 60 and 30 before this, so they stand in order and both
// precede the time given for the file.
constexpr long long kWritten = 1767225600 - 3600;
const ProjectConfig kApp{.id = "app", .name = "app", .hostId = "local", .path = "/w/app"};
const ProjectConfig kLib{.id = "lib", .name = "lib", .hostId = "local", .path = "/w/lib"};

class ProjectAgentTest : public test::LoopTest {
 protected:
  fs::path endpointFile() const { return host_.home() / ".vessalink/session-catalog-endpoint-v1.json"; }
  void writeClaudeSession(const ProjectConfig& project, const std::string& id) {
    // The folder name is derived from the project's path, which is what ties a session to kApp or
    // kLib.
    host_.writeFile(".claude/projects/" + claudeProjectDirName(project.path) + "/" + id + ".jsonl",
                    test::claudePromptLine("Go", kWritten - 60) + test::claudeReplyLine("Done", kWritten - 30),
                    kWritten);
  }
  bool waitInRealTime(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(30));
  }
  // What a device would page of the project, asked again until it holds `count` sessions.
  std::size_t sessionsServedOf(const ProjectConfig& project, std::size_t count) {
    HostSessionCatalogClient client(local_, "local", endpoints_);
    std::size_t served = 0;
    Future<std::optional<SessionCatalogPage>> asking;
    waitInRealTime([&] {
      // One request at a time: while one is under way the poll goes on without starting another.
      if (asking.valid() && !asking.isCompleted()) return false;
      // A request that brings no page leaves the last count standing. With a count of 1, the first
      // pass starts a request and a later one reads its entry and stops. After 30 seconds without
      // success the last count is returned, so the caller's comparison fails with a real number.
      if (asking.valid() && asking.value()) served = asking.value()->entries.size();
      if (served >= count) return true;
      asking = client.page(project.path, 200).start();
      return false;
    });
    return served;
  }

  // Each of the first three members is built from the one before it, and the local handle is
  // opened with the test's environment already in place.
  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
  test::LocalAgentHome environment_{host_.home()};
  std::shared_ptr<SshHandle> local_ = openLocalHandle();
  // The endpoint cache of this test's device alone.
  std::shared_ptr<HostCatalogEndpoints> endpoints_ = std::make_shared<HostCatalogEndpoints>();
};

TEST_F(ProjectAgentTest, the_app_serves_the_sessions_of_this_computers_projects_as_the_list_changes) {
  writeClaudeSession(kApp, "0a1b2c3d-0000-4000-8000-000000000001");
  writeClaudeSession(kLib, "0a1b2c3d-0000-4000-8000-000000000002");
  StreamController<std::vector<ProjectConfig>> projects;
  // Both sessions are on disk from the start, but the list names kApp alone. The session of kLib
  // is asked for after the second list.
  projects.add({kApp});
  // Optional, so that the test can destroy the container midway and watch the server go.
  std::optional<ProviderContainer> container(std::in_place, std::vector<ProviderOverride>{
      test::pathsInsideOverride(root_),
      hostProjectEntitiesProvider.overrideWith([projects](Ref) { return projects.stream(); }),
  });
  auto keep = container->listen(projectAgentProvider, [](const auto&, const auto&) {}, true);
  // This shared pointer outlives the container, which allows the last check to ask the agent
  // itself.
  auto agent = container->read(projectAgentProvider);

  ASSERT_TRUE(waitInRealTime([&] { return agent->serving(); }));
  EXPECT_TRUE(fs::exists(endpointFile()));
  EXPECT_EQ(sessionsServedOf(kApp, 1), 1u);

  projects.add({kApp, kLib});
  EXPECT_EQ(sessionsServedOf(kLib, 1), 1u) << "a later list reaches the owner";

  keep.close();
  container.reset();
  EXPECT_TRUE(waitInRealTime([&] { return !fs::exists(endpointFile()); })) << "the server went with the app";
  EXPECT_FALSE(agent->serving());
}

TEST_F(ProjectAgentTest, a_disposal_during_the_start_fails_it_and_takes_down_what_had_started) {
  auto agent = std::make_shared<ProjectAgent>();
  // Disposal begins before the test waits for the start, so it meets a start that is still under
  // way.
  auto started = agent->start().start();
  auto disposed = agent->dispose().start();

  ASSERT_TRUE(waitInRealTime([&] { return disposed.isCompleted(); }));
  // The wait was for the disposal alone. The start must have ended by then too, so its caller is
  // not left hanging.
  ASSERT_TRUE(started.isCompleted());
  const auto error = started.error();
  const auto* failure = errorAs<StateError>(error);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message(), "Session Catalog disposed");
  EXPECT_FALSE(agent->serving());
  EXPECT_FALSE(fs::exists(endpointFile()));
  EXPECT_TRUE(fs::exists(host_.home() / ".vessalink/session-catalog-v2.sqlite3")) << "the store had been opened";
}

TEST_F(ProjectAgentTest, without_a_home_no_catalog_starts) {
  // Laid over the fixture's environment, whose home still exists on disk, so a catalog put there
  // regardless would be found below. Neither start nor a dispose with nothing to take down may
  // fail.
  test::ScopedEnvironment noHome;
  noHome.set("HOME", "");
  auto agent = std::make_shared<ProjectAgent>();
  run(agent->start());
  EXPECT_FALSE(agent->serving());
  run(agent->dispose());
  EXPECT_FALSE(fs::exists(host_.home() / ".vessalink"));
}

}  // namespace
}  // namespace vessa
