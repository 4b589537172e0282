/*
 * Checks how a tool card in a chat is tied to the agent session or Codex job it started, and how
 * that decides whether work is still going on. Shell cards are matched to sessions by id, title or
 * start time; sub-agent cards go through the spawn index from agent id or task id to a thread, and
 * Codex cards may fall back to the jobs of the parent session. The result feeds the liveness rules
 * and then the list of live tools. Card time and session starts are offsets from one shared
 * instant, so the windows can be read directly from the numbers. The last test covers the match
 * between a sent prompt and its echo in the transcript.
 */
#include "domain/discovery_codex/spawned_session_link.h"

#include <gtest/gtest.h>

#include "domain/chat/parsing/busy_echo.h"

namespace vessa {
namespace {

using std::chrono::seconds;

const Instant kCardAt = Instant::fromSecondsSinceEpoch(1772366400, true);

// The offset sets updatedAt, which the matcher takes as the start when no rollout file name tells
// a better one. Without an offset the session has no time at all.
AgentSessionRef session(AgentKind agent, std::string id, std::optional<int> startOffset,
                        std::optional<std::string> title = std::nullopt) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = std::move(id);
  ref.title = std::move(title);
  if (startOffset) ref.updatedAt = kCardAt + seconds(*startOffset);
  return ref;
}

// Passing no creation time switches off matching by start, so a case can test id or title alone.
ToolCallBlock shellCard(std::string command, std::optional<Instant> createdAt = kCardAt) {
  ToolCallBlock card("shell-1", createdAt, "Bash", ToolKind::shell, "Run");
  card.command = std::move(command);
  return card;
}

ToolCallBlock subagentCard(std::optional<std::string> agentType, std::optional<std::string> agentId = std::nullopt) {
  ToolCallBlock card("sub-1", kCardAt, "Task", ToolKind::subagent, "Sub-agent");
  card.agentType = std::move(agentType);
  card.agentId = std::move(agentId);
  return card;
}

std::optional<std::string> idOf(const std::optional<AgentSessionRef>& ref) {
  return ref ? std::optional(ref->id) : std::nullopt;
}

TEST(SpawnedShellSession, links_by_id_then_title_then_start_time) {
  const std::string longId = "0a1b2c3d-long";
  const std::string longTitle = "Refactor   the connection\tretry loop so it backs off and logs every attempt";
  struct Case {
    const char* name;
    std::string command;
    std::optional<Instant> createdAt;
    std::vector<AgentSessionRef> sessions;
    std::optional<std::string> expected;
  };
  // The rules are tried in order. An id must have at least eight characters to be searched for,
  // which rules out abc1234. A title is compared after runs of blanks are folded; both texts here
  // agree up to "backs off and", beyond the 48 characters needed, while "Fix it" is too short to
  // prove anything. Start time comes last: 120 seconds before the card still counts, 121 before or
  // 601 after does not, and the smaller distance wins.
  const std::vector<Case> cases = {
      {"id named in the command wins over an equal start",
       "codex exec resume " + longId + " 'go on'",
       kCardAt,
       {session(AgentKind::codex, "other-session", 0), session(AgentKind::codex, longId, 300)},
       longId},
      {"an id of seven characters is not looked for",
       "codex exec resume abc1234 go",
       std::nullopt,
       {session(AgentKind::codex, "abc1234", 0)},
       std::nullopt},
      {"a long title matches on its first 48 characters",
       "codex exec \"Refactor the connection retry loop so it backs off and something else\"",
       std::nullopt,
       {session(AgentKind::codex, "s-untitled", 0), session(AgentKind::codex, "s-titled", 9000, longTitle)},
       "s-titled"},
      {"a short title is never matched",
       "codex exec 'Fix it' now",
       std::nullopt,
       {session(AgentKind::codex, "s-short", 0, "Fix it")},
       std::nullopt},
      {"of two nearby starts the closer wins",
       "codex exec 'something'",
       kCardAt,
       {session(AgentKind::codex, "s-500", 500), session(AgentKind::codex, "s-100", 100)},
       "s-100"},
      {"starts outside the window are never chosen",
       "codex exec 'something'",
       kCardAt,
       {session(AgentKind::codex, "s-before", -121), session(AgentKind::codex, "s-after", 601)},
       std::nullopt},
      {"window bounds are included",
       "codex exec 'something'",
       kCardAt,
       {session(AgentKind::codex, "s-before", -120)},
       "s-before"},
      {"only sessions of the agent the command starts",
       "claude -p 'review this'",
       kCardAt,
       {session(AgentKind::codex, "s-codex", 0), session(AgentKind::claude, "s-claude", 200)},
       "s-claude"},
      {"not an agent command", "ls -la", kCardAt, {session(AgentKind::codex, "s-codex", 0)}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idOf(matchSpawnedSession(shellCard(c.command, c.createdAt), c.sessions)), c.expected) << c.name;
  }
}

TEST(SpawnedShellSession, takes_a_codex_start_from_the_rollout_file_name) {
  // The file name says the session started now; its last update is far off.
  AgentSessionRef codex = session(AgentKind::codex, "s-file", 100000);
  // Rebuilds the file name form from the ISO text: positions 0 to 12 are the date and hour, 14 and
  // 17 begin minutes and seconds, and dashes replace the colons. Local time is needed because the
  // name is read as local.
  const std::string iso = kCardAt.toLocal().toIso8601();
  codex.filePath = "/h/.codex/sessions/rollout-" + iso.substr(0, 13) + "-" + iso.substr(14, 2) + "-" +
                   iso.substr(17, 2) + "-0a1b2c3d-0000-7000-8000-000000000001.jsonl";
  EXPECT_EQ(idOf(matchSpawnedSession(shellCard("codex exec 'x'"), {codex})), "s-file");
}

TEST(CodexSubagentCard, is_a_subagent_of_agent_type_codex) {
  // The type is trimmed and compared without regard to case, up to a colon if there is one;
  // "codexer" shows that a mere prefix is not enough.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"codex", true}, {"  CODEX:Rescue ", true}, {"codex:", true}, {"codexer", false},
      {"general-purpose", false}, {std::nullopt, false}};
  for (const auto& [type, expected] : cases) {
    EXPECT_EQ(isCodexSubagentCard(subagentCard(type)), expected) << type.value_or("(none)");
  }
  ToolCallBlock shell = shellCard("codex exec x");
  // The card kind is checked too, so an agent type on a shell card changes nothing.
  shell.agentType = "codex";
  EXPECT_FALSE(isCodexSubagentCard(shell));
}

// A parent session with Codex jobs, their sessions and a sub-agent card.
struct SpawnFixture {
  // The index and the sessions must agree: a thread in the index links to a session only if one
  // with that id is in the list.
  CodexSpawnIndex index;
  std::vector<AgentSessionRef> sessions;

  void addJob(const std::string& taskId, const std::string& thread, const std::string& status,
              const std::string& summary, std::optional<int> start) {
    // Keeps three of the index's maps in step, all under the parent "parent". Agent ids are left
    // to the test, which adds them where it needs them.
    index.threadIds.insert(thread);
    index.threadByTaskId[taskId] = thread;
    index.jobsBySessionId["parent"].push_back({taskId, thread, "parent", status, summary});
    sessions.push_back(session(AgentKind::codex, thread, start));
  }
};

TEST(SpawnedSubagentSession, follows_agent_id_thread_task_id_then_jobs) {
  SpawnFixture fixture;
  fixture.addJob("task-a-1", "thread-1", "done", "Write the migration for the device table and test it on sqlite", 0);
  fixture.addJob("task-a-2", "thread-2", "running", "Review the sync code for races", 0);
  fixture.index.threadsByAgentId["agent-9"] = {"thread-1"};
  fixture.sessions.push_back(session(AgentKind::claude, "claude-sub", 0));

  const auto linked = [&](const ToolCallBlock& card, const std::string& parent = "parent") {
    return idOf(matchSpawnedTaskForSubagent(card, fixture.index, parent, fixture.sessions));
  };
  // The agent id names a session of any agent.
  EXPECT_EQ(linked(subagentCard("general", "claude-sub")), "claude-sub");
  // No session is called agent-9, so the index translates the agent id into its thread.
  EXPECT_EQ(linked(subagentCard("general", "agent-9")), "thread-1");
  auto byTask = subagentCard("general");
  // Two task-like words appear in the text, and task-a-10x is unknown to the index, so task-a-2
  // decides.
  byTask.output = "Started task-a-2 in the background; see task-a-10x";
  EXPECT_EQ(linked(byTask), "thread-2");
  // The fallback to the parent's jobs is for Codex cards; any other card without an id stays
  // unlinked.
  EXPECT_EQ(linked(subagentCard("general")), std::nullopt);

  // Two jobs started at the same moment: the running one.
  EXPECT_EQ(linked(subagentCard("codex")), "thread-2");
  auto hinted = subagentCard("codex:rescue");
  // Blanks and the line break are folded before the comparison with the job summary. The matching
  // text outranks the running state, so the finished thread-1 wins here.
  hinted.inputSummary = "Write  the migration\nfor the device table and test it";
  EXPECT_EQ(linked(hinted), "thread-1");
  EXPECT_EQ(linked(subagentCard("codex"), "other-parent"), std::nullopt);
  // A job alone is not enough: with no session for its thread there is nothing to link to.
  EXPECT_EQ(matchSpawnedTaskForSubagent(subagentCard("codex"), fixture.index, "parent", {}), std::nullopt);
}

TEST(SpawnedSubagentSession, among_several_jobs_takes_the_latest_start_then_a_running_one) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<int>>> jobs;  // status, start
    std::string expected;
  };
  // The start is compared first, and the running state matters on a tie: 60 beats 50 although the
  // job at 50 is running. If that ties as well, the later job in the list wins. A job without a
  // start loses to one that has it, even when it is running, and gives way even to a start of
  // -500.
  const std::vector<Case> cases = {
      {"later start wins", {{"running", 50}, {"done", 60}, {"done", 10}}, "thread-1"},
      {"same start: the running one", {{"running", 0}, {"done", 0}}, "thread-0"},
      {"same start, both running: the later in the list", {{"running", 0}, {"running", 0}}, "thread-1"},
      {"same start, neither running: the later in the list", {{"done", 0}, {"failed", 0}}, "thread-1"},
      {"an absent start never replaces a present one", {{"done", 0}, {"running", std::nullopt}}, "thread-0"},
      {"a present start replaces an absent one", {{"running", std::nullopt}, {"done", -500}}, "thread-1"},
  };
  for (const auto& c : cases) {
    SpawnFixture fixture;
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
      // The empty summaries keep text hints out of the choice.
      fixture.addJob("task-a-" + std::to_string(i), "thread-" + std::to_string(i), c.jobs[i].first, "",
                     c.jobs[i].second);
    }
    EXPECT_EQ(idOf(matchSpawnedTaskForSubagent(subagentCard("codex"), fixture.index, "parent", fixture.sessions)),
              c.expected)
        << c.name;
  }
}

TEST(SpawnedCodexJob, follows_agent_threads_task_ids_then_hints_and_running) {
  SpawnFixture fixture;
  fixture.addJob("task-a-1", "thread-1", "done", "Write the migration for the device table", 0);
  fixture.addJob("task-a-2", "thread-2", "running", "Review the sync code for races", 0);
  fixture.addJob("task-a-3", "thread-3", "running", "Profile the list view", 0);
  fixture.index.threadsByAgentId["agent-9"] = {"thread-3"};
  // A second task id for thread-1. The job is found through the thread, so task-b-7 leads to the
  // job recorded as task-a-1.
  fixture.index.threadByTaskId["task-b-7"] = "thread-1";

  const auto taskOf = [&](const ToolCallBlock& card) {
    const auto job = matchCodexJobForSubagent(card, fixture.index, "parent");
    return job ? std::optional(job->taskId) : std::nullopt;
  };
  EXPECT_EQ(taskOf(subagentCard("general", "agent-9")), "task-a-3");
  auto byTask = subagentCard("general");
  // The full stop after the id must not be taken as part of it.
  byTask.resultSummary = "queued as task-b-7.";
  EXPECT_EQ(taskOf(byTask), "task-a-1");
  // The result summary has to be cleared, otherwise task-b-7 would still be in the card's text
  // beside the new id.
  byTask.resultSummary = "";
  byTask.output = "(task-a-2) started";
  EXPECT_EQ(taskOf(byTask), "task-a-2");
  EXPECT_EQ(taskOf(subagentCard("general")), std::nullopt);
  // Two jobs are running and the first in the list is taken. This differs from the session match
  // above, where a full tie goes to the later one.
  EXPECT_EQ(taskOf(subagentCard("codex")), "task-a-2");
  auto hinted = subagentCard("codex");
  // The title serves as a hint just as the input summary does, and again outranks a running job.
  hinted.title = "Write the migration for the device table";
  EXPECT_EQ(taskOf(hinted), "task-a-1");
  EXPECT_EQ(matchCodexJobForSubagent(subagentCard("codex"), fixture.index, "nobody"), std::nullopt);
}

TEST(SpawnedWorkLiveness, job_status_then_session_then_the_card_itself) {
  AgentSessionRef working = session(AgentKind::codex, "s-working", 0);
  working.activityState = SessionActivityState::working;
  AgentSessionRef quiet = session(AgentKind::codex, "s-quiet", 0);
  AgentSessionRef background = quiet.withBackgroundLive(true);
  // A job status, when present, has the last word: "completed" ends the work even though its
  // session still reads as working.
  EXPECT_FALSE((SpawnedWork{.session = working, .status = "completed"}).live());
  EXPECT_TRUE((SpawnedWork{.status = "running"}).live());
  EXPECT_TRUE(SpawnedWork::of(working).live());
  // Background work keeps a session live although its activity state does not say so.
  EXPECT_TRUE(SpawnedWork::of(background).live());
  EXPECT_FALSE(SpawnedWork::of(quiet).live());

  struct Case {
    const char* name;
    ToolStatus status;
    bool isBackground;
    bool backgroundDone;
    std::optional<std::string> subtitle;
    bool expected;
  };
  // A running card is live whatever its background flags say. After that, a background card
  // depends on backgroundDone, and a finished foreground card is live only while its subtitle is
  // "async".
  const std::vector<Case> cases = {
      {"running", ToolStatus::running, false, true, std::nullopt, true},
      {"background done", ToolStatus::success, true, true, std::nullopt, false},
      {"background not done", ToolStatus::success, true, false, std::nullopt, true},
      {"finished async", ToolStatus::success, false, false, "async", true},
      {"finished", ToolStatus::success, false, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto card = subagentCard("codex");
    card.status = c.status;
    card.isBackground = c.isBackground;
    card.backgroundDone = c.backgroundDone;
    card.subtitle = c.subtitle;
    EXPECT_EQ(agentDispatchLive(card, std::nullopt), c.expected) << c.name;
    // Work with a task id but neither status nor session knows nothing about progress, so the card
    // still decides.
    EXPECT_EQ(agentDispatchLive(card, SpawnedWork{.taskId = "task-a-1"}), c.expected) << c.name;
    // The job status overrides the card in the other direction as well: even the running card is
    // no longer live.
    EXPECT_FALSE(agentDispatchLive(card, SpawnedWork{.status = "done"})) << c.name;
  }
}

TEST(LiveTools, projects_live_agent_and_background_cards_with_a_change_key) {
  // Finished as a tool call but marked async, so it goes on counting as live after its own
  // success.
  auto dispatch = std::make_shared<ToolCallBlock>(shellCard("codex exec 'Port the parser'"));
  dispatch->status = ToolStatus::success;
  dispatch->subtitle = "async";
  auto finishedDispatch = std::make_shared<ToolCallBlock>(shellCard("claude -p 'x'"));
  finishedDispatch->id = "shell-2";
  finishedDispatch->status = ToolStatus::success;
  auto sub = std::make_shared<ToolCallBlock>(subagentCard("codex"));
  sub->status = ToolStatus::success;
  auto backgroundShell = std::make_shared<ToolCallBlock>(shellCard("npm test"));
  backgroundShell->id = "bg-1";
  backgroundShell->status = ToolStatus::success;
  backgroundShell->isBackground = true;
  // A copy keeps the id and the background flag, hence the new id below; backgroundDone is the
  // difference that matters.
  auto doneShell = std::make_shared<ToolCallBlock>(*backgroundShell);
  doneShell->id = "bg-2";
  doneShell->backgroundDone = true;
  const ChatBlocks blocks = {std::make_shared<AssistantTextBlock>("a-1", kCardAt, "Working"), dispatch,
                             finishedDispatch, sub, backgroundShell, doneShell};

  // Starts 30 seconds after the cards, inside the window, so the first dispatch links to it by
  // time. It is a Codex session and therefore no match for the claude command.
  AgentSessionRef spawned = session(AgentKind::codex, "s-spawned", 30);
  spawned.activityState = SessionActivityState::working;
  const SpawnedWorkLookup lookup = [](const ToolCallBlock& card) -> std::optional<SpawnedWork> {
    if (card.id == "sub-1") return SpawnedWork{.status = "running", .taskId = "task-a-1"};
    return std::nullopt;
  };

  const auto projection = resolveLiveTools(blocks, {spawned}, lookup);
  ASSERT_EQ(projection.agentTools.size(), 2u);
  EXPECT_EQ(projection.agentTools[0], dispatch);
  EXPECT_EQ(projection.agentTools[1], sub);
  EXPECT_EQ(projection.backgroundTools, (std::vector<std::shared_ptr<const ToolCallBlock>>{backgroundShell}));
  EXPECT_TRUE(projection.linked);
  // The key joins the live entries in order, with the card id and what it is linked to. A new link
  // or a finished tool changes the text, so comparing keys is enough to notice a change in this
  // list.
  EXPECT_EQ(projection.key, "a:shell-1:s-spawned;s:sub-1:task-a-1;b:bg-1;");

  // Unlinked, the async dispatch is live by its subtitle; the sub-agent card
  // without work has finished.
  const auto unlinked = resolveLiveTools(blocks, {}, {});
  // The same blocks now give a shorter key: the session id after shell-1 is gone and so is the
  // sub-agent entry.
  EXPECT_FALSE(unlinked.linked);
  EXPECT_EQ(unlinked.key, "a:shell-1:;b:bg-1;");

  EXPECT_TRUE(hasLiveWork(blocks, lookup));
  // Narrower than the projection above: the async dispatch and the open background shell do not
  // count here, and without a lookup nothing vouches for the sub-agent card.
  EXPECT_FALSE(hasLiveWork(blocks));
  EXPECT_FALSE(hasLiveWork(blocks, [](const ToolCallBlock&) { return SpawnedWork{.status = "done"}; }));
  auto running = std::make_shared<ToolCallBlock>(*doneShell);
  // A running status is enough by itself, even with backgroundDone still set from the copied card.
  running->status = ToolStatus::running;
  EXPECT_TRUE(hasLiveWork({running}));
}

TEST(BusyEcho, matches_the_same_prompt_written_no_earlier_than_five_seconds_before) {
  const Instant prompt = kCardAt;
  struct Case {
    std::string userText;
    std::optional<Instant> userAt;
    std::string promptText;
    bool expected;
  };
  // Both texts are trimmed and must then be equal and not empty. Four seconds before the prompt is
  // accepted and six is not, while an echo an hour later still matches. An echo without a time
  // cannot be placed and never matches.
  const std::vector<Case> cases = {
      {"  run the tests\n", prompt - seconds(4), "run the tests ", true},
      {"run the tests", prompt - seconds(6), "run the tests", false},
      {"run the tests", prompt + seconds(3600), "run the tests", true},
      {"run the tests", std::nullopt, "run the tests", false},
      {"run the test", prompt, "run the tests", false},
      {"", prompt, "  ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(busyEchoMatches(c.userText, c.userAt, prompt, c.promptText), c.expected) << c.userText;
  }
}

}  // namespace
}  // namespace vessa
