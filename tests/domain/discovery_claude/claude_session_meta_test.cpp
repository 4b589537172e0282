/*
 * Feeds the joined text output of a remote script to parseClaudeSessionMeta and checks the fields
 * it fills from the marked sections. Text ahead of the first marker is the session's own JSON, and
 * a section that is absent or malformed leaves its fields unset instead of failing the parse. The
 * elapsed-time parser and the sub-agent path helpers are checked on their own.
 */
#include "domain/discovery_claude/claude_session_meta.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using std::chrono::seconds;

// The day count stands before a single dash: 1-02:03:04 is 86400 + 2*3600 + 3*60 + 4 seconds. A
// second dash, a lone number or a non-digit part gives no value.
TEST(ClaudeSessionMeta, elapsed_times_in_ps_form) {
  const struct {
    const char* etime;
    std::optional<seconds> elapsed;
  } cases[] = {
      {"05:07", seconds(307)}, {"1-02:03:04", seconds(86400 + 7384)}, {"1-2-03:04", std::nullopt},
      {"03", std::nullopt},    {"xx:10", std::nullopt},              {"x-01:02", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseProcessElapsed(c.etime), c.elapsed) << c.etime;
}

TEST(ClaudeSessionMeta, reads_every_section) {
  const ClaudeSessionMeta meta = parseClaudeSessionMeta(
      R"({"model":" opus ","effort":"high"})"
      "\n===SETTINGS===\n"
      R"({"effortLevel":"medium"})"
      "\n===START===\n"
      R"({"timestamp":1772366400000,"sessionId":"x"})"
      "\n{}\n===PROC===\n  4242 10:00 claude --resume abc --effort high\n");
  EXPECT_EQ(meta.model, "opus");
  EXPECT_EQ(meta.sessionEffort, "high");
  EXPECT_EQ(meta.settingsEffort, "medium");
  EXPECT_EQ(meta.startedAt, Instant::fromMillisecondsSinceEpoch(1772366400000));
  EXPECT_EQ(meta.procPid, 4242);
  EXPECT_EQ(meta.procElapsed, seconds(600));
  EXPECT_EQ(meta.procEffort, "high");
}

TEST(ClaudeSessionMeta, partial_and_odd_outputs) {
  // The pid is optional: a first word such as 10:00 is read as the elapsed time. Both "--effort
  // low" and "--effort=low" are accepted.
  const ClaudeSessionMeta noPid = parseClaudeSessionMeta("===PROC===\n10:00 claude --effort=low\n");
  EXPECT_EQ(noPid.procPid, std::nullopt);
  EXPECT_EQ(noPid.procElapsed, seconds(600));
  EXPECT_EQ(noPid.procEffort, "low");

  // The key effortLevel counts in the settings section alone, so here it must leave both effort
  // fields unset.
  const ClaudeSessionMeta prefixOnly = parseClaudeSessionMeta(R"({"model":"m","effortLevel":"x"})");
  EXPECT_EQ(prefixOnly, (ClaudeSessionMeta{.model = "m"}));

  // A timestamp has to be a JSON number that fits the millisecond range; a quoted "1" and 1e300
  // both give no start.
  EXPECT_EQ(parseClaudeSessionMeta("===START===\n{\"timestamp\":\"1\"}\n").startedAt, std::nullopt);
  EXPECT_EQ(parseClaudeSessionMeta("===START===\n{\"timestamp\":1e300}\n").startedAt, std::nullopt);
  // Markers out of order (a copied file holding a marker) do not fail.
  EXPECT_EQ(parseClaudeSessionMeta("===PROC===\n===START===\n===SETTINGS===\n{").settingsEffort, std::nullopt);
  EXPECT_EQ(parseClaudeSessionMeta(""), ClaudeSessionMeta{});
}

TEST(ClaudeSubagentPaths, beside_the_parent_transcript) {
  EXPECT_EQ(claudeSubagentTranscriptPath("/h/.claude/projects/-p/abc.jsonl", "x1"),
            "/h/.claude/projects/-p/abc/subagents/agent-x1.jsonl");
  // Without a .jsonl ending to strip, the whole path becomes the parent directory.
  EXPECT_EQ(claudeSubagentTranscriptPath("/h/abc", "x1"), "/h/abc/subagents/agent-x1.jsonl");
  EXPECT_TRUE(isClaudeSubagentPath("/h/abc/subagents/agent-x1.jsonl"));
  EXPECT_FALSE(isClaudeSubagentPath("/h/abc.jsonl"));
}

}  // namespace
}  // namespace vessa
