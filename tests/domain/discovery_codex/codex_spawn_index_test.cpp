/*
 * Covers how Codex jobs started by a plugin are found on a host, first by parsing prepared output
 * and then by running the real shell scripts against a fake home directory. One script lists the
 * job files into an index of threads, agents, tasks and parent sessions; the other looks up a
 * single task through its job file, its log or the rollouts of its day. Both print a closing
 * marker, and the parsers return no value without it, so a cut-off run is not mistaken for an
 * empty result. The last fixture makes task and session ids from one clock, because the rollout
 * search compares the times inside them.
 */
#include "domain/discovery_codex/codex_spawn_index.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
// Relative to the fake home; the directory below it names the agent, or is a plain name when there
// is none.
const std::string kState = ".claude/plugins/data/codex-openai-codex/state/";

TEST(CodexSpawnIndexParse, reads_job_lines_and_needs_the_final_marker) {
  EXPECT_EQ(parseCodexSpawnIndex("###SPAWNJOB:d|task-a-1|t1|s1|running|x\n"), std::nullopt);
  // An empty index is a real answer, "no jobs", and differs from the missing value above.
  EXPECT_EQ(parseCodexSpawnIndex("###SPAWNIDX_OK\n"), CodexSpawnIndex{});

  // A line has six fields, or three when there are no job details; four or five are ignored, so t2
  // appears nowhere. From agent-sub-7-ab12 the parser drops "agent-" and the hex ending and keeps
  // sub-7; agent-nohex has no such ending, so t4 is indexed without an agent. A job without a
  // thread is dropped.
  const auto index = parseCodexSpawnIndex(
      "###SPAWNJOB:agent-sub-7-ab12|task-a-1|t1|s1|running|Fix the parser\n"
      "###SPAWNJOB:agent-x-1|task-a-2|t2|s1\n"             // four fields: ignored
      "###SPAWNJOB:agent-x-1|task-a-2|t2|s1|done\n"        // five fields: ignored
      "  ###SPAWNJOB: agent-sub-7-ff | task-a-3 | t3  \n"  // three: no job
      "###SPAWNJOB:agent-nohex|task-a-4|t4|s2||\n"
      "###SPAWNJOB:agent-y-1|task-a-5||s2|done|no thread\n"
      "###SPAWNJOB:d|task-a-1|t5|s3|done|\n"
      "###SPAWNIDX_OK\n");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->threadIds, (std::set<std::string>{"t1", "t3", "t4", "t5"}));
  EXPECT_EQ(index->threadsByAgentId, (std::map<std::string, std::vector<std::string>>{{"sub-7", {"t1", "t3"}}}));
  // task-a-1 occurs twice and the later line wins with t5. The job lists still keep both entries,
  // t1 under s1 and t5 under s3.
  EXPECT_EQ(index->threadByTaskId,
            (std::map<std::string, std::string>{{"task-a-1", "t5"}, {"task-a-3", "t3"}, {"task-a-4", "t4"}}));
  EXPECT_EQ(index->jobsBySessionId.at("s1"),
            (std::vector<CodexSpawnJob>{{"task-a-1", "t1", "s1", "running", "Fix the parser"}}));
  EXPECT_EQ(index->jobsBySessionId.at("s2"), (std::vector<CodexSpawnJob>{{"task-a-4", "t4", "s2", "", ""}}));
  EXPECT_EQ(index->jobsBySessionId.size(), 3u);
}

TEST(CodexSpawnIndexScript, lists_every_job_file_of_the_plugin_state) {
  // The pipe would split the output line into extra fields, and the tab and control character do
  // not belong in one, so the script has to replace or remove them before printing.
  const std::string longSummary = "Sum|mary\t\x01" + std::string(200, 'x');
  // The script must give the same result in both shells, so each one gets a fresh home.
  for (const HostShell shell : {HostShell::dash, HostShell::bashPosix}) {
    test::TempDir root;
    FakeAgentHost host(root.path());
    // Varied spacing around the colons and a nested "status" test the field reading: the outer
    // "running" must win over the inner "later".
    host.writeFile(kState + "agent-sub-7-ab12/jobs/task-a-1.json",
                   "{\n  \"threadId\": \"t1\",\n  \"sessionId\":\"s1\",\n  \"status\" : \"running\",\n"
                   "  \"summary\": \"" + longSummary + "\",\n  \"nested\": {\"status\": \"later\"}\n}\n",
                   kMtime);
    host.writeFile(kState + "plain/jobs/task-b-2.json", R"({"threadId":"t2","sessionId":"s1"})", kMtime);
    // A job file without a thread id must add nothing and must not stop the listing.
    host.writeFile(kState + "plain/jobs/empty.json", "", kMtime);
    host.writeFile(kState + "plain/jobs/task-b-2.log", "Thread ready (t2)\n", kMtime);
    const auto index = parseCodexSpawnIndex(host.run(shell, codexSpawnIndexCommand()).output);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->threadIds, (std::set<std::string>{"t1", "t2"}));
    EXPECT_EQ(index->threadsByAgentId.at("sub-7"), std::vector<std::string>{"t1"});
    auto jobs = index->jobsBySessionId.at("s1");
    ASSERT_EQ(jobs.size(), 2u);
    // Files may be listed in any order, so the jobs are sorted before they are compared by
    // position.
    std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.taskId < b.taskId; });
    // The pipe became a blank, the control characters are gone, 160 remain.
    const std::string kept = ("Sum mary" + std::string(200, 'x')).substr(0, 160);
    // Of the kept 160 characters, "Sum mary" takes 8 and 152 x follow.
    EXPECT_EQ(jobs[0], (CodexSpawnJob{"task-a-1", "t1", "s1", "running", kept}));
    EXPECT_EQ(jobs[1], (CodexSpawnJob{"task-b-2", "t2", "s1", "", ""}));
  }
  // With no plugin directory at all the script still has to reach its final marker, giving an
  // empty index rather than no value.
  test::TempDir root;
  FakeAgentHost host(root.path());
  EXPECT_EQ(parseCodexSpawnIndex(host.run(HostShell::dash, codexSpawnIndexCommand()).output), CodexSpawnIndex{});
}

TEST(CodexTaskLookupScript, runs_only_for_whole_task_ids) {
  // The id is placed into a shell command, so the whole string must fit the pattern: at least two
  // groups of lower-case letters and digits after "task-". A trailing blank, a line break or shell
  // syntax anywhere refuses it, and no command is built.
  for (const char* bad : {"task-abc", "task-ABC-1", "xtask-a-1", "task-a-1 ", "task-a-1';touch x;'",
                                "task-a-$(id)", "task-a-1\nb", ""}) {
    EXPECT_FALSE(isCodexTaskId(bad)) << bad;
    EXPECT_EQ(codexTaskLookupCommand(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(isCodexTaskId("task-mq1x2y3z-a1b2-c3"));
}

TEST(CodexTaskLookupParse, reads_the_job_file_or_the_rollout_thread) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<CodexTaskLookup> expected;
  };
  // No value means the output cannot be relied on: the final or the job end marker is missing, or
  // the job text is not a JSON object. The final marker alone gives an empty lookup, which says
  // the search ran and found nothing. Values are trimmed, and the empty phase counts as absent.
  const std::vector<Case> cases = {
      {"no final marker", "###CODEXTASK_ROLLOUT:t1\n", std::nullopt},
      {"job file",
       "###CODEXTASK_JOB\n{\"threadId\":\" t1 \",\"status\":\"failed\",\"phase\":\"\",\"errorMessage\":\"boom\"}\n"
       "###CODEXTASK_JOB_END\n###CODEXTASK_OK\n",
       CodexTaskLookup{.threadId = "t1", .jobFound = true, .status = "failed", .errorMessage = "boom"}},
      {"job file cut", "###CODEXTASK_JOB\n{\"threadId\":\"t1\"\n###CODEXTASK_OK\n", std::nullopt},
      {"job file malformed", "###CODEXTASK_JOB\n{\"threadId\":\n###CODEXTASK_JOB_END\n###CODEXTASK_OK\n",
       std::nullopt},
      {"job file not an object", "###CODEXTASK_JOB\n[1]\n###CODEXTASK_JOB_END\n###CODEXTASK_OK\n", std::nullopt},
      {"rollout", "  ###CODEXTASK_ROLLOUT: t9 \n###CODEXTASK_OK\n", CodexTaskLookup{.threadId = "t9"}},
      {"nothing found", "###CODEXTASK_OK\n", CodexTaskLookup{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCodexTaskLookup(c.output), c.expected) << c.name;
}

TEST(CodexTaskStatus, says_what_the_job_is_doing) {
  const std::string longError = "Line one\n\n  " + std::string(300, 'e');
  struct Case {
    CodexTaskLookup lookup;
    std::string expected;
  };
  // Order matters: a phase of Starting wins over the status running, and a failure is recognised
  // in status or phase in any letter case. The error text is folded to one line and cut to 157
  // characters plus three dots, 160 in all; a blank one adds nothing. Otherwise the status is
  // shown, or the phase when there is no status.
  const std::vector<Case> cases = {
      {{.status = "queued"}, "Task is starting, try again shortly"},
      {{.status = "running", .phase = "Starting"}, "Task is starting, try again shortly"},
      {{.status = "Failed", .errorMessage = longError},
       "Task failed: " + ("Line one " + std::string(300, 'e')).substr(0, 157) + "..."},
      {{.phase = "failed", .errorMessage = " \n "}, "Task failed"},
      {{.status = " Done "}, "Task status: Done"},
      {{.phase = "compiling"}, "Task status: compiling"},
      {{}, "Task status unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(codexTaskStatusMessage(c.lookup), c.expected);
}

// Digits are put in front as they are found, lowest first. The do loop makes 0 give "0" instead of
// an empty string. The value must not be negative, since the remainder is used as an index.
std::string base36(long long value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value > 0);
  return digits;
}

// A time-ordered id whose first 12 hex digits are the milliseconds.
std::string clockId(long long milliseconds, int serial) {
  // Twelve digits and the terminating zero. The clock used here needs eleven hex digits, so the
  // padding is what keeps the split into 8 and 4 below correct.
  char hex[13];
  std::snprintf(hex, sizeof hex, "%012llx", milliseconds);
  char tail[13];
  std::snprintf(tail, sizeof tail, "%012d", serial);
  const std::string clock(hex);
  return clock.substr(0, 8) + "-" + clock.substr(8, 4) + "-7000-8000-" + tail;
}

struct RolloutSession {
  // Seconds after the task's clock at which the session, or its turn, began.
  int sessionOffset;
  // Without a value no turn row is written, and the session's own id gives the start.
  std::optional<int> turnOffset;
  std::string originator = "Claude Code";
};

// Runs the lookup script for one fixed task against files that the test puts in the fake home.
class CodexTaskLookupRun : public ::testing::Test {
 protected:
  static constexpr long long kTaskMs = 1772366400123;

  // The script needs the date tool on top of the default ones. The host is built from root_, so
  // root_ has to be declared before it.
  CodexTaskLookupRun() : host_(root_.path(), test::defaultHostToolsWith({"date"})) {}

  // The middle group is the task's start in milliseconds in base 36, which is how the lookup can
  // work out a time from the id alone.
  std::string taskId() const { return "task-" + base36(kTaskMs) + "-x9k2"; }

  // Asks the date tool of the same host, so the day follows the time zone the script itself sees.
  // The printed line ends are removed before it is used as a path.
  std::string dayDirectory(long long seconds) const {
    auto day = host_.run(HostShell::dash, "date -d @" + std::to_string(seconds) + " +%Y/%m/%d").output;
    while (!day.empty() && day.back() == '\n') day.pop_back();
    return day;
  }

  // Returns the session ids in the order given.
  std::vector<std::string> writeRollouts(const std::vector<RolloutSession>& sessions) {
    std::vector<std::string> ids;
    const std::string day = dayDirectory(kTaskMs / 1000);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      const auto& session = sessions[i];
      // The position serves as serial, which keeps ids distinct even for equal offsets.
      const std::string id = clockId(kTaskMs + session.sessionOffset * 1000LL, static_cast<int>(i));
      std::string body = R"({"timestamp":"t","type":"session_meta","payload":{"id":")" + id +
                         R"(","originator":")" + session.originator + "\"}}\n";
      if (session.turnOffset) {
        body += R"({"type": "turn_context", "payload": {"turn_id": ")" +
                clockId(kTaskMs + *session.turnOffset * 1000LL, 99) + "\"}}\n";
      }
      // The same modification time for all files leaves the clocks inside the ids as the sole
      // difference in time.
      host_.writeFile(".codex/sessions/" + day + "/rollout-" + std::to_string(i) + ".jsonl", body, kMtime);
      ids.push_back(id);
    }
    return ids;
  }

  std::optional<CodexTaskLookup> lookup(HostShell shell = HostShell::dash) const {
    // The command can be dereferenced without a check because taskId() always fits the accepted
    // pattern.
    return parseCodexTaskLookup(host_.run(shell, *codexTaskLookupCommand(taskId())).output);
  }

  test::TempDir root_;
  FakeAgentHost host_;
};

TEST_F(CodexTaskLookupRun, prints_the_job_file_when_there_is_one) {
  host_.writeFile(kState + "plain/jobs/" + taskId() + ".json",
                  R"({"threadId":"t1","status":"queued","note":"say \"hi\""})", kMtime);
  host_.writeFile(kState + "plain/jobs/" + taskId() + ".log", "Thread ready (abc-1)\n", kMtime);
  for (const HostShell shell : {HostShell::dash, HostShell::bashPosix}) {
    // The log beside it names thread abc-1, so t1 proves that the job file is preferred. The
    // escaped quotes in the note must survive the printing, or the JSON would not parse.
    EXPECT_EQ(lookup(shell), (CodexTaskLookup{.threadId = "t1", .jobFound = true, .status = "queued"}));
  }
}

TEST_F(CodexTaskLookupRun, takes_the_thread_from_the_job_log) {
  host_.writeFile(kState + "plain/jobs/" + taskId() + ".log", "boot\n[x] Thread ready (0a1b-C2d3) now\n", kMtime);
  // A rollout five seconds from the task would qualify, but the log is consulted first.
  writeRollouts({{.sessionOffset = 5}});
  EXPECT_EQ(lookup(), (CodexTaskLookup{.threadId = "0a1b-C2d3"}));
}

TEST_F(CodexTaskLookupRun, finds_the_claude_started_rollout_that_began_within_a_minute) {
  struct Case {
    const char* name;
    std::vector<RolloutSession> sessions;
    // Index into the sessions, or none for no thread.
    std::optional<std::size_t> expected;
  };
  // When there is a turn, its distance counts and not the session's: -30 with a turn at 61 is
  // refused although the session itself is 30 seconds away. In the third case the distances are
  // 40, 12 and 30, so index 1 wins. In the last one the session at 3 seconds has another
  // originator, which leaves the one at 20.
  const std::vector<Case> cases = {
      {"first turn 59 s after", {{.sessionOffset = -30, .turnOffset = 59}}, 0},
      {"first turn 61 s after", {{.sessionOffset = -30, .turnOffset = 61}}, std::nullopt},
      {"smallest distance wins",
       {{.sessionOffset = 40}, {.sessionOffset = -5, .turnOffset = 12}, {.sessionOffset = 30}},
       1},
      {"other originators are not tasks", {{.sessionOffset = 3, .originator = "codex_cli_rs"}, {.sessionOffset = 20}},
       1},
  };
  for (const auto& c : cases) {
    // Rollouts of the previous case would otherwise stay and could be nearer than the ones written
    // now.
    std::filesystem::remove_all(host_.home() / ".codex");
    const auto ids = writeRollouts(c.sessions);
    const auto expected = c.expected ? CodexTaskLookup{.threadId = ids[*c.expected]} : CodexTaskLookup{};
    EXPECT_EQ(lookup(), expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
