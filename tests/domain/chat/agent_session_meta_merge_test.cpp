/*
 * Checks how metadata fetched from the agent's machine is merged into what the transcript already
 * told. The metadata is raw text whose layout depends on the agent: marked sections for claude and
 * codex, one tab-separated line for antigravity. Where both sides know a value, claude and codex
 * settle it by time, while antigravity keeps the transcript's. The inputs hold a different value
 * per source, so the result shows which source won.
 */
#include "domain/chat/agent_session_meta_merge.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

// The result is dereferenced unchecked, so callers must pass a valid ISO 8601 time.
Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

ChatSessionData dataOf(AgentKind agent) {
  ChatSessionData data;
  data.agent = agent;
  return data;
}

// ps shows the agent running for `elapsed` (its etime) with `--effort max`.
std::string claudeMeta(const std::string& elapsed) {
  // Three efforts compete here: "low" from the first section, "medium" from the settings and "max"
  // from the process line. The START section is empty, so the start can only be worked out from
  // the elapsed time.
  return "{\"model\":\"desktop-model\",\"effort\":\"low\"}\n===SETTINGS===\n{\"effortLevel\":\"medium\"}\n"
         "===START===\n===PROC===\n4242 " +
         elapsed + " claude --resume abc --effort max\n";
}

// The start is the fetch time less the elapsed time: 10:10:00 less 09:57 is 10:00:03, late enough
// to win. 09:59 gives 10:00:01, too close to the setting at 10:00:00 to be trusted across two
// clocks, and 15:00 gives 09:55:00.
TEST(MergeAgentSessionMetaTest, a_claude_process_effort_wins_only_when_it_started_after_the_transcripts_setting) {
  const Instant fetchedAt = at("2026-01-01T10:10:00Z");
  struct Case {
    const char* name;
    std::string elapsed;
    std::string expected;
  };
  // The transcript set "high" at 10:00:00.
  const Case cases[] = {
      {"started 3 s after the setting", "09:57", "max"},
      {"started 1 s after the setting, inside the clocks' margin", "09:59", "high"},
      {"started before the setting", "15:00", "high"},
  };
  ChatSessionData data = dataOf(AgentKind::claude);
  data.thinkingLevel = "high";
  data.thinkingLevelAt = at("2026-01-01T10:00:00Z");
  data.model = "transcript-model";
  for (const auto& c : cases) {
    const auto merged = mergeAgentSessionMeta(data, claudeMeta(c.elapsed), fetchedAt);
    EXPECT_EQ(merged.thinkingLevel, c.expected) << c.name;
    EXPECT_EQ(merged.thinkingLevelAt, data.thinkingLevelAt) << c.name << ": the setting's time stays";
    EXPECT_EQ(merged.model, "transcript-model") << c.name;
  }
}

TEST(MergeAgentSessionMetaTest, claude_metadata_fills_what_the_transcript_does_not_say) {
  // The PROC section has no process, so no running effort can override the two stored ones.
  const auto merged = mergeAgentSessionMeta(dataOf(AgentKind::claude),
                                            "{\"model\":\"desktop-model\",\"effort\":\"low\"}\n===SETTINGS===\n"
                                            "{\"effortLevel\":\"medium\"}\n===START===\n===PROC===\n",
                                            at("2026-01-01T10:00:00Z"));
  EXPECT_EQ(merged.model, "desktop-model");
  EXPECT_EQ(merged.thinkingLevel, "low") << "the desktop session's effort before the settings'";
}

std::string codexMeta(const char* timestamp) {
  // The record carries its own timestamp, which is what gets compared; the search setting sits in
  // the config section and has none.
  return std::string("===HEAD===\n===SESSION===\n{\"timestamp\":\"") + timestamp +
         "\",\"type\":\"turn_context\",\"payload\":{\"model\":\"meta-model\",\"effort\":\"high\","
         "\"approval_policy\":\"never\",\"cwd\":\"/w\"}}\n===CONFIG===\nsearch = true\n";
}

TEST(MergeAgentSessionMetaTest, a_codex_observation_wins_unless_the_transcript_saw_its_value_later) {
  ChatSessionData data = dataOf(AgentKind::codex);
  data.model = "transcript-model";
  data.modelAt = at("2026-01-01T10:00:00Z");
  data.thinkingLevel = "low";
  data.thinkingLevelAt = at("2026-01-01T10:00:00Z");
  data.approvalPolicy = "on-request";
  data.permissionAt = at("2026-01-01T10:00:00Z");
  // The fetch is later than all the transcript's times. If it were taken as the time of the
  // observation, the 09:00 record below would win as well.
  const Instant fetchedAt = at("2026-01-01T11:00:00Z");

  const auto same = mergeAgentSessionMeta(data, codexMeta("2026-01-01T10:00:00.000Z"), fetchedAt);
  EXPECT_EQ(same.model, "meta-model") << "an observation at the same moment wins";
  EXPECT_EQ(same.thinkingLevel, "high");
  EXPECT_EQ(same.approvalPolicy, "never");
  ASSERT_TRUE(same.permissionAt);
  // Compares the bare moment, whatever zone the Instant is held in.
  EXPECT_EQ(same.permissionAt->millisecondsSinceEpoch(), at("2026-01-01T10:00:00Z").millisecondsSinceEpoch());
  EXPECT_EQ(same.searchEnabled, true);

  const auto older = mergeAgentSessionMeta(data, codexMeta("2026-01-01T09:00:00.000Z"), fetchedAt);
  EXPECT_EQ(older.model, "transcript-model");
  EXPECT_EQ(older.modelAt, data.modelAt);
  EXPECT_EQ(older.thinkingLevel, "low");
  EXPECT_EQ(older.approvalPolicy, "on-request");
  EXPECT_EQ(older.searchEnabled, true) << "search follows the config whatever its time";
}

// The tab splits model from permission mode and each part is trimmed. Without a tab the whole line
// is the model and the mode stays unset.
TEST(MergeAgentSessionMetaTest, antigravity_metadata_fills_only_empty_values) {
  const Instant fetchedAt = at("2026-01-01T10:00:00Z");
  const auto filled = mergeAgentSessionMeta(dataOf(AgentKind::antigravity), " gemini-pro \tauto  \n", fetchedAt);
  EXPECT_EQ(filled.model, "gemini-pro");
  EXPECT_EQ(filled.permissionMode, "auto");

  ChatSessionData known = dataOf(AgentKind::antigravity);
  known.model = "transcript-model";
  known.permissionMode = "ask";
  const auto kept = mergeAgentSessionMeta(known, "gemini-pro\tauto", fetchedAt);
  EXPECT_EQ(kept.model, "transcript-model");
  EXPECT_EQ(kept.permissionMode, "ask");

  const auto modelOnly = mergeAgentSessionMeta(dataOf(AgentKind::antigravity), "gemini-pro", fetchedAt);
  EXPECT_FALSE(modelOnly.permissionMode);
}

TEST(MergeAgentSessionMetaTest, pi_metadata_changes_nothing) {
  const Instant fetchedAt = at("2026-01-01T10:00:00Z");
  ChatSessionData pi = dataOf(AgentKind::pi);
  // The metadata names another model on purpose, so a merge that read it would show.
  pi.model = "m";
  EXPECT_EQ(mergeAgentSessionMeta(pi, "{\"type\":\"session\",\"model\":\"other\"}", fetchedAt).model, "m");
}

}  // namespace
}  // namespace vessa
