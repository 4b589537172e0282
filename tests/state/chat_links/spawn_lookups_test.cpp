/*
 * Checks how tool calls in a chat are linked to the agent sessions and Codex jobs they started. A
 * set of sources is turned into four lookups, and a lookup with nothing to search is left empty,
 * so callers must test it before calling. The child lookup joins the others' data: a sub-agent
 * call goes by agent id to a thread, then to that thread's job and session, while a shell call is
 * matched by its command text.
 */
#include "state/chat_links/spawn_lookups.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

const std::string kThread = "019a7c2e-thread";

AgentSessionRef spawnedSession(AgentKind agent, std::string id) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = std::move(id);
  return ref;
}

ToolCallBlock shellCall(std::string command) {
  ToolCallBlock call("shell-1", std::nullopt, "Bash", ToolKind::shell, "Run");
  call.command = std::move(command);
  return call;
}

ToolCallBlock subagentCall(std::string agentId) {
  ToolCallBlock call("sub-1", std::nullopt, "Task", ToolKind::subagent, "Sub-agent");
  call.agentType = "codex";
  call.agentId = std::move(agentId);
  return call;
}

// The parent key is added only when there are jobs, so "no jobs" means no entry instead of an
// empty list. The key has to equal sessionId, or the jobs would not be found. Agent a1 always maps
// to kThread, and the task map stays empty.
SpawnLookupSources sources(std::vector<AgentSessionRef> spawned, std::vector<CodexSpawnJob> jobs) {
  SpawnLookupSources s;
  s.spawned = std::make_shared<const std::vector<AgentSessionRef>>(std::move(spawned));
  s.byAgentId = std::make_shared<const SpawnByAgentId>(SpawnByAgentId{{"a1", {kThread}}});
  s.byTaskId = std::make_shared<const SpawnByTaskId>();
  CodexSpawnJobsBySessionId byParent;
  if (!jobs.empty()) byParent["parent"] = std::move(jobs);
  s.codexJobs = std::make_shared<const CodexSpawnJobsBySessionId>(std::move(byParent));
  s.sessionId = "parent";
  return s;
}

const CodexSpawnJob kRunningJob{.taskId = "task-1-a", .threadId = kThread, .sessionId = "parent", .status = "running"};

// The spawn and task lookups need spawned sessions. The task-work and child lookups exist with
// either sessions or jobs, as both can say something about a call.
TEST(SpawnLookups, each_lookup_is_there_only_with_something_to_look_in) {
  struct Case {
    const char* name;
    std::vector<AgentSessionRef> spawned;
    std::vector<CodexSpawnJob> jobs;
    bool spawn, task, taskWork, child;
  };
  const std::vector<Case> cases = {
      {"nothing spawned, no jobs", {}, {}, false, false, false, false},
      {"jobs only", {}, {kRunningJob}, false, false, true, true},
      {"spawned sessions only", {spawnedSession(AgentKind::codex, kThread)}, {}, true, true, true, true},
  };
  for (const auto& c : cases) {
    const auto lookups = spawnLookupsFor(sources(c.spawned, c.jobs));
    EXPECT_EQ(bool(lookups.spawnLookup), c.spawn) << c.name;
    EXPECT_EQ(bool(lookups.taskLookup), c.task) << c.name;
    EXPECT_EQ(bool(lookups.taskWorkLookup), c.taskWork) << c.name;
    EXPECT_EQ(bool(lookups.childLookup), c.child) << c.name;
  }
}

// The session is marked completed while its job still says running, which makes the two sources
// disagree on purpose. The sub-agent call sees the job and is live; the shell call sees just the
// session and is not.
TEST(SpawnLookups, a_sub_agent_call_finds_its_job_and_session_and_a_shell_call_its_session) {
  auto codex = spawnedSession(AgentKind::codex, kThread);
  codex.activityState = SessionActivityState::completed;
  const auto lookups = spawnLookupsFor(sources({codex}, {kRunningJob}));

  const auto sub = lookups.childLookup(subagentCall("a1"));
  ASSERT_TRUE(sub);
  ASSERT_TRUE(sub->session);
  EXPECT_EQ(sub->session->id, kThread);
  EXPECT_EQ(sub->status, "running");
  EXPECT_EQ(sub->taskId, "task-1-a");
  EXPECT_TRUE(sub->live()) << "the job's status decides over the session's finished run";

  const auto shell = lookups.childLookup(shellCall("codex exec resume " + kThread + " 'go on'"));
  ASSERT_TRUE(shell);
  ASSERT_TRUE(shell->session);
  EXPECT_EQ(shell->session->id, kThread);
  EXPECT_FALSE(shell->status) << "a shell call has no job";
  EXPECT_FALSE(shell->live());

  EXPECT_FALSE(lookups.childLookup(shellCall("ls -la"))) << "a call that starts no agent links nothing";
}

// The result is present but has no session, so a caller has to check the session separately from
// the result.
TEST(SpawnLookups, jobs_without_spawned_sessions_still_tell_a_sub_agent_call_it_is_live) {
  const auto lookups = spawnLookupsFor(sources({}, {kRunningJob}));
  const auto work = lookups.childLookup(subagentCall("a1"));
  ASSERT_TRUE(work);
  EXPECT_FALSE(work->session);
  EXPECT_TRUE(work->live());
  EXPECT_FALSE(lookups.childLookup(shellCall("codex exec 'x'"))) << "no spawned sessions to match a shell call";
}

}  // namespace
}  // namespace vessa
