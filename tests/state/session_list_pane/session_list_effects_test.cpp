#include "state/session_list_pane/session_list_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../session_catalog/session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::seconds;
using test::kHost;
using test::kPath;

class SessionListEffectsTest : public test::SessionCatalogTest {
 protected:
  ProjectEntry entry(const std::string& id = "p") {
    return {.project = {.id = id, .name = "app", .hostId = kHost, .path = kPath}};
  }
  std::unique_ptr<SessionListEffects> effects(ProjectEntry project) {
    return std::make_unique<SessionListEffects>(*container_, std::move(project),
                                                [this](std::function<void()> work) { frame_.push_back(std::move(work)); });
  }
  // Ends the frame: what was scheduled during it runs.
  void endFrame() {
    auto due = std::move(frame_);
    frame_.clear();
    for (auto& work : due) work();
    runUntilIdle();
  }
  void launch(const std::string& launchId, std::optional<std::string> sessionId, std::string projectId = "p") {
    auto launches = container_->read(newSessionReachingProvider.notifier());
    auto map = launches->state();
    map[launchId] = {.launchId = launchId,
                     .projectId = std::move(projectId),
                     .hostId = kHost,
                     .projectPath = kPath,
                     .startedAt = now(),
                     .agentSessionId = std::move(sessionId)};
    launches->setState(std::move(map));
  }
  bool launchKnown(const std::string& launchId) {
    return container_->read(newSessionReachingProvider)->contains(launchId);
  }

  std::vector<std::function<void()>> frame_;
};

TEST_F(SessionListEffectsTest, many_changes_in_one_frame_schedule_each_kind_once) {
  auto host = effects(entry());
  runUntilIdle();
  EXPECT_EQ(frame_.size(), 3u) << "reaching, restore and auto-draft on creation";
  endFrame();
  ASSERT_TRUE(frame_.empty());

  for (int i = 0; i < 5; ++i) {
    launch("l" + std::to_string(i), std::nullopt);
    runUntilIdle();
  }
  EXPECT_EQ(frame_.size(), 2u) << "the launches schedule reaching and auto-draft, each once";
  endFrame();
  launch("other-project", std::nullopt, "q");
  runUntilIdle();
  EXPECT_TRUE(frame_.empty()) << "another project's launch wakes nothing here";
}

TEST_F(SessionListEffectsTest, a_launch_whose_session_is_listed_is_removed_from_the_launches) {
  const auto listed = session('a', now());
  launch("reached", listed.id);
  launch("waiting", test::sessionId('b'));
  auto host = effects(entry());
  store({listed});
  ASSERT_TRUE(runUntil([&] {
    endFrame();
    return !launchKnown("reached");
  }, seconds(30)));
  EXPECT_TRUE(launchKnown("waiting"));
}

}  // namespace
}  // namespace vessa
