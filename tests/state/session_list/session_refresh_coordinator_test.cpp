/*
 * Checks when and in which order projects are refreshed: the selected one at once and again with
 * each tick, the others of connected hosts in batches of three. CountingRefresh stands in for the
 * real operation, notes key, generation, priority and time of each start and answers with a
 * finished round, so the timing seen is the coordinator's own. A selection goes in through
 * selectionProvider, which the overridden navFinalProvider watches and turns into the active
 * project. Tests move the clock with advance() and measure from the moment the coordinator was
 * built.
 */
#include "state/session_list/session_refresh_coordinator.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "state/agent_sessions/agent_session_refresh.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"
#include "state/session_list/project_nav_providers.h"
#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

struct Started {
  ProjectKey key;
  std::uint64_t generation = 0;
  SessionRefreshPriority priority = SessionRefreshPriority::background;
  // Time since the clock's epoch, the same scale as the fixture's now(), so the two can be
  // compared directly.
  Duration at{};
};

// Counts the rounds asked for, each done at once.
class CountingRefresh final : public AgentSessionRefreshOperation {
 public:
  // The vector belongs to the fixture: the record outlives the operation, and an operation built
  // anew goes on writing to the same list.
  CountingRefresh(Ref ref, std::vector<Started>& started) : AgentSessionRefreshOperation(ref), started_(started) {}
  std::shared_ptr<const CatalogRefreshRound> start(const ProjectKey& key, std::uint64_t generation,
                                                   SessionRefreshPriority priority) const override {
    started_.push_back({key, generation, priority, EventLoop::current().clock().monotonicNow().time_since_epoch()});
    auto round = std::make_shared<CatalogRefreshRound>();
    // Already completed and without a result, so the round is over before start() returns.
    round->result = Future<std::optional<AgentSessionsResult>>::fromValue(std::nullopt);
    return round;
  }

 private:
  std::vector<Started>& started_;
};

class Selection : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void select(std::string id) { setState(std::optional<std::string>(std::move(id))); }
};
const NotifierProvider<Selection> selectionProvider("testSelection");

ProjectKey keyOf(int i) { return ProjectKey{"h", "/p" + std::to_string(i)}; }

// Projects p0..p6 of connected host "h" in navigation order, and "far" of a
// host that is not connected.
class SessionRefreshCoordinatorTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    std::vector<ProjectConfig> projects;
    std::vector<std::string> order;
    for (int i = 0; i < 7; ++i) {
      projects.push_back(ProjectConfig{.id = "p" + std::to_string(i), .hostId = "h", .path = keyOf(i).path});
      order.push_back(projects.back().id);
    }
    // Takes part in the navigation order but has no connection. The totals of seven in the tests
    // hold because it is left out.
    projects.push_back(ProjectConfig{.id = "far", .hostId = "gone", .path = "/far"});
    order.push_back("far");
    return {
        projectsProvider.overrideWith(
            [projects](Ref) { return Stream<std::vector<ProjectConfig>>::fromValues({projects}); }),
        discoveryProvider.overrideWith([](Ref) { return Stream<std::vector<ProjectEntry>>::fromValues({{}}); }),
        projectNavOrderProvider.overrideWithValue(std::make_shared<const ProjectNavOrder>(ProjectNavOrder{order})),
        navFinalProvider.overrideWith([](Ref ref) {
          // watch() ties the context to the selection, so select() leads to a new NavContext with
          // the new active project.
          NavContext context;
          context.activeProjectId = *ref.watch(selectionProvider);
          return std::make_shared<const NavContext>(context);
        }),
        agentSessionRefreshOperationProvider.overrideWith(
            [this](Ref ref) { return std::make_shared<CountingRefresh>(ref, started_); }),
    };
  }
  void SetUp() override {
    ConnectionFixture::SetUp();
    saveHost(manualHost("h", "10.0.0.7"), "secret");
    ASSERT_TRUE(reaches(connection("h"), ConnPhase::connected));
    // The subscription keeps the provider in use while the stream delivers, so the projects are
    // there before a test builds the coordinator.
    keepProjects_ = container_->listen(projectsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(runUntil([&] { return container_->read(projectsProvider).hasValue(); }));
    // Starts recorded while the host was connecting are not part of what a test counts.
    started_.clear();
  }
  void TearDown() override {
    keepProjects_.close();
    ConnectionFixture::TearDown();
  }
  // The first read builds the coordinator and starts its schedule. Tests that need a selection
  // therefore make it before calling this.
  std::shared_ptr<SessionRefreshCoordinator> coordinator() {
    return container_->read(sessionRefreshCoordinatorProvider);
  }
  Duration now() const { return EventLoop::current().clock().monotonicNow().time_since_epoch(); }
  std::vector<Started> startedSince(Duration from) const {
    std::vector<Started> since;
    for (const Started& one : started_) {
      if (one.at >= from) since.push_back(one);
    }
    return since;
  }

  std::vector<Started> started_;
  ProviderSubscription keepProjects_;
};

TEST_F(SessionRefreshCoordinatorTest, a_tick_refreshes_the_selection_at_once_and_the_rest_three_per_750_ms) {
  container_->read(selectionProvider.notifier())->select("p3");
  const auto refresher = coordinator();
  runUntilIdle();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].key, keyOf(3));
  EXPECT_EQ(started_[0].priority, SessionRefreshPriority::selected);

  const Duration built = now();
  // The batches are due 750 and 1500 ms after the tick. 1600 ms takes in both and ends well before
  // the next tick at 20 s.
  advance(seconds(10) + milliseconds(1600));
  const std::vector<Started> tick = startedSince(built + seconds(10));
  ASSERT_EQ(tick.size(), 7u) << "the selected project and the six others of the connected host";
  EXPECT_EQ(tick[0].key, keyOf(3));
  EXPECT_EQ(tick[0].at, built + seconds(10));
  std::map<Duration, int> perStart;
  std::map<ProjectKey, SessionRefreshPriority> priorities;
  for (std::size_t i = 1; i < tick.size(); ++i) {
    // Offset from the tick. Index 0, the selected project, is left out as it starts with the tick
    // itself.
    ++perStart[tick[i].at - built - seconds(10)];
    priorities[tick[i].key] = tick[i].priority;
  }
  EXPECT_EQ(perStart, (std::map<Duration, int>{{milliseconds(750), 3}, {milliseconds(1500), 3}}));
  // Adjacent means at most two places away in the navigation order: 1 to 5 around p3. p0 and p6
  // are three places away.
  for (int i : {1, 2, 4, 5}) EXPECT_EQ(priorities[keyOf(i)], SessionRefreshPriority::adjacent) << i;
  for (int i : {0, 6}) EXPECT_EQ(priorities[keyOf(i)], SessionRefreshPriority::background) << i;
}

TEST_F(SessionRefreshCoordinatorTest, a_new_selection_stops_the_sweep_and_defers_its_projects) {
  container_->read(selectionProvider.notifier())->select("p3");
  const auto refresher = coordinator();
  runUntilIdle();
  const Duration built = now();
  advance(seconds(10) + milliseconds(800));  // the first batch has started
  container_->read(selectionProvider.notifier())->select("p6");
  runUntilIdle();
  EXPECT_EQ(started_.back().key, keyOf(6));
  EXPECT_EQ(started_.back().priority, SessionRefreshPriority::selected);
  EXPECT_EQ(started_.back().generation, refresher->generation());
  const std::size_t before = started_.size();
  // Now 10.8 s after the build, so this goes to 11.8 s, past the 11.5 s at which the second batch
  // was due.
  advance(milliseconds(1000));
  EXPECT_EQ(started_.size(), before) << "the second batch never starts";
  std::map<ProjectKey, int> deferred;
  // The whole rest of the sweep counts as deferred once, including the batch that had already
  // started and p6 itself. p3 is missing because the tick had refreshed it as the selected
  // project.
  for (int i : {0, 1, 2, 4, 5, 6}) deferred[keyOf(i)] = 1;
  EXPECT_EQ(refresher->deferredCounts(), deferred);

  // The next tick puts p6's neighbours first, then the deferred by activity.
  const Duration next = built + seconds(20);
  // The selection did not move the ticks. From 11.8 s this advances 8.2 s to the tick at 20 s and
  // 800 ms more, enough for p6 and the first batch.
  advance(next - now() + milliseconds(800));
  const std::vector<Started> tick = startedSince(next);
  ASSERT_GE(tick.size(), 4u);
  EXPECT_EQ(tick[0].key, keyOf(6));
  // p6 is the host's last project and has just two such neighbours. The third place goes to
  // another project, which is left open here.
  std::set<ProjectKey> firstBatch{tick[1].key, tick[2].key, tick[3].key};
  EXPECT_TRUE(firstBatch.contains(keyOf(4)) && firstBatch.contains(keyOf(5))) << "within two places of p6";
}

TEST_F(SessionRefreshCoordinatorTest, asking_for_a_refresh_now_restarts_the_ten_seconds) {
  const auto refresher = coordinator();
  runUntilIdle();
  EXPECT_TRUE(started_.empty()) << "nothing selected";
  // 27 s pass in all. Without the restart, ticks at 10 and 20 s would have added starts of their
  // own.
  for (int i = 0; i < 3; ++i) {
    advance(seconds(9));
    run(refresher->requestNow(keyOf(1)));
  }
  ASSERT_EQ(started_.size(), 3u) << "no tick came between the requests";
  // A project asked for directly gets the selected priority although nothing is selected.
  for (const Started& one : started_) EXPECT_EQ(one.priority, SessionRefreshPriority::selected);
  advance(seconds(10));
  EXPECT_EQ(started_.size(), 3u + 3u) << "with nothing selected the first batch starts with the tick";
  // Two more batches fit in, the last with one project: 3 + 3 + 1 = 7.
  advance(milliseconds(1500));
  EXPECT_EQ(started_.size(), 3u + 7u);
}

}  // namespace
}  // namespace vessa
