/*
 * Checks the timeline's state object and the pure functions beside it directly, without an event
 * loop or providers. enterSession() decides whether kept state survives, and acceptData() stores
 * an arrival, fills gaps in its data and returns the steps the view takes next. The remaining
 * tests cover which view each chat phase gets, which transcript path a tab adopts, send pulses and
 * the memo for live tools. Many checks compare shared pointers and not contents, because object
 * identity is how unchanged data is recognised.
 */
#include "state/timeline_model/timeline_state.h"

#include <gtest/gtest.h>

#include "support/english_texts.h"
#include "support/work_blocks.h"

namespace vessa {
namespace {

// The two keys differ in the session id alone, so a reset seen with kOther can come from nothing
// else.
const AgentSessionKey kSession{.agent = AgentKind::claude, .hostId = "h1", .sessionId = "s1"};
const AgentSessionKey kOther{.agent = AgentKind::claude, .hostId = "h1", .sessionId = "s2"};

// The defaults describe a complete history of one prompt, p1. Tests override the two arguments
// when paging or the generation matters.
std::shared_ptr<const ChatSessionData> chatData(bool hasMore = false, std::int64_t generation = 0) {
  ChatSessionData data;
  data.sessionId = "s1";
  data.hasMore = hasMore;
  data.generation = generation;
  data.blocks = makeChatBlockList({test::promptBlock("p1")});
  return std::make_shared<const ChatSessionData>(std::move(data));
}

// A state that has shown a session for a while.
TimelineState shownState() {
  TimelineState state;
  // Has to come first: entering a session with a new identity resets the state, which would wipe
  // whatever had been filled in before.
  state.enterSession({kSession, "/t/a.jsonl"});
  TimelineDataArrival arrival;
  arrival.data = chatData(true, 3);
  arrival.headOffset = 4096;
  arrival.loadingEarlier = true;
  state.acceptData(arrival);
  // From here on the members are set by hand to values that differ from a fresh state's. A member
  // that a reset skipped would then show up in the checks of the next test.
  state.turns.singleItemTurns["p1"] = true;
  state.turns.workRunStates["p1"] = std::make_shared<TurnWorkRunState>();
  state.turns.liveContinuity["live-text-m1"] = "p1";
  state.turns.lastSig = "p1:6";
  state.turnViewOverrides.insert_or_assign("p1", WorkViewMode::all());
  state.segmentExpanded["seg-p1"] = true;
  state.outbox = {"o1"};
  state.sendPulseSig = "p1:6";
  state.lastTurnKey = "p1";
  return state;
}

// Identity is the pair of session key and path, and a change in either one resets. The return
// value is the key that was left, or nothing when the state was kept.
TEST(TimelineState, the_same_session_and_path_keep_the_state_and_another_path_or_session_resets_it) {
  struct Case {
    const char* name;
    TimelineSessionIdentity next;
    bool reset;
  };
  const std::vector<Case> cases = {
      {"same session key and path", {kSession, "/t/a.jsonl"}, false},
      {"another path", {kSession, "/t/b.jsonl"}, true},
      {"another session", {kOther, "/t/a.jsonl"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineState state = shownState();
    // On a reset this yields the previous key and not the new one: going from kSession to kOther
    // returns kSession.
    const auto cleared = state.enterSession(c.next);
    EXPECT_EQ(state.identity, c.next);
    if (!c.reset) {
      EXPECT_EQ(cleared, std::nullopt);
      EXPECT_EQ(state.headOffset, 4096);
      EXPECT_TRUE(state.hasMore && state.loadingEarlier);
      EXPECT_EQ(state.generation, 3);
      EXPECT_TRUE(state.lastData);
      EXPECT_EQ(state.turns.singleItemTurns.size(), 1u);
      EXPECT_EQ(state.turns.lastSig, "p1:6");
      EXPECT_EQ(state.turnViewOverrides.size(), 1u);
      continue;
    }
    // Holds for the changed path too, where the old and the new key are equal.
    EXPECT_EQ(cleared, kSession) << "the old key's search entries are cleared";
    EXPECT_EQ(state.headOffset, std::nullopt);
    EXPECT_FALSE(state.hasMore || state.loadingEarlier);
    EXPECT_EQ(state.generation, 0);
    EXPECT_FALSE(state.lastData);
    EXPECT_TRUE(state.turns.singleItemTurns.empty() && state.turns.workRunStates.empty());
    EXPECT_TRUE(state.turns.liveContinuity.empty() && state.turns.lastSig.empty());
    EXPECT_TRUE(state.turnViewOverrides.empty() && state.segmentExpanded.empty());
    EXPECT_TRUE(state.outbox.empty());
    EXPECT_EQ(state.sendPulseSig, std::nullopt);
    EXPECT_EQ(state.lastTurnKey, std::nullopt);
  }
}

// The identity changes here as well, from none to the first one, but there is no earlier key to
// report, so the result is empty.
TEST(TimelineState, the_first_session_starts_without_clearing_anything) {
  TimelineState state;
  EXPECT_EQ(state.enterSession({kSession, "/t/a.jsonl"}), std::nullopt);
  EXPECT_EQ(state.identity, (TimelineSessionIdentity{kSession, "/t/a.jsonl"}));
}

// The rows show how the steps depend on the input. Older history asks for the check after layout;
// a pending jump requests history if there is older history to fetch, so the first row, with a
// jump but a whole history, requests none; and a cache check in progress holds back the
// notification while the data is still stored.
TEST(TimelineState, arriving_data_is_stored_and_says_what_the_view_does_next) {
  struct Case {
    const char* name;
    bool hasMore;
    bool jumpPending;
    bool checking;
    bool requestJumpHistory;
    bool checkLoadEarlier;
    bool notify;
  };
  const std::vector<Case> cases = {
      {"whole history", false, true, false, false, false, true},
      {"older history", true, false, false, false, true, true},
      {"jump with older history", true, true, false, true, true, true},
      {"cache being checked", false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineState state;
    state.cacheChecking = c.checking;
    TimelineDataArrival arrival;
    arrival.data = chatData(c.hasMore, 7);
    arrival.headOffset = 10;
    arrival.searchJumpPending = c.jumpPending;
    const auto steps = state.acceptData(arrival);
    EXPECT_EQ(steps.requestJumpHistory, c.requestJumpHistory);
    EXPECT_EQ(steps.checkLoadEarlierAfterLayout, c.checkLoadEarlier);
    EXPECT_EQ(steps.notifyData, c.notify);
    EXPECT_EQ(state.hasMore, c.hasMore);
    EXPECT_EQ(state.generation, 7);
    EXPECT_EQ(state.headOffset, 10);
    // The state keeps the very object it returns, so the next arrival is measured against what was
    // really shown.
    EXPECT_EQ(state.lastData, steps.data);
    EXPECT_EQ(steps.data, arrival.data) << "unchanged data keeps its identity";
  }
}

// The flavour is written into a copy. The arriving object is shared and const, so other holders of
// it must not see the change.
TEST(TimelineState, a_pi_session_shows_its_data_with_the_sessions_flavour) {
  ChatSessionData data = *chatData();
  data.agent = AgentKind::pi;
  TimelineState state;
  TimelineDataArrival arrival;
  arrival.data = std::make_shared<const ChatSessionData>(data);
  arrival.piFlavor = PiFlavor::omp;
  const auto steps = state.acceptData(arrival);
  EXPECT_EQ(steps.data->piFlavor, PiFlavor::omp);
  EXPECT_EQ(arrival.data->piFlavor, std::nullopt) << "the provider's data is not changed";
}

// The first model that isn't blank wins, in the order data, last shown, card, session. In the
// third row the data's " " counts as missing and nothing was shown before, so the card's value is
// used without its surrounding spaces.
TEST(TimelineState, data_without_a_model_keeps_the_one_shown_last_else_the_cards_else_the_sessions) {
  struct Case {
    const char* name;
    std::optional<std::string> dataModel, lastModel, cardModel, sessionModel;
    std::optional<std::string> shown;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"the data's own", "claude-opus-4-1", "claude-sonnet-4-5", "x", "y", "claude-opus-4-1"},
      {"the one shown last", none, "claude-sonnet-4-5", "card", "session", "claude-sonnet-4-5"},
      {"the card's, trimmed", " ", none, "  claude-haiku-4-5 ", "session", "claude-haiku-4-5"},
      {"the session's", none, none, none, "claude-sonnet-4-6", "claude-sonnet-4-6"},
      {"a blank one is no model", none, none, none, "   ", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineState state;
    // The last shown model can't be passed in; it comes from an earlier acceptData() on the same
    // state.
    if (c.lastModel) {
      ChatSessionData last = *chatData();
      last.model = c.lastModel;
      TimelineDataArrival first;
      first.data = std::make_shared<const ChatSessionData>(last);
      state.acceptData(first);
    }
    ChatSessionData data = *chatData();
    data.model = c.dataModel;
    TimelineDataArrival arrival;
    arrival.data = std::make_shared<const ChatSessionData>(data);
    arrival.catalogModel = c.cardModel;
    arrival.sessionModel = c.sessionModel;
    const auto steps = state.acceptData(arrival);
    EXPECT_EQ(steps.data->model, c.shown);
  }
}

TEST(TimelineState, sub_agent_calls_without_their_agent_id_take_it_from_the_meta_files) {
  auto named = test::toolCall("t1", ToolKind::subagent, "Task");
  // The map below offers agent-other for this very call, so the test can tell an id that was kept
  // from one that was overwritten.
  named->agentId = "agent-known";
  const auto unnamed = test::toolCall("t2", ToolKind::subagent, "Task");
  const auto shell = test::toolCall("t3", ToolKind::shell, "Bash");
  ChatSessionData data = *chatData();
  data.blocks = makeChatBlockList({test::promptBlock("p1"), named, unnamed, shell});
  const auto shared = std::make_shared<const ChatSessionData>(data);
  // Has an entry for all three calls, including the shell call t3, so an id missing there comes
  // from the kind of call and not from a missing entry.
  const auto ids = std::make_shared<const std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"t1", "agent-other"}, {"t2", "agent-2"}, {"t3", "agent-3"}});

  TimelineState state;
  TimelineDataArrival arrival;
  arrival.data = shared;
  arrival.subagentAgentIds = ids;
  const auto filled = state.acceptData(arrival).data;
  ASSERT_EQ(filled->blocks->size(), 4u);
  // The unchecked cast is valid for indexes 1 to 3, which hold tool calls. Index 0 is the prompt
  // and must not be passed.
  auto agentIdOf = [&](std::size_t index) { return static_cast<const ToolCallBlock&>(*(*filled->blocks)[index]).agentId; };
  EXPECT_EQ(agentIdOf(1), std::optional<std::string>("agent-known")) << "an id the transcript gave stays";
  EXPECT_EQ(agentIdOf(2), std::optional<std::string>("agent-2"));
  EXPECT_EQ(agentIdOf(3), std::nullopt) << "only sub-agent calls take an id";
  EXPECT_EQ((*filled->blocks)[1], named) << "blocks that need nothing keep their objects";
  // Pointer equality means that a repeated arrival doesn't produce a second filled copy, even
  // though the first one differs from the data that came in.
  EXPECT_EQ(state.acceptData(arrival).data, filled) << "the same data and map give the same answer";

  // With t9 matching no call there is nothing to fill, and the input object itself comes back in
  // place of an equal copy.
  arrival.subagentAgentIds = std::make_shared<const std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"t9", "agent-9"}});
  EXPECT_EQ(state.acceptData(arrival).data, shared) << "a map that names none of its calls leaves the data as it is";
}

// Data already shown outranks loading, a plain error and the view before a transcript. The
// exception is an error on the database route, which replaces the timeline even when earlier data
// exists, as the last row shows.
TEST(TimelineState, the_view_for_each_state_of_the_chat) {
  const auto last = chatData();
  struct Case {
    const char* name;
    TimelineChatPhase phase;
    std::shared_ptr<const ChatSessionData> lastData;
    bool preTranscript;
    bool postgres;
    TimelineDataViewKind expected;
  };
  const std::vector<Case> cases = {
      {"data", TimelineChatPhase::data, last, false, false, TimelineDataViewKind::timeline},
      {"first load", TimelineChatPhase::loading, nullptr, false, false, TimelineDataViewKind::spinner},
      {"reload keeps data", TimelineChatPhase::loading, last, true, false, TimelineDataViewKind::timeline},
      {"load before a transcript", TimelineChatPhase::loading, nullptr, true, false, TimelineDataViewKind::preTranscript},
      {"error keeps data", TimelineChatPhase::error, last, false, false, TimelineDataViewKind::timeline},
      {"error before data", TimelineChatPhase::error, nullptr, false, false, TimelineDataViewKind::couldNotLoad},
      {"error before a transcript", TimelineChatPhase::error, nullptr, true, false, TimelineDataViewKind::preTranscript},
      {"database route error", TimelineChatPhase::error, last, false, true, TimelineDataViewKind::postgresUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = timelineDataView(*test::english, c.phase, c.lastData, c.preTranscript, c.postgres, "timeout");
    EXPECT_EQ(view.kind, c.expected);
    // Other kinds carry no promise about the data, so it is compared just for the timeline.
    if (view.kind == TimelineDataViewKind::timeline) {
      EXPECT_EQ(view.data, c.lastData);
    }
  }
  EXPECT_EQ(timelineDataView(*test::english, TimelineChatPhase::error, nullptr, false, true, "timeout").errorText,
            "PostgreSQL history unavailable: timeout");
}

// The third row has both a diagnostic and a prompt on its way, and the diagnostic wins. In the
// last row the question wins over the diagnostic.
TEST(TimelineState, before_a_transcript_questions_come_first_then_a_diagnostic_then_the_reaching_bubble) {
  struct Case {
    bool questions;
    bool diagnostic;
    bool reaching;
    PreTranscriptView expected;
  };
  for (const Case& c : {Case{false, false, false, PreTranscriptView::none},
                        Case{false, false, true, PreTranscriptView::reachingPlaceholder},
                        Case{false, true, true, PreTranscriptView::diagnosticCard},
                        Case{true, true, false, PreTranscriptView::liveQuestions}}) {
    EXPECT_EQ(preTranscriptView(c.questions, c.diagnostic, c.reaching), c.expected);
  }
}

// The bound path is what counts, not the probed one: with /t/a.jsonl shown, a probe of that file
// bound to /t/b.jsonl moves the tab to b, while a probe of /t/old.jsonl bound to a moves nothing.
// Empty, absent and already shown paths give no move, and the overload taking a plain path follows
// the same rule for empty and equal ones.
TEST(TimelineState, only_a_diagnostic_naming_another_transcript_moves_the_tab) {
  auto diagnostic = [](std::optional<std::string> probed, std::optional<std::string> bound) {
    TranscriptDiagnostic result;
    result.path = std::move(probed);
    result.boundTranscriptPath = std::move(bound);
    return result;
  };
  const std::string shown = "/t/a.jsonl";
  EXPECT_EQ(transcriptPathToAdopt(diagnostic(shown, "/t/b.jsonl"), shown), "/t/b.jsonl");
  EXPECT_EQ(transcriptPathToAdopt(diagnostic("/t/old.jsonl", shown), shown), std::nullopt) << "already shown";
  EXPECT_EQ(transcriptPathToAdopt(diagnostic(shown, ""), shown), std::nullopt);
  EXPECT_EQ(transcriptPathToAdopt(diagnostic(shown, std::nullopt), shown), std::nullopt);
  EXPECT_EQ(transcriptPathToAdopt(diagnostic(shown, shown), shown), std::nullopt);
  EXPECT_EQ(transcriptPathToAdopt("", shown), std::nullopt);
  EXPECT_EQ(transcriptPathToAdopt(shown, shown), std::nullopt);
}

TEST(TimelineState, a_send_pulse_at_a_new_time_remembers_what_the_timeline_showed) {
  TimelineState state;
  const Instant sent = Instant::fromSecondsSinceEpoch(100);
  EXPECT_TRUE(state.onSendPulse(sent));
  // The signature is an empty string here and not an absent value: a pulse was seen, but the
  // timeline had nothing to show.
  EXPECT_EQ(state.sendPulseSig, "") << "no data yet";

  TimelineDataArrival arrival;
  arrival.data = chatData();
  state.acceptData(arrival);
  // Pulses are told apart by their time. Data that arrived in between doesn't make the pulse at
  // 100 new again, whereas the one at 160 is new and takes the signature of the data now shown.
  EXPECT_FALSE(state.onSendPulse(sent)) << "the same pulse again";
  EXPECT_FALSE(state.onSendPulse(std::nullopt));
  EXPECT_TRUE(state.onSendPulse(Instant::fromSecondsSinceEpoch(160)));
  EXPECT_EQ(state.sendPulseSig, "p1:6");
  EXPECT_EQ(state.sendPulseAt, Instant::fromSecondsSinceEpoch(160));
}

// The memo compares its inputs by object and not by content, so a caller saves work only by
// passing the same shared lists again.
TEST(TimelineState, live_tools_are_computed_again_only_for_new_inputs) {
  auto running = test::toolCall("a1", ToolKind::subagent, "Task", "explore", ToolStatus::running);
  LiveToolsInputs inputs;
  inputs.blocks = makeChatBlockList({running});
  inputs.spawnedSessions = std::make_shared<const std::vector<AgentSessionRef>>();
  int lookups = 0;
  // Counts its calls, which reveals whether the projection was computed or reused. It finds no
  // spawned work, and the running call is still listed as an agent tool.
  const SpawnedWorkLookup lookup = [&](const ToolCallBlock&) {
    ++lookups;
    return std::optional<SpawnedWork>();
  };
  LiveToolsMemo memo;
  EXPECT_EQ(memo.resolve(inputs, lookup).agentTools.size(), 1u);
  const int first = lookups;
  // Without at least one lookup in the first round, the equal count after the second would prove
  // nothing.
  ASSERT_GT(first, 0);
  memo.resolve(inputs, lookup);
  EXPECT_EQ(lookups, first) << "the same objects: the kept projection";

  // Both lists are empty, so just the pointer differs, and that is enough to compute again.
  inputs.spawnedSessions = std::make_shared<const std::vector<AgentSessionRef>>();
  memo.resolve(inputs, lookup);
  EXPECT_GT(lookups, first) << "an equal but new spawned list counts as new";
}

}  // namespace
}  // namespace vessa
