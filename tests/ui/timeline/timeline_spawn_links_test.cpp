/*
 * Shows a chat whose sub-agent call has already succeeded and checks that the live-tools callback
 * still reports that call. Two overridden providers make the link: one leads from the agent id to
 * a thread, the other from the session to a running job on that thread. The second also records
 * the project key it is asked for, which the test compares with the tab's project.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/chat/spawn_projections.h"

#include "timeline_window_fixture.h"

namespace vessa {
namespace {

constexpr const char* kPath = "/home/u/.claude/projects/-w/s1.jsonl";
const std::string kThread = "019a7c2e-thread";

// The project's session list knows a running Codex job that session s1's
// sub-agent "a1" started.
class TimelineSpawnLinksTest : public test::TimelineWindowTest {
 protected:
  std::vector<ProviderOverride> moreOverrides() override {
    return {
        spawnByAgentIdProvider.overrideWith([](Ref, const ProjectKey&) {
          // The thread id here must equal the one in the job below, because the two maps meet on
          // it.
          return std::make_shared<const SpawnByAgentId>(SpawnByAgentId{{"a1", {kThread}}});
        }),
        codexSpawnJobsBySessionIdProvider.overrideWith([this](Ref, const ProjectKey& key) {
          projects_.push_back(key);
          CodexSpawnJobsBySessionId jobs;
          jobs["s1"] = {CodexSpawnJob{.taskId = "task-1-a", .threadId = kThread, .sessionId = "s1", .status = "running"}};
          return std::make_shared<const CodexSpawnJobsBySessionId>(std::move(jobs));
        }),
    };
  }
  static ChatSessionData chatWithFinishedSubagentCall() {
    auto call = std::make_shared<ToolCallBlock>("sub-1", std::nullopt, "Task", ToolKind::subagent, "Review the parser");
    // The call is finished by its own status, so it can count as live only through agentId "a1"
    // and the linked job.
    call->status = ToolStatus::success;
    call->agentId = "a1";
    call->agentType = "codex";
    return test::chatOf("s1", {std::make_shared<UserTextBlock>("p0", std::nullopt, "Ask Codex to review"), call});
  }
  std::vector<ProjectKey> projects_;
};

TEST_F(TimelineSpawnLinksTest, a_finished_sub_agent_call_whose_codex_job_still_runs_counts_as_live_work) {
  // Copied so that the path can be set before the timeline is shown; it becomes the second half of
  // the expected project key.
  auto tab = std::make_shared<OpenTab>(*test::tabShowing("t1", test::agentSessionAt(AgentKind::claude, "s1", kPath)));
  tab->path = "/w";
  std::optional<LiveToolsProjection> reported;
  ui::TimelineCallbacks callbacks;
  callbacks.onLiveTools = [&](const std::string&, const LiveToolsProjection& projection) { reported = projection; };
  showTimeline(tab, std::move(callbacks));
  deliver(kPath, chatWithFinishedSubagentCall());
  // An assertion, because the lines below dereference the optional and take the front of the list.
  ASSERT_TRUE(pumpUntil([&] { return reported && !reported->agentTools.empty(); }))
      << "the call itself has finished: only its job keeps it live";
  EXPECT_EQ(reported->agentTools.front()->id, "sub-1");
  EXPECT_TRUE(reported->linked);
  ASSERT_FALSE(projects_.empty());
  EXPECT_EQ(projects_.front(), (ProjectKey{"box", "/w"})) << "looked up in the tab's project";
}

}  // namespace
}  // namespace vessa
