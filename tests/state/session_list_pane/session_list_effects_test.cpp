/*
 * Runs SessionListEffects against a real provider container and catalog database, with the test
 * deciding when a frame ends. Work the effects schedule is collected in frame_ and runs when
 * endFrame() is called, so a test can count it or let it act. Tests usually store sessions, select
 * one through shown(), create the effects, then pump frames until tabs, launches or the selection
 * change. They cover removing launches that were reached, restoring the selected session once and
 * drafting a session for an empty project.
 */
#include "state/session_list_pane/session_list_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "state/session_cards/catalog_session_card_data.h"
#include "state/session_list/session_list_state.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/log_capture.h"
#include "../session_catalog/session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::seconds;
using test::kHost;
using test::kPath;

class SessionListEffectsTest : public test::SessionCatalogTest {
 protected:
  void TearDown() override {
    if (container_) {
      // Tab controllers are disposed while the container still exists, before the base class tears
      // down.
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    SessionCatalogTest::TearDown();
  }
  // A project of the signed-out profile, shown with `kind` and `id` selected.
  ProjectEntry shown(std::optional<std::string> kind, std::optional<std::string> id) {
    const auto project =
        run(database().upsertProject({"", "app", kHost, kPath, std::nullopt, std::nullopt}, "local", false));
    // With no kind, no navigation is stored and the project opens with nothing selected.
    if (kind) run(database().setProjectNavigation("local", project.id, kind, id, std::nullopt, false));
    run(database().setActiveNavigation("local", "project", project.id, "devices", std::nullopt, false));
    // Kept in a member so the selection stays watched after this helper returns.
    selection_ = container_->listen(projectNavSelectionProvider(project.id), [](const auto&, const auto&) {});
    // The database writes reach the provider through the loop. Waiting here means effects created
    // next start from an active selection.
    EXPECT_TRUE(runUntil([&] { return container_->read(projectNavSelectionProvider(project.id))->isActive; }));
    return {.project = project};
  }
  ProjectNavSelection selection(const ProjectEntry& shown) {
    return *container_->read(projectNavSelectionProvider(shown.project.id));
  }
  std::vector<std::shared_ptr<const OpenTab>> tabs() { return container_->read(tabsProvider)->tabs; }
  // Runs frames until `done`; an unknown host is given up only after the
  // host list's wait.
  bool framesUntil(const std::function<bool()>& done) {
    // Each check first ends a frame, because work waiting in frame_ would otherwise never run and
    // the condition could not come true.
    return runUntil([&] {
      endFrame();
      return done();
    }, std::chrono::minutes(10));
  }
  ProjectEntry entry(const std::string& id = "p") {
    return {.project = {.id = id, .name = "app", .hostId = kHost, .path = kPath}};
  }
  std::unique_ptr<SessionListEffects> effects(ProjectEntry project) {
    // Stands in for the frame scheduler: work is queued here and not run, which makes its size the
    // number of things scheduled.
    return std::make_unique<SessionListEffects>(*container_, std::move(project),
                                                [this](std::function<void()> work) { frame_.push_back(std::move(work)); });
  }
  // Ends the frame: what was scheduled during it runs.
  void endFrame() {
    // The queue is taken out before it runs, so work that schedules more work fills the next frame
    // and does not change the vector being looped over. The clear() is needed because a moved-from
    // vector has no guaranteed contents.
    auto due = std::move(frame_);
    frame_.clear();
    for (auto& work : due) work();
    runUntilIdle();
  }
  void launch(const std::string& launchId, std::optional<std::string> sessionId, std::string projectId = "p") {
    auto launches = container_->read(newSessionReachingProvider.notifier());
    // Changes a copy and sets it as the new state, which is what notifies listeners. The default
    // project id matches the one entry() uses.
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
  ProviderSubscription selection_;
};

TEST_F(SessionListEffectsTest, many_changes_in_one_frame_schedule_each_kind_once) {
  auto host = effects(entry());
  runUntilIdle();
  // The counts depend on no frame having ended yet; endFrame() then empties the queue for the next
  // part.
  EXPECT_EQ(frame_.size(), 3u) << "reaching, restore and auto-draft on creation";
  endFrame();
  ASSERT_TRUE(frame_.empty());

  for (int i = 0; i < 5; ++i) {
    launch("l" + std::to_string(i), std::nullopt);
    // Going idle after each launch delivers five separate changes, so the count of 2 shows that
    // work already queued is not queued again.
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
  // This session is never stored, so its launch must stay while the other one goes.
  launch("waiting", test::sessionId('b'));
  auto host = effects(entry());
  store({listed});
  ASSERT_TRUE(runUntil([&] {
    endFrame();
    return !launchKnown("reached");
  }, seconds(30)));
  EXPECT_TRUE(launchKnown("waiting"));
}

// A restore opens the tab once: a closed tab stays closed while the pane
// shows the project, and another project makes it forget.
TEST_F(SessionListEffectsTest, a_selected_agent_session_is_restored_once_unselected_until_the_project_changes) {
  const auto ref = session('a', now());
  store({ref});
  const auto project = shown("agent", ref.id);
  // The row watches its card data; the restore waits for it.
  auto card = container_->listen(catalogSessionCardDataProvider(keyOf(ref)), [](const auto&, const auto&) {});
  auto host = effects(project);
  ASSERT_TRUE(framesUntil([&] { return tabs().size() == 1; }));
  EXPECT_EQ(tabs()[0]->sessionId, ref.id);

  container_->read(tabsProvider.notifier())->close(tabs()[0]->id);
  // Changes the catalog so that the effects have a reason to look again. Without a change, idle
  // frames would prove little about a second restore.
  store({session('b', now())});
  for (int frame = 0; frame < 5; ++frame) endFrame();
  EXPECT_TRUE(tabs().empty()) << "the same selection is not restored twice";

  host->setEntry({.project = {.id = "q", .name = "other", .hostId = kHost, .path = "/w/other"}});
  // Lets the work for the other project run before switching back, so that project is really shown
  // in between.
  endFrame();
  host->setEntry(project);
  EXPECT_TRUE(framesUntil([&] { return tabs().size() == 1; }));
}

// After a restart the selection is known before the session's card data is
// read from the catalog, and no row may be watching it yet.
TEST_F(SessionListEffectsTest, a_restore_waits_for_the_selected_sessions_card_data_with_no_row_watching_it) {
  const auto ref = session('a', now());
  store({ref});
  const auto project = shown("agent", ref.id);
  auto host = effects(project);
  EXPECT_TRUE(framesUntil([&] { return tabs().size() == 1; }));
  ASSERT_EQ(tabs().size(), 1u);
  EXPECT_EQ(tabs()[0]->sessionId, ref.id);
}

// The host is unknown, so the attach fails: it is tried once, not again on
// every change.
TEST_F(SessionListEffectsTest, a_selected_tmux_session_whose_attach_fails_is_not_retried) {
  test::LogCapture logs;
  storeTmux({tmux("build", now())});
  const auto project = shown("tmux", "build");
  auto host = effects(project);
  // A failed attach leaves no tab behind, so the log line is how this test counts attempts.
  const auto attempts = [&] { return logs.linesContaining("restoring tmux session build").size(); };
  ASSERT_TRUE(framesUntil([&] { return attempts() == 1; }));
  // A second tmux session changes the list and gives the effects an occasion to retry.
  storeTmux({tmux("build", now()), tmux("docs", now())});
  for (int frame = 0; frame < 5; ++frame) endFrame();
  EXPECT_EQ(attempts(), 1u);
  EXPECT_TRUE(tabs().empty());
}

TEST_F(SessionListEffectsTest, an_empty_project_gets_one_draft_only_once_a_final_page_confirms_it_empty) {
  storeTmux({});
  const auto project = shown(std::nullopt, std::nullopt);
  auto host = effects(project);
  for (int frame = 0; frame < 5; ++frame) endFrame();
  EXPECT_EQ(selection(project).selectedKind, std::nullopt) << "no final page yet";

  // The refresh brings no sessions but records a page state for this path. That separates a
  // project known to be empty from one that has not been read yet.
  run(database().applyHostCatalogRefresh({}, kHost, {}, {.pageState = HostCatalogPageState{.projectPath = kPath}}));
  ASSERT_TRUE(framesUntil([&] { return selection(project).selectedKind == "new"; }));
  const auto draft = selection(project).selectedId;
  // A launch ends the empty spell for a moment; the draft stays the one made.
  launch("l1", std::nullopt, project.project.id);
  endFrame();
  container_->read(newSessionReachingProvider.notifier())->setState(std::map<std::string, NewSessionReaching>{});
  for (int frame = 0; frame < 5; ++frame) endFrame();
  // Clearing the launches makes the project empty again. A second draft would have replaced the
  // selected id, so an equal id shows that none was made.
  EXPECT_EQ(selection(project).selectedId, draft);
}

}  // namespace
}  // namespace vessa
