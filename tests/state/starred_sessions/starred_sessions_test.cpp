/*
 * Tests writing session marks and the providers that list and summarise them, on a real database.
 * The writer stores each mark under the profile that the overridden scope provider gives, and the
 * tests read it back either straight from the table or through a watched provider. Providers
 * follow the database with a delay, so those reads wait with runUntil, while direct reads can
 * follow a write at once. The profile in use is shared fixture state and is changed through
 * useProfile.
 */
#include "state/starred_sessions/starred_sessions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/row_queries.h"
#include "state/auth/project_scope.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

constexpr char kUser[] = "user-1";
constexpr char kProject[] = "project-1";

// Designated initializers have to follow the order in which SessionRoleKey declares its members,
// so a new one must be put in its place and not just at the end.
SessionRoleKey agentSession(std::string id) {
  return {.agent = "claude",
          .hostId = "host-1",
          .projectId = kProject,
          .projectPath = "/work/app",
          .sessionId = std::move(id),
          .sessionKind = "agent",
          .title = "Fix the build"};
}

// No agent is set, so the stored mark has none. The name serves as both id and title, which is why
// it is copied and not moved.
SessionRoleKey tmuxSession(std::string name, std::string projectId = kProject) {
  return {.hostId = "host-1",
          .projectId = std::move(projectId),
          .projectPath = "/work/app",
          .sessionId = name,
          .sessionKind = "tmux",
          .title = name};
}

// Real marks in a real database, under whichever profile the test names;
// none stands for an account scope that is suspended or not known yet.
class StarredSessionsTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {projectScopeProfileIdProvider.overrideWith(
        [this](Ref) { return std::make_shared<const std::optional<std::string>>(profile_); })};
  }
  void useProfile(std::optional<std::string> profile) {
    profile_ = std::move(profile);
    // The provider keeps its last value until it is invalidated; setting the member alone would
    // leave the writer on the old profile.
    container_->invalidate(projectScopeProfileIdProvider);
  }
  // Read anew on each call, so a test doesn't hold on to a writer from before a change of profile.
  StarredSessionsWriter& writer() { return *container_->read(starredSessionsWriterProvider); }
  // Goes past the writer and the scope, so a test can look into a profile other than the one in
  // use.
  std::optional<StarredSession> stored(const std::string& profile, const std::string& sessionId) {
    return firstRow(run(database().store().select(
        database().accountStarredSessions(),
        matching("profile_id = ? AND session_id = ?", {SqlValue(profile), SqlValue(sessionId)}))));
  }
  // The summary once it has caught up with the database.
  ProjectStarredSessionIds summaryWhen(const ProjectStarredSessionsKey& key,
                                       const std::function<bool(const ProjectStarredSessionIds&)>& ready) {
    const auto provider = projectStarredSessionIdsProvider(key);
    // Watching keeps the provider alive between checks, so it can go on receiving database changes
    // during the wait.
    watched(provider);
    const ProjectStarredSessionIds* summary = nullptr;
    // EXPECT is used because ASSERT can't stand in a function that returns a value. On a timeout
    // the failure is reported and the last summary, or an empty one, is returned.
    EXPECT_TRUE(runUntil([&] {
      summary = container_->read(provider).valueOrNull();
      return summary && ready(*summary);
    }));
    // Returned as a copy, since the pointer refers to a value the provider holds and may replace
    // at its next update.
    return summary ? *summary : ProjectStarredSessionIds();
  }

  std::optional<std::string> profile_ = kUser;
};

TEST_F(StarredSessionsTest, roles_done_and_hidden_are_kept_apart_in_the_stored_mark) {
  EXPECT_EQ(run(writer().setRole(agentSession("s1"), SessionListRole::pinned)), SetSessionRoleResult::applied);
  const auto pinned = stored(kUser, "s1").value();
  EXPECT_EQ(pinned.listRole, "pinned");
  EXPECT_TRUE(pinned.starred);
  EXPECT_FALSE(pinned.done || pinned.hidden);
  EXPECT_EQ(pinned.agent, std::optional<std::string>("claude"));
  EXPECT_EQ(pinned.title, std::optional<std::string>("Fix the build"));
  EXPECT_TRUE(pinned.localPendingSync && pinned.localPendingCloudSync);

  run(writer().setRole(agentSession("s1"), SessionListRole::starred));
  // The clock isn't moved between the two changes, so the writer has to push the time on itself:
  // pinned at second T, then starred at T+1. Otherwise the two would tie and neither would count
  // as newer.
  EXPECT_EQ(stored(kUser, "s1")->starredAt.secondsSinceEpoch(), pinned.starredAt.secondsSinceEpoch() + 1)
      << "two changes within one second";

  run(writer().setDone(agentSession("s1"), true));
  run(writer().setHidden(agentSession("s1"), true));
  // Taking the role away comes last, to show that it clears neither done nor hidden.
  run(writer().setRole(agentSession("s1"), SessionListRole::none));
  EXPECT_EQ(run(writer().roleOf(agentSession("s1"))), SessionListRole::none);
  EXPECT_TRUE(run(writer().isDone(agentSession("s1"))));
  EXPECT_TRUE(run(writer().isHidden(agentSession("s1"))));
  EXPECT_FALSE(run(writer().isHidden(agentSession("never-marked"))));

  // Without a role the mark still lists, for being done and hidden.
  watched(starredSessionsProvider);
  ASSERT_TRUE(runUntil([&] {
    const auto* rows = container_->read(starredSessionsProvider).valueOrNull();
    return rows && rows->size() == 1 && rows->front().listRole == "none";
  }));
}

TEST_F(StarredSessionsTest, the_profile_decides_where_marks_go_and_none_writes_nothing) {
  useProfile("local");
  run(writer().setRole(tmuxSession("vc-build"), SessionListRole::followUp));
  const auto signedOut = stored("local", "vc-build").value();
  EXPECT_TRUE(signedOut.localPendingSync);
  EXPECT_FALSE(signedOut.localPendingCloudSync) << "the device-local profile has no backend";
  EXPECT_EQ(signedOut.agent, std::nullopt);

  useProfile(std::nullopt);
  // Without a profile the call still reports applied, though nothing is stored; the lookups below
  // show that the result alone doesn't prove a write.
  EXPECT_EQ(run(writer().setRole(tmuxSession("vc-other"), SessionListRole::pinned)), SetSessionRoleResult::applied);
  run(writer().setHidden(tmuxSession("vc-build"), true));
  run(writer().setDone(tmuxSession("vc-build"), true));
  // The mark does exist with followUp under "local", but reads go by the current profile too, so
  // without one the answer is the default.
  EXPECT_EQ(run(writer().roleOf(tmuxSession("vc-build"))), SessionListRole::none);
  EXPECT_FALSE(run(writer().isDone(tmuxSession("vc-build"))));
  EXPECT_EQ(stored("local", "vc-other"), std::nullopt);
  const auto untouched = stored("local", "vc-build").value();
  EXPECT_FALSE(untouched.hidden || untouched.done);

  // Views waiting for the list get an answer, not a spinner.
  watched(starredSessionsProvider);
  ASSERT_TRUE(runUntil([&] { return container_->read(starredSessionsProvider).hasValue(); }));
  EXPECT_TRUE(container_->read(starredSessionsProvider).valueOrNull()->empty());
  EXPECT_EQ(summaryWhen({std::nullopt, kProject}, [](const auto&) { return true; }), ProjectStarredSessionIds());
}

TEST_F(StarredSessionsTest, the_project_summary_follows_the_stored_marks_of_its_project) {
  run(writer().setRole(agentSession("starred"), SessionListRole::starred));
  run(writer().setRole(agentSession("pinned-first"), SessionListRole::pinned));
  // Makes vc-pinned 5 seconds newer than pinned-first, which fixes the order expected of the
  // pinned list.
  advance(std::chrono::seconds(5));
  run(writer().setRole(tmuxSession("vc-pinned"), SessionListRole::pinned));
  run(writer().setRole(tmuxSession("vc-follow"), SessionListRole::followUp));
  run(writer().setHidden(agentSession("starred"), true));
  run(writer().setRole(tmuxSession("vc-elsewhere", "project-2"), SessionListRole::starred));
  // A role name this build does not know falls back to the legacy flag.
  run(writer().setRole(agentSession("legacy"), SessionListRole::starred));
  // Written straight to the table because the writer takes only known roles. The update touches
  // just the role text, so the starred flag set a moment ago remains and decides the result.
  run(database().store().update(database().accountStarredSessions(),
                                AccountStarredSessionsCompanion{.listRole = std::string("favourite")},
                                matching("session_id = ?", {SqlValue("legacy")})));

  // The legacy mark was added after all the others, so a summary that contains it has caught up
  // with those as well.
  const auto summary = summaryWhen({kUser, kProject}, [](const auto& ids) { return ids.containsAgent("legacy"); });
  EXPECT_EQ(summary.starredAgentIds(), (std::vector<std::string>{"legacy", "starred"}));
  EXPECT_EQ(summary.hiddenAgentIds(), (std::vector<std::string>{"starred"})) << "hidden keeps its role";
  EXPECT_EQ(summary.followUpTmuxNames(), (std::vector<std::string>{"vc-follow"}));
  EXPECT_TRUE(summary.starredTmuxNames().empty()) << "another project's mark";
  ASSERT_EQ(summary.pinned().size(), 2u);
  EXPECT_EQ(summary.pinned()[0].sessionId, "vc-pinned") << "most recently pinned first";
  EXPECT_EQ(summary.pinnedAgentIds(), (std::vector<std::string>{"pinned-first"}));

  // Removing one pin must leave the other in place, and the summary has to pick up the change
  // while it is already being watched.
  run(writer().setRole(agentSession("pinned-first"), SessionListRole::none));
  const auto unpinned = summaryWhen({kUser, kProject}, [](const auto& ids) { return ids.pinnedAgentIds().empty(); });
  EXPECT_EQ(unpinned.tmuxRole("vc-pinned"), SessionListRole::pinned);
}

}  // namespace
}  // namespace vessa
