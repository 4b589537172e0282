/*
 * Checks the state that session lists share: what is kept per project, per host and per SSH
 * handle, and what makes it go away. A changed set of nested paths clears a project's entries, an
 * equal result is not emitted again, and an empty spawn index does not replace a good one. One
 * test drives a stream provider through an event loop to show that equal results keep their
 * object. Helpers build results with fixed ids and times, so two lists differ only by title.
 */
#include "state/agent_sessions/session_list_shared_state.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "services/local_host/local_pty_connector.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const ProjectKey kProject{.hostId = "host-1", .path = "/srv/app"};
const ProjectKey kNeighbour{.hostId = "host-1", .path = "/srv/other"};
// A fixed instant, because a time read from the clock could make two otherwise equal lists differ.
const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'465'600, true);

AgentSessionRef session(const std::string& id, const std::string& title) {
  AgentSessionRef ref;
  ref.id = id;
  ref.filePath = "/home/u/.claude/projects/p/" + id + ".jsonl";
  ref.title = title;
  ref.updatedAt = kNow;
  return ref;
}

// Each call makes a new object, equal in content for an equal title. Pointer comparisons can
// therefore tell a kept object from an equal replacement.
AgentSessionsResultPtr listOf(const std::string& title) {
  return std::make_shared<const AgentSessionsResult>(
      resultFromRefs({session("0a0a0a0a", title)}, false, {}, false, kNow));
}

SessionCatalogWindow windowOf(const std::string& path) {
  return SessionCatalogWindow::fromPage(path, SessionCatalogPage{}, 200);
}

// Sets each of the six values that keptFor looks at, so a value added to one belongs in the other
// and in Kept too.
void fill(SessionListSharedState& shared, const ProjectKey& key) {
  shared.setLastGoodIndex(key, emptySessionIndex());
  shared.setLastGoodSessions(key, listOf("kept"));
  shared.setLastEmittedResult(key, listOf("kept"));
  shared.setLastReconcileAtMs(key, 42);
  shared.setHostCatalogWindow(key, windowOf(key.path));
  shared.markFirstRoundSettled(key);
}

// The defaulted comparison covers all six flags at once. They are filled by position, so keptFor
// must list its values in this order.
struct Kept {
  bool index, sessions, emitted, reconcile, window, settled;
  bool operator==(const Kept&) const = default;
};

Kept keptFor(const SessionListSharedState& shared, const ProjectKey& key) {
  return {shared.lastGoodIndex(key) != nullptr, shared.lastGoodSessions(key) != nullptr,
          shared.lastEmittedResult(key) != nullptr, shared.lastReconcileAtMs(key).has_value(),
          shared.hostCatalogWindow(key).has_value(), shared.firstRoundSettled(key)};
}

TEST(SessionListSharedState, a_changed_scope_starts_the_project_afresh) {
  SessionListSharedState shared;
  const std::vector<std::string> nested = {"/srv/app/inner"};
  // The scope is recorded before anything is filled in, so the next call has a list to compare
  // with.
  shared.prepareAgentSessionScope(kProject, nested);
  fill(shared, kProject);
  fill(shared, kNeighbour);
  const Kept all{true, true, true, true, true, true};
  const Kept none{false, false, false, false, false, false};

  shared.prepareAgentSessionScope(kProject, nested);
  EXPECT_EQ(keptFor(shared, kProject), all) << "the same nested paths keep everything";

  // One path more is enough to count as a changed scope, even though the earlier path is still in
  // the list.
  shared.prepareAgentSessionScope(kProject, {"/srv/app/inner", "/srv/app/second"});
  EXPECT_EQ(keptFor(shared, kProject), none);
  EXPECT_EQ(keptFor(shared, kNeighbour), all) << "another project of the host is not touched";
  EXPECT_FALSE(shared.sessionDiscoveryChecking(kNeighbour));
  EXPECT_TRUE(shared.sessionDiscoveryChecking(kProject)) << "unsettled again";
}

TEST(SessionListSharedState, an_equal_result_is_not_emitted_twice_and_keeps_the_first_object) {
  SessionListSharedState shared;
  const auto first = listOf("Fix the build");
  EXPECT_TRUE(shared.recordResultEmission(kProject, first)) << "nothing emitted yet";
  // A separate object with the same title: it is refused for its content, and the check below
  // shows that the first object stays in place.
  EXPECT_FALSE(shared.recordResultEmission(kProject, listOf("Fix the build")));
  EXPECT_EQ(shared.lastEmittedResult(kProject), first);
  const auto renamed = listOf("Fix the tests");
  EXPECT_TRUE(shared.recordResultEmission(kProject, renamed));
  EXPECT_EQ(shared.lastEmittedResult(kProject), renamed);
  // The object is the one already emitted for kProject, but nothing has been emitted for the
  // neighbour yet.
  EXPECT_TRUE(shared.recordResultEmission(kNeighbour, first)) << "kept per project";
}

// A provider handed a result equal to the one it holds keeps that object,
// so a view that selects the list is not rebuilt: what the session list's
// stream relies on.
TEST(SessionListSharedState, a_provider_keeps_its_list_when_an_equal_one_arrives) {
  test::LoopDriver driver;
  StreamController<AgentSessionsResult> results;
  // The builder refers to results, so the controller is declared before the container and outlives
  // it.
  const StreamProvider<AgentSessionsResult> listProvider("list", [&](Ref) { return results.stream(); });
  ProviderContainer container;
  int changes = 0;
  // The selected value is a pointer, so changes rises when the held object is replaced.
  auto link = container.listen(
      listProvider.select([](const AsyncValue<AgentSessionsResult>& value) { return value.sharedValue(); }),
      std::function<void(const std::optional<AgentSessionsResultPtr>&, const AgentSessionsResultPtr&)>(
          [&](const auto&, const auto&) { ++changes; }));
  // The stream carries results by value, which leaves the provider only their content to compare.
  // Nothing is read until the loop has run and delivered the event.
  results.add(*listOf("Fix the build"));
  driver.runUntilIdle();
  const auto held = container.read(listProvider).sharedValue();
  // Without this check, two null pointers would pass as a kept object below.
  ASSERT_NE(held, nullptr);
  // Taken as a baseline because only changes after the first delivery matter here.
  const int afterFirst = changes;

  results.add(*listOf("Fix the build"));
  driver.runUntilIdle();
  EXPECT_EQ(container.read(listProvider).sharedValue(), held);
  EXPECT_EQ(changes, afterFirst);

  results.add(*listOf("Fix the tests"));
  driver.runUntilIdle();
  // held still owns the old list, so a new one cannot happen to get the same address.
  EXPECT_NE(container.read(listProvider).sharedValue(), held);
  EXPECT_GT(changes, afterFirst);
}

TEST(SessionListSharedState, checking_before_the_first_round_only_with_a_live_link) {
  SessionListSharedState shared;
  EXPECT_TRUE(shared.sessionDiscoveryChecking(kProject));
  // Before the first round has settled, the answer depends on the live link passed in. Once it has
  // settled, the answer is false even with a link.
  EXPECT_TRUE(shared.sessionDiscoveryPrerenderChecking(true, kProject));
  EXPECT_FALSE(shared.sessionDiscoveryPrerenderChecking(false, kProject)) << "no live link: nothing to wait for";
  shared.markFirstRoundSettled(kProject);
  EXPECT_FALSE(shared.sessionDiscoveryChecking(kProject));
  EXPECT_FALSE(shared.sessionDiscoveryPrerenderChecking(true, kProject));
}

TEST(SessionListSharedState, a_host_keeps_its_last_good_spawn_index) {
  SessionListSharedState shared;
  // An unknown host gives a pointer to an empty index and not null, so the result can be
  // dereferenced directly.
  EXPECT_EQ(*shared.spawnIndexFor(kProject), CodexSpawnIndex{});
  CodexSpawnIndex index;
  index.threadIds = {"thread-1"};
  shared.setLastGoodSpawnIndex("host-1", index);
  shared.setLastGoodSpawnIndex("host-1", CodexSpawnIndex{});
  EXPECT_EQ(*shared.spawnIndexFor(kProject), index) << "an empty answer keeps the last good index";
  // The index is stored by host id but looked up by project key, and only the host part counts:
  // the neighbour shares host-1, while the same path on host-2 gets nothing.
  EXPECT_EQ(*shared.spawnIndexFor(kNeighbour), index) << "one index per host";
  EXPECT_EQ(*shared.spawnIndexFor({.hostId = "host-2", .path = "/srv/app"}), CodexSpawnIndex{});
}

TEST(SessionListSharedState, one_catalog_client_per_handle_that_keeps_neither_alive) {
  test::LoopDriver driver;
  ProviderContainer container;
  auto handle = openLocalHandle();
  auto other = openLocalHandle();
  const std::weak_ptr<SshHandle> watched = handle;
  auto shared = container.read(sessionListSharedStateProvider);

  auto client = shared->hostSessionCatalogClientFor(handle, "local");
  EXPECT_EQ(shared->hostSessionCatalogClientFor(handle, "local"), client);
  // Both calls pass the same host id, so it is the handle that tells the clients apart.
  EXPECT_NE(shared->hostSessionCatalogClientFor(other, "local"), client);

  const std::weak_ptr<HostSessionCatalogClient> watchedClient = client;
  client.reset();
  handle.reset();
  // shared is still alive here, so an expired client shows that the shared state does not own it.
  // The same holds for the handle below.
  EXPECT_TRUE(watchedClient.expired());
  EXPECT_TRUE(watched.expired()) << "the map holds the handle weakly";
}

}  // namespace
}  // namespace vessa
