/*
 * Checks how session refs, the spawn index and the signals of a runtime probe are put together
 * into one result, and how results are then compared, marked stale and asked for a session's
 * status. Assembly corrects each session by what the probe saw, drops old empty ones, sets spawned
 * ones aside and moves those with an open question to the front. Signals may name a session by its
 * id or by its runtime id, so many tests use both. The later tests share one base result that
 * fills most of its parts.
 */
#include "domain/session_list/agent_sessions_result.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vessa {
namespace {

// Passed in as the current time, so the age limits do not depend on the clock of the machine.
const Instant kNow = Instant::fromSecondsSinceEpoch(1'797'465'600, true);

// Works in microseconds, and 60LL makes the product 64 bits wide. For 15 minutes and 1 second it
// subtracts 901 seconds.
Instant minutesAgo(int minutes, int seconds = 0) {
  return Instant::fromMicrosecondsSinceEpoch(kNow.microsecondsSinceEpoch() -
                                             (minutes * 60LL + seconds) * 1'000'000LL, true);
}

// Has a title and a recent time, so it is not dropped as an empty shell unless a test changes
// that.
AgentSessionRef session(const std::string& id, AgentKind agent = AgentKind::claude) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = id;
  ref.filePath = "/home/u/.claude/projects/p/" + id + ".jsonl";
  ref.title = "Session " + id;
  ref.updatedAt = minutesAgo(1);
  return ref;
}

// Activity and anchor are both set, so a test can check that correcting the state leaves the times
// alone.
AgentSessionRef working(const std::string& id) {
  auto ref = session(id);
  ref.activityState = SessionActivityState::working;
  ref.activityAt = minutesAgo(2);
  ref.activityAnchorAt = minutesAgo(2);
  ref.replyPreview = "Compiling";
  return ref;
}

// The list is held by pointer and must not be null here.
std::vector<std::string> idsOf(const AgentSessionRefList& list) {
  std::vector<std::string> ids;
  for (const auto& ref : *list) ids.push_back(ref.id);
  return ids;
}

// Exactly one option is selected, which lets a test move the selection and nothing else.
const AgentPromptMenu kMenu{.question = "Proceed?",
                            .options = {{.index = 0, .label = "Yes", .selected = true}, {.index = 1, .label = "No"}}};

// A prompt entry, with or without a menu, shows that the probe saw the session. If it was seen but
// no agent interface is active, a working state is replaced by completed with the reason
// "Stopped", and the preview goes. A session the probe does not report proves nothing and keeps
// its state.
TEST(AgentSessionsResultAssembly, reconciles_each_session_with_what_the_probe_saw) {
  struct Case {
    const char* name;
    RuntimeSignals runtime;
    SessionActivityState state;
    std::optional<std::string> reason;
    bool keepsPreview;
  };
  const std::vector<Case> cases = {
      {"reported with a prompt entry but no agent interface: stopped",
       {.prompts = {{"w", std::nullopt}}}, SessionActivityState::completed, "Stopped", false},
      {"reported under its runtime id: stopped", {.prompts = {{"rt-w", kMenu}}}, SessionActivityState::completed,
       "Stopped", false},
      {"agent interface active: still working",
       {.activeAgentTerminalSessionIds = {"rt-w"}, .prompts = {{"w", kMenu}}}, SessionActivityState::working,
       std::nullopt, true},
      {"not reported at all: still working", {}, SessionActivityState::working, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto ref = working("w");
    // The entries use w in some cases and rt-w in others, and both must lead to this session.
    ref.runtimeId = "rt-w";
    const auto result = resultFromRefs({ref}, false, {}, false, kNow, c.runtime);
    ASSERT_EQ(result.sessions->size(), 1u) << c.name;
    const auto& out = result.sessions->front();
    EXPECT_EQ(out.activityState, c.state) << c.name;
    EXPECT_EQ(out.activityReason, c.reason) << c.name;
    EXPECT_EQ(out.replyPreview.has_value(), c.keepsPreview) << c.name;
    EXPECT_EQ(out.activityAt, ref.activityAt) << c.name << ": the activity time stays";
    EXPECT_EQ(out.activityAnchorAt, ref.activityAnchorAt) << c.name;
  }
}

// Being in tmux wins even if the two sets name the session differently: s in the background set
// and rt-s in the tmux set are the same session. For an agent other than Claude the background set
// has no effect.
TEST(AgentSessionsResultAssembly, a_claude_session_in_tmux_is_never_background_live) {
  struct Case {
    const char* name;
    AgentKind agent;
    RuntimeSignals runtime;
    bool backgroundLive;
  };
  const std::vector<Case> cases = {
      {"background only", AgentKind::claude, {.backgroundLiveSessionIds = {"s"}}, true},
      {"background under its runtime id", AgentKind::claude, {.backgroundLiveSessionIds = {"rt-s"}}, true},
      {"background and in tmux", AgentKind::claude,
       {.backgroundLiveSessionIds = {"s"}, .tmuxTerminalSessionIds = {"rt-s"}}, false},
      {"not Claude", AgentKind::codex, {.backgroundLiveSessionIds = {"s"}}, false},
  };
  for (const auto& c : cases) {
    auto ref = session("s", c.agent);
    ref.runtimeId = "rt-s";
    const auto result = resultFromRefs({ref}, false, {}, false, kNow, c.runtime);
    ASSERT_EQ(result.sessions->size(), 1u) << c.name;
    EXPECT_EQ(result.sessions->front().backgroundLive, c.backgroundLive) << c.name;
  }
}

TEST(AgentSessionsResultAssembly, drops_empty_shells_quiet_for_more_than_fifteen_minutes) {
  auto shell = [](const std::string& id, Instant at) {
    auto ref = session(id);
    // Removing the title is what makes the ref count as empty; with one it is kept at any age.
    ref.title.reset();
    ref.updatedAt = at;
    return ref;
  };
  auto titled = shell("titled", minutesAgo(60));
  titled.title = "Kept";
  // At 15 minutes and 1 second the shell goes, at exactly 15 minutes it stays. The one in tmux
  // stays after an hour because it is still open, and the titled one because of its title.
  const std::vector<AgentSessionRef> refs = {shell("past", minutesAgo(15, 1)), shell("edge", minutesAgo(15)),
                                             shell("in-tmux", minutesAgo(60)), titled};
  const auto result = resultFromRefs(refs, false, {}, false, kNow, {.tmuxTerminalSessionIds = {"in-tmux"}});
  EXPECT_EQ(idsOf(result.sessions), (std::vector<std::string>{"edge", "in-tmux", "titled"}));
}

TEST(AgentSessionsResultAssembly, spawned_sessions_go_aside_and_askers_lead) {
  // All three members describe the same child: as a spawned thread, under the agent that spawned
  // it, and under its task.
  CodexSpawnIndex spawnIndex;
  spawnIndex.threadIds = {"child"};
  spawnIndex.threadsByAgentId = {{"agent-1", {"child"}}};
  spawnIndex.threadByTaskId = {{"task-1", "child"}};
  auto flagged = session("flagged");
  // Not in the index, so this ref goes aside through its own mark alone.
  flagged.spawnedByAgent = true;
  const std::vector<AgentSessionRef> refs = {session("a"), session("child"), session("early"), flagged,
                                             session("late")};
  // The entry for a has no menu, so it is reported but asks nothing and stays behind the askers.
  // Among those the later question leads: late was first seen 1 minute ago, early 10 minutes ago.
  const RuntimeSignals runtime{.presenceKnown = true,
                               .prompts = {{"early", kMenu}, {"late", kMenu}, {"a", std::nullopt}},
                               .promptMenuFirstSeen = {{"early", minutesAgo(10)}, {"late", minutesAgo(1)}}};
  const auto result = resultFromRefs(refs, false, spawnIndex, false, kNow, runtime);
  EXPECT_EQ(idsOf(result.sessions), (std::vector<std::string>{"late", "early", "a"}));
  EXPECT_EQ(idsOf(result.spawned), (std::vector<std::string>{"child", "flagged"}));
  // The index maps are passed on, so a spawning agent or task can still be linked to its session.
  EXPECT_EQ(*result.spawnByAgentId, spawnIndex.threadsByAgentId);
  EXPECT_EQ(*result.spawnByTaskId, spawnIndex.threadByTaskId);
  EXPECT_TRUE(result.presenceKnown);
}

// Each set of the probe has its own target: active agents and present sessions become the result's
// two id sets, background ones a mark on the session itself, and known becomes presenceKnown.
TEST(AgentSessionsResultAssembly, reads_a_probe_by_what_each_set_means) {
  const SessionRuntimeProbe probe{.activeAgents = {"active"},
                                  .backgroundLive = {"headless"},
                                  .present = {"in-tmux"},
                                  .known = true,
                                  .prompts = {{"asking", kMenu}}};
  auto headless = working("headless");
  const auto result = resultFromRefs({session("active"), headless, session("in-tmux"), session("asking")}, false,
                                     {}, false, kNow, runtimeSignalsFrom(probe, {{"asking", minutesAgo(1)}}));
  EXPECT_EQ(*result.activeAgentTerminalSessionIds, SessionIdSet{"active"});
  EXPECT_EQ(*result.tmuxTerminalSessionIds, SessionIdSet{"in-tmux"});
  EXPECT_TRUE(result.presenceKnown);
  EXPECT_EQ(idsOf(result.sessions), (std::vector<std::string>{"asking", "active", "headless", "in-tmux"}));
  // Position 2 is headless, because asking has moved from last to first and shifted the others by
  // one.
  EXPECT_TRUE(result.sessions->at(2).backgroundLive);
}

TEST(AgentSessionsResultAssembly, orders_an_index_by_activity_newest_first) {
  SessionIndex index;
  auto put = [&](AgentSessionRef ref) {
    // Entries are stored under the ref's index key as shared, constant objects. They are put in an
    // order other than the expected one.
    index.entries.put(ref.indexKey(), std::make_shared<const SessionIndexEntry>(SessionIndexEntry{.ref = ref}));
  };
  auto timeless = session("timeless");
  timeless.updatedAt.reset();
  auto active = session("active");
  active.updatedAt = minutesAgo(50);
  // The activity time is preferred to the update time: this ref was updated 50 minutes ago but was
  // active just now, so it leads. A ref with neither time comes last.
  active.activityAt = minutesAgo(0);
  auto old = session("old");
  old.updatedAt = minutesAgo(30);
  put(timeless);
  put(old);
  put(active);
  put(session("recent"));
  std::vector<std::string> ids;
  for (const auto& ref : refsFromIndex(index)) ids.push_back(ref.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"active", "recent", "old", "timeless"}));
}

// The two steps run one after the other on the same list. Stamping marks only the ids in the set,
// and a hint fills only a missing model.
TEST(AgentSessionsResultAssembly, stamps_spawned_sessions_and_fills_launch_models) {
  auto modelled = session("b");
  modelled.model = "own-model";
  const auto stamped = stampSpawnedByAgent({session("a"), modelled}, {"b"});
  EXPECT_FALSE(stamped[0].spawnedByAgent);
  EXPECT_TRUE(stamped[1].spawnedByAgent);
  const auto hinted = applyLaunchModelHints(stamped, {{"a", "hinted"}, {"b", "hinted"}});
  EXPECT_EQ(hinted[0].model, "hinted");
  EXPECT_EQ(hinted[1].model, "own-model") << "a session that names its model ignores the hint";
}

// Neighbours are collected in the order of the selection, each once and without the selected ones.
// For d and b this gives c from d, then a from b, whose other neighbour c is already there. The
// ends have one neighbour, and an id not in the list has none.
TEST(AdjacentSessionIds, gives_the_unselected_neighbours_of_each_selection) {
  struct Case {
    std::vector<std::string> selected;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> ordered = {"a", "b", "c", "d"};
  const std::vector<Case> cases = {
      {{"b"}, {"a", "c"}},
      {{"b", "c"}, {"a", "d"}},
      {{"a"}, {"b"}},
      {{"d", "b"}, {"c", "a"}},
      {{"missing"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adjacentSessionIds(ordered, c.selected), c.expected) << testing::PrintToString(c.selected);
  }
}

// Builds everything anew at each call, so two results are equal in content without being the same
// objects. Session a is named by its runtime id in all signals, b has a prompt entry without a
// menu, and child goes to the spawned list.
AgentSessionsResult baseResult() {
  auto ref = session("a");
  ref.runtimeId = "rt-a";
  ref.piConfigRoot = "/home/u/.pi";
  CodexSpawnIndex spawnIndex;
  spawnIndex.threadIds = {"child"};
  spawnIndex.threadsByAgentId = {{"agent-1", {"child"}}};
  spawnIndex.threadByTaskId = {{"task-1", "child"}};
  return resultFromRefs({ref, session("b"), session("child")}, false, spawnIndex, false, kNow,
                        {.activeAgentTerminalSessionIds = {"rt-a"},
                         .tmuxTerminalSessionIds = {"rt-a"},
                         .presenceKnown = true,
                         .prompts = {{"rt-a", kMenu}, {"b", std::nullopt}}});
}

TEST(SameAgentSessionsResult, compares_by_content_in_every_field_that_shows) {
  using Change = std::function<void(AgentSessionsResult&)>;
  // The lists in a result are constant and shared, so an edit needs a copy that then takes the
  // place of the old list.
  auto withSessions = [](AgentSessionsResult& r, const std::function<void(std::vector<AgentSessionRef>&)>& edit) {
    auto copy = *r.sessions;
    edit(copy);
    r.sessions = std::make_shared<const std::vector<AgentSessionRef>>(std::move(copy));
  };
  auto withPrompts = [](AgentSessionsResult& r, const std::function<void(AgentPromptMap&)>& edit) {
    auto copy = *r.prompts;
    edit(copy);
    r.prompts = std::make_shared<const AgentPromptMap>(std::move(copy));
  };
  struct Case {
    const char* name;
    Change change;
    bool same;
  };
  // Only two kinds of change leave the result the same: the Pi configuration root and the source
  // of a menu. The others must count, among them the order of sessions and an entry without a menu
  // that gains one.
  const std::vector<Case> cases = {
      {"rebuilt alike", [](AgentSessionsResult&) {}, true},
      {"only a Pi configuration root differs",
       [&](AgentSessionsResult& r) { withSessions(r, [](auto& s) { s[0].piConfigRoot = "/elsewhere"; }); }, true},
      {"only where a menu came from differs",
       [&](AgentSessionsResult& r) { withPrompts(r, [](auto& p) { p["rt-a"]->sourceRequestId = "req-9"; }); }, true},
      {"stale", [](AgentSessionsResult& r) { r.stale = true; }, false},
      {"checking", [](AgentSessionsResult& r) { r.checking = true; }, false},
      {"presence", [](AgentSessionsResult& r) { r.presenceKnown = false; }, false},
      {"a menu's selected option",
       [&](AgentSessionsResult& r) {
         // Both menus still have one selected option, so the comparison has to look at which one
         // it is.
         withPrompts(r, [](auto& p) {
           p["rt-a"]->options[0].selected = false;
           p["rt-a"]->options[1].selected = true;
         });
       },
       false},
      {"a prompt entry without a menu gains one",
       [&](AgentSessionsResult& r) { withPrompts(r, [](auto& p) { p["b"] = kMenu; }); }, false},
      {"another prompt key",
       [&](AgentSessionsResult& r) {
         // The map still has two entries after this, so comparing sizes would miss the change.
         withPrompts(r, [](auto& p) {
           p.erase("b");
           p["c"] = std::nullopt;
         });
       },
       false},
      {"a session's title",
       [&](AgentSessionsResult& r) { withSessions(r, [](auto& s) { s[1].title = "Renamed"; }); }, false},
      {"the session order", [&](AgentSessionsResult& r) { withSessions(r, [](auto& s) { std::swap(s[0], s[1]); }); },
       false},
      {"a tmux terminal",
       [](AgentSessionsResult& r) { r.tmuxTerminalSessionIds = std::make_shared<const SessionIdSet>(SessionIdSet{"x"}); },
       false},
      {"an active agent",
       [](AgentSessionsResult& r) {
         // Keeps rt-a and adds b, so checking that the old ids are still present is not enough.
         r.activeAgentTerminalSessionIds = std::make_shared<const SessionIdSet>(SessionIdSet{"rt-a", "b"});
       },
       false},
      {"a spawned session",
       [](AgentSessionsResult& r) {
         // The spawned list is a field of its own and is compared by content like the main one.
         auto spawned = *r.spawned;
         spawned[0].title = "Other";
         r.spawned = std::make_shared<const std::vector<AgentSessionRef>>(std::move(spawned));
       },
       false},
      {"a spawning agent's list",
       [](AgentSessionsResult& r) {
         r.spawnByAgentId = std::make_shared<const SpawnByAgentId>(SpawnByAgentId{{"agent-1", {"child", "x"}}});
       },
       false},
      {"a task's session",
       [](AgentSessionsResult& r) {
         r.spawnByTaskId = std::make_shared<const SpawnByTaskId>(SpawnByTaskId{{"task-1", "x"}});
       },
       false},
  };
  const auto base = baseResult();
  for (const auto& c : cases) {
    // A new copy for each case keeps one change from carrying over into the next.
    auto other = baseResult();
    c.change(other);
    // The first argument is the result emitted before and may be null, which never equals a
    // result.
    EXPECT_EQ(sameAgentSessionsResult(&base, other), c.same) << c.name;
    // The operator must agree with the function in every case.
    EXPECT_EQ(base == other, c.same) << c.name;
  }
  EXPECT_FALSE(sameAgentSessionsResult(nullptr, base)) << "nothing emitted yet";
}

// The sessions and spawn data stay usable while a new probe is awaited, but what the last probe
// saw is no longer vouched for, so presence becomes unknown.
TEST(SameAgentSessionsResult, a_stale_copy_keeps_the_lists_and_drops_runtime_data) {
  const auto fresh = baseResult();
  const auto stale = staleAgentSessionsResult(fresh);
  EXPECT_EQ(stale.sessions, fresh.sessions);
  EXPECT_EQ(stale.spawned, fresh.spawned);
  EXPECT_EQ(stale.spawnByAgentId, fresh.spawnByAgentId);
  EXPECT_EQ(stale.spawnByTaskId, fresh.spawnByTaskId);
  EXPECT_TRUE(stale.stale);
  EXPECT_FALSE(stale.presenceKnown);
  EXPECT_FALSE(stale.checking);
  // The runtime data is empty but not null, so a reader can go through it without a check.
  EXPECT_TRUE(stale.prompts->empty());
  EXPECT_TRUE(stale.tmuxTerminalSessionIds->empty());
  EXPECT_TRUE(stale.activeAgentTerminalSessionIds->empty());
  EXPECT_NE(stale, fresh);
}

TEST(AgentRuntimeStatus, follows_a_fresh_result_only) {
  auto ref = session("a");
  // The base result reports this session as rt-a only, so without the runtime id it would not be
  // found.
  ref.runtimeId = "rt-a";
  const auto fresh = baseResult();
  auto checking = fresh;
  checking.checking = true;
  const auto stale = staleAgentSessionsResult(fresh);
  // No result, one still being checked and a stale one all give checking, even though two of them
  // come from a result where the agent was active.
  EXPECT_EQ(agentRuntimeStatus(nullptr, ref), AgentRuntimeStatus::checking);
  EXPECT_EQ(agentRuntimeStatus(&checking, ref), AgentRuntimeStatus::checking);
  EXPECT_EQ(agentRuntimeStatus(&stale, ref), AgentRuntimeStatus::checking);
  EXPECT_EQ(agentRuntimeStatus(&fresh, ref), AgentRuntimeStatus::running);
  EXPECT_EQ(agentRuntimeStatus(&fresh, session("b")), AgentRuntimeStatus::stopped) << "observed without a menu";
  // Neither active nor named in a prompt entry, so a fresh result still gives no ground to call it
  // stopped.
  EXPECT_EQ(agentRuntimeStatus(&fresh, session("unseen")), AgentRuntimeStatus::checking);
}

}  // namespace
}  // namespace vessa
