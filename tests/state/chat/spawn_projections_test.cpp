/*
 * Checks that each of a project's four spawn projections becomes a new object only when its own
 * content changed, and that the same objects come back after their providers were dropped and
 * created again. The fixture replaces the session list provider with a stream built from `list_`
 * and stores the spawn jobs in the shared session list state. A test watches the projections,
 * edits `list_`, runs a round with refresh() and compares what projected() returned before and
 * after. Comparing the shared pointers tests identity, while content is compared by dereferencing
 * them.
 */
#include "state/chat/spawn_projections.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const ProjectKey kProject{.hostId = "host-1", .path = "/work/app"};

AgentSessionRef session(const std::string& id, const std::string& title) {
  AgentSessionRef ref;
  ref.agent = AgentKind::codex;
  ref.id = id;
  ref.filePath = "/home/ada/.codex/sessions/" + id + ".jsonl";
  ref.title = title;
  return ref;
}

// What one round of the session list says about spawned work.
struct SessionList {
  std::vector<AgentSessionRef> sessions;
  std::vector<AgentSessionRef> spawned;
  SpawnByTaskId byTask;
  SpawnByAgentId byAgent;
  // Jobs do not travel in the AgentSessionsResult as the other members do; refresh() files them in
  // the shared state's spawn index.
  std::vector<CodexSpawnJob> jobs;
};

// The job's sessionId is "p1", so its projection files it under the parent p1 and not under the
// child c1.
SessionList startingList() {
  return {.sessions = {session("p1", "Parent")},
          .spawned = {session("c1", "Child one"), session("c2", "Child two")},
          .byTask = {{"task-1-a", "c1"}},
          .byAgent = {{"a1", {"c1", "c2"}}},
          .jobs = {{"task-1-a", "c1", "p1", "running", "Port the parser"}}};
}

// Every round builds its result anew, as the session list does.
AgentSessionsResult resultOf(const SessionList& list) {
  // Each call allocates new objects even for equal content, so a projection that merely passed the
  // list's pointers on would change in every round and fail the tests.
  AgentSessionsResult result;
  result.sessions = std::make_shared<const std::vector<AgentSessionRef>>(list.sessions);
  result.spawned = std::make_shared<const std::vector<AgentSessionRef>>(list.spawned);
  result.spawnByTaskId = std::make_shared<const SpawnByTaskId>(list.byTask);
  result.spawnByAgentId = std::make_shared<const SpawnByAgentId>(list.byAgent);
  return result;
}

struct Projected {
  std::shared_ptr<const CodexSpawnJobsBySessionId> jobs;
  std::shared_ptr<const SpawnByTaskId> byTask;
  std::shared_ptr<const SpawnByAgentId> byAgent;
  std::shared_ptr<const SpawnedAgentSessions> spawned;
};

// Equality of shared pointers compares addresses, so a rebuilt object with equal content fails
// here.
void expectSameObjects(const Projected& later, const Projected& earlier) {
  EXPECT_EQ(later.jobs, earlier.jobs);
  EXPECT_EQ(later.byTask, earlier.byTask);
  EXPECT_EQ(later.byAgent, earlier.byAgent);
  EXPECT_EQ(later.spawned, earlier.spawned);
}

// The four projections of one project as the chat's cards watch them, over
// a session list whose rounds the test runs.
class SpawnProjectionsTest : public test::LoopTest {
 protected:
  void watchAll() {
    // The listener has nothing to do: the subscriptions are held only to keep the providers alive
    // between rounds.
    const auto none = [](const auto&, const auto&) {};
    watching_.push_back(container_.listen(codexSpawnJobsBySessionIdProvider(kProject), none));
    watching_.push_back(container_.listen(spawnByTaskIdProvider(kProject), none));
    watching_.push_back(container_.listen(spawnByAgentIdProvider(kProject), none));
    watching_.push_back(container_.listen(spawnedAgentSessionsProvider(kProject), none));
  }
  Projected projected() {
    return {container_.read(codexSpawnJobsBySessionIdProvider(kProject)), container_.read(spawnByTaskIdProvider(kProject)),
            container_.read(spawnByAgentIdProvider(kProject)), container_.read(spawnedAgentSessionsProvider(kProject))};
  }
  // A new round of the list, with the host's spawn index as it found it.
  void refresh() {
    sessionsLoaded_ = true;
    CodexSpawnIndex index;
    for (const CodexSpawnJob& job : list_.jobs) index.jobsBySessionId[job.sessionId].push_back(job);
    // The index is stored before the invalidation, so the round that follows already finds the new
    // jobs.
    container_.read(sessionListSharedStateProvider)->setLastGoodSpawnIndex(kProject.hostId, index);
    // Invalidating makes the override run again, and that is when it reads the edited `list_`.
    container_.invalidate(agentSessionsProvider(kProject));
    runUntilIdle();
  }
  // Nothing watches them for a moment: the providers go and come back.
  void recreate() {
    watching_.clear();
    container_.flush();
    // With the subscriptions gone, the flush lets the container drop the unwatched providers. The
    // two assertions after it prove that they are really gone; otherwise equal pointers later
    // would say nothing about re-creation.
    ASSERT_FALSE(container_.exists(spawnedAgentSessionsProvider(kProject)));
    ASSERT_FALSE(container_.exists(agentSessionsProvider(kProject)));
    watchAll();
    runUntilIdle();
  }

  // Declaration order matters: the override inside `container_` reads `list_` and
  // `sessionsLoaded_` through `this`, so both are declared before it, and `watching_` comes last
  // so that the subscriptions are destroyed before their container.
  SessionList list_ = startingList();
  bool sessionsLoaded_ = false;
  ProviderContainer container_{{agentSessionsProvider.overrideWith([this](Ref, const ProjectKey&) {
    // A stream without values leaves the list unloaded, which differs from a loaded list that is
    // empty.
    if (!sessionsLoaded_) return Stream<AgentSessionsResult>::fromValues({});
    return Stream<AgentSessionsResult>::fromValues({resultOf(list_)});
  })}};
  std::vector<ProviderSubscription> watching_;
};

TEST_F(SpawnProjectionsTest, an_unloaded_list_projects_empty_values_that_keep_their_identity) {
  watchAll();
  runUntilIdle();
  const Projected before = projected();
  EXPECT_TRUE(before.byTask->empty());
  EXPECT_TRUE(before.byAgent->empty());
  EXPECT_TRUE(before.spawned->sessions->empty());
  EXPECT_TRUE(before.jobs->empty());

  // Both ways of starting over are tried on the unloaded list: a plain invalidation first, then a
  // full drop and re-creation. The empty values must be the same objects after both.
  container_.invalidate(agentSessionsProvider(kProject));
  runUntilIdle();
  recreate();
  expectSameObjects(projected(), before);
}

TEST_F(SpawnProjectionsTest, a_projection_is_new_only_when_its_own_content_changed_and_survives_re_creation) {
  watchAll();
  refresh();
  const Projected first = projected();
  EXPECT_EQ(*first.byTask, list_.byTask);
  EXPECT_EQ(*first.byAgent, list_.byAgent);
  ASSERT_EQ(first.jobs->count("p1"), 1u);
  EXPECT_EQ(first.jobs->at("p1"), list_.jobs);
  ASSERT_EQ(first.spawned->sessions->size(), 2u);

  struct Case {
    const char* name;
    std::function<void(SessionList&)> change;
    bool jobs, byTask, byAgent, spawned;  // which projections must be new objects
  };
  // The cases build on each other, since `list_` is never reset. The third swaps the spawned
  // sessions, so the fourth, which renames spawned[0], renames c2 and not c1.
  const std::vector<Case> cases = {
      {"a round that changed only the parents' titles and activity",
       [](SessionList& list) {
         // Parent sessions appear in none of the four projections, so all four must keep their
         // objects although the list itself is new.
         list.sessions[0].title = "Parent, renamed";
         list.sessions[0].activityState = SessionActivityState::working;
       },
       false, false, false, false},
      {"a spawn job whose summary changed",
       [](SessionList& list) { list.jobs[0].summary = "Port the parser and its tests"; }, true, false, false, false},
      {"the same spawned sessions in another order",
       [](SessionList& list) { std::swap(list.spawned[0], list.spawned[1]); }, false, false, false, true},
      {"a spawned session renamed", [](SessionList& list) { list.spawned[0].title = "Child, renamed"; }, false,
       false, false, true},
      {"a task handed to another session", [](SessionList& list) { list.byTask["task-1-a"] = "c2"; }, false, true,
       false, false},
      {"a sub-agent with one more session", [](SessionList& list) { list.byAgent["a1"].push_back("c3"); }, false,
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Projected before = projected();
    c.change(list_);
    refresh();
    const Projected after = projected();
    // Comparing the inequality with the flag checks both directions: a projection that should
    // change must be a new object, and one that should not must be the old one.
    EXPECT_EQ(after.jobs != before.jobs, c.jobs);
    EXPECT_EQ(after.byTask != before.byTask, c.byTask);
    EXPECT_EQ(after.byAgent != before.byAgent, c.byAgent);
    EXPECT_EQ(after.spawned != before.spawned, c.spawned);
    EXPECT_EQ(*after.byTask, list_.byTask);
    EXPECT_EQ(*after.byAgent, list_.byAgent);
    EXPECT_EQ(after.jobs->at("p1"), list_.jobs);
    EXPECT_EQ(after.spawned->sessions->front().title, list_.spawned.front().title);

    // Re-creation is repeated after each change, so the object that survives has to be the latest
    // one, not the one from the first round.
    recreate();
    expectSameObjects(projected(), after);
  }
}

}  // namespace
}  // namespace vessa
