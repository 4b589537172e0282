/*
 * Stores agent rows and tmux sessions in a database and checks the ordered, bucketed list that the
 * catalog builds from them, as well as how often its watchers are notified. Rows and tmux sessions
 * arrive separately, so the tests watch the structure first and wait for settled() before they
 * compare. Expected lists are written as "a@0", an entry and its time bucket. The last test checks
 * the stored page state of a project in the same way.
 */
#include "state/session_catalog/reactive_session_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/observation/agent_tmux_routing.h"
#include "session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

using test::kHost;
using test::kPath;
using test::kProject;
using test::sessionId;

class ReactiveSessionCatalogTest : public test::SessionCatalogTest {
 protected:
  // Watched like a view watches it; counts the notifications it gets.
  const ProjectCatalogSessionStructure& structure() { return *container_->read(projectCatalogSessionStructureProvider(kProject)); }
  // The count is shared between the listener and counts_, so the returned pointer stays valid
  // after the subscriptions are cleared.
  int* watchStructure() {
    auto count = std::make_shared<int>(0);
    subscriptions_.push_back(container_->listen(projectCatalogSessionStructureProvider(kProject),
                                                [count](const auto&, const auto&) { ++*count; }));
    counts_.push_back(count);
    return count.get();
  }
  bool settled() {
    const auto& value = structure();
    return value.rowsLoaded && value.tmuxLoaded;
  }
  // Shortens each entry to the first character of its session id, or to its tmux name when it has
  // no key, followed by the bucket: session a in bucket 0 reads "a@0". An entry without a key must
  // have a tmux name, since that is dereferenced.
  std::vector<std::string> layout() {
    std::vector<std::string> names;
    for (const auto& entry : structure().entries) {
      names.push_back((entry.key ? entry.key->sessionId.substr(0, 1) : *entry.tmuxName) + "@" +
                      std::to_string(entry.bucketIndex));
    }
    return names;
  }

  std::vector<std::shared_ptr<int>> counts_;
};

TEST_F(ReactiveSessionCatalogTest, lists_agents_and_plain_tmux_sessions_and_leaves_out_what_is_not_a_row_of_its_own) {
  const auto listed = session('a', now() - minutes(5));
  // Newer than the listed session, so it would come first if sub-agents were not left out.
  auto subAgent = session('b', now() - minutes(1)).withSpawnedByAgent(true);
  store({listed, subAgent});
  // A row of an agent this build does not know.
  run(database().store().insert(database().hostSessionCatalogs(),
                                HostSessionCatalogsCompanion::insert(kHost, "gemini", sessionId('c'), kPath, "{}", 1, 1,
                                                                     now().millisecondsSinceEpoch()),
                                InsertMode::insertOrReplace));
  // Of the three tmux sessions only "build" becomes an entry. The first carries the name derived
  // from the listed agent's id and is attached to that agent; the draft is left out although it is
  // among the newest.
  storeTmux({tmux(agentTmuxSessionName(listed.id), now(), "claude"), tmux("build", now() - minutes(30)),
             tmux("vc-draft-1", now())});
  watchStructure();
  ASSERT_TRUE(runUntil([&] { return settled(); }));

  EXPECT_EQ(layout(), (std::vector<std::string>{"a@0", "build@0"}));
  EXPECT_EQ(structure().keysByIndexKey, (std::map<std::string, AgentSessionKey>{{listed.indexKey(), keyOf(listed)}}));
  EXPECT_EQ(structure().tmuxKeysByName,
            (std::map<std::string, AgentSessionKey>{{agentTmuxSessionName(listed.id), keyOf(listed)}}))
      << "the tmux session the agent runs in is its, not a row";
}

TEST_F(ReactiveSessionCatalogTest, tells_lists_not_yet_delivered_from_empty_ones) {
  // Stored out of order on purpose: ages of 3, 1 and 2 minutes have to come back as two, three,
  // one.
  storeTmux({tmux("one", now() - minutes(3)), tmux("two", now() - minutes(1)), tmux("three", now() - minutes(2))});
  watchStructure();
  // Read before the loop has run again, so neither list can have been delivered. Both flags are
  // false here, while after settling rowsLoaded is true even though no row exists.
  EXPECT_FALSE(structure().rowsLoaded);
  EXPECT_FALSE(structure().tmuxLoaded);
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_EQ(layout(), (std::vector<std::string>{"two@0", "three@0", "one@0"})) << "no rows, three tmux sessions";
}

TEST_F(ReactiveSessionCatalogTest, a_session_changes_bucket_when_the_epoch_passes_and_not_before) {
  // Session b is one millisecond short of two hours old, which keeps it in bucket 0 beside a,
  // while c at three hours falls into bucket 1.
  store({session('a', now() - hours(1)), session('b', now() - hours(2) + milliseconds(1)),
         session('c', now() - hours(3))});
  const int* notified = watchStructure();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  ASSERT_EQ(layout(), (std::vector<std::string>{"a@0", "b@0", "c@1"}));

  // Takes b to two hours and 4 ms, past the edge, but the structure does not follow the clock by
  // itself.
  advance(milliseconds(5));
  EXPECT_EQ(layout(), (std::vector<std::string>{"a@0", "b@0", "c@1"})) << "time alone recomputes nothing";
  const int before = *notified;
  // A changed epoch makes the structure compute its buckets again at the present time. Only b
  // moves, and the watcher hears of it once.
  container_->read(sessionBucketEpochProvider(kProject).notifier())->changed();
  runUntilIdle();
  EXPECT_EQ(layout(), (std::vector<std::string>{"a@0", "b@1", "c@1"}));
  EXPECT_EQ(*notified, before + 1);
}

TEST_F(ReactiveSessionCatalogTest, a_new_time_inside_the_bucket_notifies_no_dependent) {
  auto moving = session('a', now() - minutes(10));
  store({moving, session('b', now() - minutes(20))});
  const int* notified = watchStructure();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  const int before = *notified;

  moving.updatedAt = (now() - minutes(9)).toUtc();
  store({moving});
  // Reads the time from the rows beneath the structure, which shows that the new value has
  // arrived. Without that wait, an unchanged count might only mean that the update was still on
  // its way.
  const auto rowTime = [&] {
    const auto* rows = container_->read(catalogSessionRowsProvider(kProject)).valueOrNull();
    return rows->front().activitySortMs;
  };
  ASSERT_TRUE(runUntil([&] { return rowTime() == moving.updatedAt->millisecondsSinceEpoch(); }));
  EXPECT_EQ(*notified, before) << "same place, same bucket";

  // Five hours moves a into bucket 1 and behind b, so this time the watcher has to be notified.
  moving.updatedAt = (now() - hours(5)).toUtc();
  store({moving});
  ASSERT_TRUE(runUntil([&] { return *notified == before + 1; }));
  EXPECT_EQ(layout(), (std::vector<std::string>{"b@0", "a@1"}));
}

TEST_F(ReactiveSessionCatalogTest, tied_sessions_keep_the_order_they_had_even_after_the_project_was_left) {
  auto a = session('a', now() - minutes(20));
  const auto b = session('b', now() - minutes(10));
  store({a, b});
  watchStructure();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  ASSERT_EQ(layout(), (std::vector<std::string>{"b@0", "a@0"}));

  a.updatedAt = b.updatedAt;  // the database now lists a first
  store({a});
  // The rows really do list a first by now, so the layout below is held by the earlier order and
  // not by a late delivery.
  ASSERT_TRUE(runUntil([&] {
    return container_->read(catalogSessionRowsProvider(kProject)).valueOrNull()->front().sessionId == a.id;
  }));
  EXPECT_EQ(layout(), (std::vector<std::string>{"b@0", "a@0"}));

  // Drops every watcher and lets the loop run idle, so the structure is built anew by the next
  // watch. Built from the rows alone it would put a first; the old order has to be remembered
  // outside the provider.
  subscriptions_.clear();
  runUntilIdle();
  watchStructure();
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_EQ(layout(), (std::vector<std::string>{"b@0", "a@0"})) << "the order outlives the provider";
}

TEST_F(ReactiveSessionCatalogTest, the_page_state_follows_the_stored_cursor_of_its_own_project_only) {
  subscriptions_.push_back(
      container_->listen(catalogProjectPageStateProvider(kProject), [](const auto&, const auto&) {}));
  const auto state = [&] { return *container_->read(catalogProjectPageStateProvider(kProject)); };
  EXPECT_TRUE(state().loading);
  EXPECT_FALSE(state().resolved);
  ASSERT_TRUE(runUntil([&] { return state().resolved; }));
  // Comparing the whole state also proves that it is no longer loading and has neither page nor
  // error: resolved without a page means that nothing is stored.
  EXPECT_EQ(state(), (CatalogProjectPageState{.resolved = true})) << "no page stored yet";

  const auto writePage = [&](const std::string& hostId, const HostCatalogPageState& page) {
    run(database().applyHostCatalogRefresh({}, hostId, {}, HostCatalogRefreshOptions{.pageState = page}));
  };
  // The first two pages each miss the project in one part, a nested path on the same host and the
  // same path on another host. They are written first, so a match that is too loose could show
  // their cursor instead of "cursor-1".
  writePage(kHost, {.hasMore = true, .nextCursorJson = "other project", .projectPath = "/w/app/nested"});
  writePage("other-box", {.hasMore = true, .nextCursorJson = "other host", .projectPath = kPath});
  writePage(kHost, {.hasMore = true, .nextCursorJson = "cursor-1", .projectPath = kPath});
  ASSERT_TRUE(runUntil([&] { return state().page.has_value(); }));
  EXPECT_EQ(state().page->nextCursorJson, "cursor-1");
  EXPECT_TRUE(state().page->hasMore);
  EXPECT_FALSE(state().loading);

  writePage(kHost, {.hasMore = false, .nextCursorJson = std::nullopt, .projectPath = kPath});
  // The last page stays present with hasMore false and no cursor, which keeps it distinct from
  // having no page at all.
  ASSERT_TRUE(runUntil([&] { return state().page && !state().page->hasMore; }));
  EXPECT_EQ(state().page->nextCursorJson, std::nullopt) << "the last page";
  EXPECT_EQ(state().error, nullptr);
}

}  // namespace
}  // namespace vessa
