/*
 * Checks what hiding a session does to stored navigation, the last real session and the open tabs,
 * with the reveal switch off and on. The tests hide through marks() and read the result back from
 * the database and the providers. With the reveal off, a hidden session is dismissed straight
 * away; with it on, dismissal waits until the reveal ends, by set(false) or by coming back after
 * 60 s out of view. Much of this finishes asynchronously, so the tests use runUntil for a state
 * that must arrive and runUntilIdle before checking that something stayed as it was.
 */
#include "state/hidden_sessions/hidden_sessions_reveal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "state/app_core/app_visibility.h"
#include "state/auth/project_scope.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/last_real_session.h"
#include "state/navigation/nav_context.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/terminal/open_tabs.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The path is "/w/p1" whatever projectId is given. The callers here pass "p1", whose stored path
// in SetUp is the same.
SessionRoleKey agentKey(std::string projectId, std::string id) {
  return {.agent = "claude",
          .hostId = "local",
          .projectId = std::move(projectId),
          .projectPath = "/w/p1",
          .sessionId = std::move(id),
          .sessionKind = "agent",
          .title = "Fix the build"};
}

// Real marks, navigation and tabs over a real database, signed out; the
// application's visibility is the test's switch.
class HiddenSessionsRevealTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    for (const char* id : {"p1", "p2"}) {
      run(database().upsertProject({id, id, "local", std::string("/w/") + id, std::nullopt, std::nullopt}, "local",
                                   false));
    }
    // These are taken before a test body acts, and the idle run lets the work they start settle,
    // so that later changes come from the test itself.
    watched(navFinalProvider);
    watched(lastRealSessionProvider);
    watched(starredSessionsProvider);
    watched(hiddenSessionsRevealProvider);
    runUntilIdle();
  }
  std::vector<ProviderOverride> extraOverrides() override {
    // visible_ is shared with the provider, so setValue() in a test takes effect directly.
    // profile_ is read when the closure runs, so a test that changes it must also invalidate the
    // provider.
    return {appVisibleProvider.overrideWithValue(visible_),
            projectScopeProfileIdProvider.overrideWith(
                [this](Ref) { return std::make_shared<const std::optional<std::string>>(profile_); })};
  }

  HiddenSessionsReveal& reveal() { return *container_->read(hiddenSessionsRevealProvider.notifier()); }
  bool revealed() { return *container_->read(hiddenSessionsRevealProvider); }
  StarredSessionsWriter& marks() { return *container_->read(starredSessionsWriterProvider); }
  TabsNotifier& tabs() { return *container_->read(tabsProvider.notifier()); }

  // Waits until the final navigation reports the id, since recording goes through the writer
  // first. The wait looks at the session id alone, not at the project. A failing ASSERT leaves
  // just this helper, and the test body goes on.
  void select(const std::string& projectId, const std::string& kind, const std::string& id) {
    run(container_->read(activeNavigationWriterProvider)->record(projectId, kind, id));
    ASSERT_TRUE(runUntil([&] { return container_->read(navFinalProvider)->selectedSessionId == id; }));
  }
  // The projects whose stored navigation still selects the session.
  std::vector<std::string> selecting(const std::string& projectId, const std::string& id) {
    return run(database().projectsSelectingSessions("local", {{projectId, id, "agent"}}));
  }
  // Tabs are one per host and session: the same id on another host is another tab.
  void openTab(const std::string& projectId, const std::string& id, const std::string& hostId = "local") {
    AgentSessionRef session;
    session.id = id;
    session.filePath = "/home/u/.claude/projects/-w/" + id + ".jsonl";
    // Opening without selecting keeps the navigation that select() recorded, so tabs and selection
    // can be checked apart.
    tabs().openAgentSession(std::nullopt, nullptr, hostId, projectId, "/w/" + projectId, session, {.select = false});
  }
  std::vector<std::string> openSessionIds() {
    std::vector<std::string> ids;
    // A tab without a session appears as "-", so an unexpected one breaks the comparison instead
    // of vanishing from it. The ids keep the order of the tabs.
    for (const auto& tab : container_->read(tabsProvider)->tabs) ids.push_back(tab->sessionId.value_or("-"));
    return ids;
  }
  bool noneHidden() {
    const auto* rows = container_->read(starredSessionsProvider).valueOrNull();
    // No rows yet counts as "not known", so a runUntil on this keeps waiting. A loaded but empty
    // list gives true.
    if (rows == nullptr) return false;
    for (const StarredSession& row : *rows) {
      if (row.hidden) return false;
    }
    return true;
  }
  // Hides while the reveal is on, so nothing is dismissed yet.
  void hideRevealed(const std::string& id) {
    // The reveal must be on before the mark is written; the other way round the session would be
    // dismissed at once. It is still on when this returns, so the caller decides how it ends.
    reveal().set(true);
    run(marks().setHidden(agentKey("p1", id), true));
    runUntilIdle();
  }

  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
  std::optional<std::string> profile_ = "local";
};

TEST_F(HiddenSessionsRevealTest, a_session_hidden_while_nothing_is_revealed_leaves_navigation_memory_and_tabs) {
  select("p2", "agent", "s1");  // the same id under another project stays selected there
  select("p1", "agent", "s1");
  openTab("p1", "s1");
  openTab("p1", "s2");
  openTab("p2", "s1", "other-host");
  // Without this wait the later check that p1 is gone from the last real sessions could pass
  // because p1 had not arrived there yet.
  ASSERT_TRUE(runUntil([&] { return container_->read(lastRealSessionProvider)->contains("p1"); }));

  run(marks().setHidden(agentKey("p1", "s1"), true));
  ASSERT_TRUE(runUntil([&] { return selecting("p1", "s1").empty(); }));
  // The stored selection is one of several things cleared, so the rest gets time to finish before
  // it is checked.
  runUntilIdle();
  EXPECT_FALSE(container_->read(lastRealSessionProvider)->contains("p1"));
  // The tabs were opened as s1, s2, s1; closing the first leaves s2 and then the s1 of p2, which
  // shares just the id with the hidden session.
  EXPECT_EQ(openSessionIds(), (std::vector<std::string>{"s2", "s1"})) << "p1's s1 closed, p2's s1 kept";
  EXPECT_EQ(selecting("p2", "s1"), std::vector<std::string>{"p2"});
}

TEST_F(HiddenSessionsRevealTest, the_reveal_keeps_hidden_sessions_until_it_ends) {
  select("p1", "agent", "s1");
  openTab("p1", "s1");
  hideRevealed("s1");
  EXPECT_EQ(selecting("p1", "s1"), std::vector<std::string>{"p1"});
  EXPECT_EQ(openSessionIds(), std::vector<std::string>{"s1"});

  reveal().set(true);  // no change, nothing dismissed
  runUntilIdle();
  EXPECT_EQ(openSessionIds(), std::vector<std::string>{"s1"});

  // Ending the reveal applies the dismissal that was held back: the tab closes and the stored
  // selection goes, without the mark being written again.
  reveal().set(false);
  ASSERT_TRUE(runUntil([&] { return openSessionIds().empty(); }));
  EXPECT_TRUE(selecting("p1", "s1").empty());
}

TEST_F(HiddenSessionsRevealTest, coming_back_after_sixty_seconds_out_of_view_ends_the_reveal) {
  struct Case {
    Duration away;
    bool stillRevealed;
  };
  // The two cases stand on either side of the limit: 59 s keeps the reveal, and exactly 60 s ends
  // it.
  for (const Case& c : {Case{std::chrono::seconds(59), true}, Case{std::chrono::seconds(60), false}}) {
    SCOPED_TRACE(c.away.count());
    openTab("p1", "s1");
    hideRevealed("s1");
    visible_->setValue(false);
    // In the 59 s case the two absences come to about 88 s together. Were they added up, the
    // reveal would end and the case would fail.
    advance(c.away / 2);
    visible_->setValue(true);  // shown again early: the clock starts anew
    visible_->setValue(false);
    advance(c.away);
    visible_->setValue(true);
    EXPECT_EQ(revealed(), c.stillRevealed);
    // Closing the tab waits on a database read done on a worker.
    if (c.stillRevealed) {
      runUntilIdle();
      EXPECT_EQ(openSessionIds(), std::vector<std::string>{"s1"});
    } else {
      EXPECT_TRUE(runUntil([&] { return openSessionIds().empty(); }));
    }
    // Both rounds use the same session and container, so the mark, the reveal and the tabs are put
    // back before the next one starts.
    run(marks().setHidden(agentKey("p1", "s1"), false));
    ASSERT_TRUE(runUntil([&] { return noneHidden(); }));  // so ending the reveal dismisses nothing late
    reveal().set(false);
    for (const auto& tab : container_->read(tabsProvider)->tabs) tabs().close(tab->id);
    runUntilIdle();
  }
}

TEST_F(HiddenSessionsRevealTest, the_time_out_of_view_counts_from_the_first_of_two_hides) {
  hideRevealed("s1");
  visible_->setValue(false);
  advance(std::chrono::seconds(40));
  // Being hidden again while already hidden must not restart the clock: 40 s + 20 s reaches the 60
  // s limit, while a restart would count 20 s and keep the reveal on.
  visible_->setValue(false);
  advance(std::chrono::seconds(20));
  visible_->setValue(true);
  EXPECT_FALSE(revealed());
}

TEST_F(HiddenSessionsRevealTest, without_a_profile_dismissing_does_nothing) {
  select("p1", "agent", "s1");
  openTab("p1", "s1");
  profile_ = std::nullopt;
  // Makes the provider run its closure again and pick up the empty profile; until then it could
  // still hold "local".
  container_->invalidate(projectScopeProfileIdProvider);
  run(reveal().dismiss({{"p1", "s1", "agent"}}));
  EXPECT_EQ(openSessionIds(), std::vector<std::string>{"s1"});
  EXPECT_EQ(selecting("p1", "s1"), std::vector<std::string>{"p1"});
}

TEST_F(HiddenSessionsRevealTest, the_hidden_count_follows_the_profiles_marks) {
  watched(hiddenSessionCountProvider);
  const auto count = [&] { return container_->read(hiddenSessionCountProvider).valueOrNull(); };
  // The count has no value while it loads, hence the null check before it is compared with 0.
  ASSERT_TRUE(runUntil([&] { return count() && *count() == 0; }));
  hideRevealed("s1");
  run(marks().setHidden(agentKey("p1", "s2"), true));
  ASSERT_TRUE(runUntil([&] { return *count() == 2; }));
  run(marks().setHidden(agentKey("p1", "s1"), false));
  ASSERT_TRUE(runUntil([&] { return *count() == 1; }));
  // The mark on s2 is still stored, yet the count drops from 1 to 0, because without a profile
  // there are no marks to count.
  profile_ = std::nullopt;
  container_->invalidate(projectScopeProfileIdProvider);
  ASSERT_TRUE(runUntil([&] { return count() && *count() == 0; }));
}

TEST_F(HiddenSessionsRevealTest, the_hide_explanation_is_confirmed_once_per_run) {
  EXPECT_FALSE(reveal().hideExplanationShown());
  reveal().confirmHideExplanation();
  // Switching the reveal on and off after the confirmation must not bring the explanation back.
  reveal().set(true);
  reveal().set(false);
  EXPECT_TRUE(reveal().hideExplanationShown());
}

}  // namespace
}  // namespace vessa
