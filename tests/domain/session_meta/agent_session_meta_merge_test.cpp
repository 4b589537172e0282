/*
 * Checks how mergeAgentSessionMeta combines what a transcript already told about a chat session
 * with the raw text a metadata command printed for it. A test builds a ChatSessionData for one
 * agent kind, hands it over with sample text and the moment that text was fetched, and looks at
 * the merged result. Claude efforts, codex and grok values are settled by comparing the times at
 * which both sides saw them, antigravity text fills gaps, and pi text is ignored. Sample texts and
 * transcript data hold different values, so the expected value shows which source won.
 */
#include "domain/session_meta/agent_session_meta_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

// The parse result is dereferenced unchecked, so a literal passed here has to be valid ISO 8601.
Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

// Sets nothing but the agent kind. A test fills in the transcript values it needs, and whatever it
// leaves out is a gap for the metadata.
ChatSessionData dataOf(AgentKind agent) {
  ChatSessionData data;
  data.agent = agent;
  return data;
}

// ps shows the agent running for `elapsed` (its etime) with `--effort max`.
std::string claudeMeta(const std::string& elapsed) {
  // The desktop session's object comes first without a marker, followed by the marked settings,
  // start and process sections. The three efforts differ (low, medium, max), so the merged level
  // tells which section it came from.
  return "{\"model\":\"desktop-model\",\"effort\":\"low\"}\n===SETTINGS===\n{\"effortLevel\":\"medium\"}\n"
         "===START===\n===PROC===\n4242 " +
         elapsed + " claude --resume abc --effort max\n";
}

// The text holds no start time for the process, so it follows from the fetch time minus the etime.
// With a fetch at 10:10:00, an etime of 09:57 (minutes and seconds) gives a start at 10:00:03,
// 09:59 gives 10:00:01 and 15:00 gives 09:55:00. Against a setting made at 10:00:00, three seconds
// later is enough for the process to win and one second later is not.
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
    // Even when the level becomes "max", its time remains the transcript's 10:00:00 and does not
    // turn into the process start.
    EXPECT_EQ(merged.thinkingLevelAt, data.thinkingLevelAt) << c.name << ": the setting's time stays";
    // The text names a desktop model in each case, yet the transcript's model is kept although no
    // time is set for it.
    EXPECT_EQ(merged.model, "transcript-model") << c.name;
  }
}

TEST(MergeAgentSessionMetaTest, claude_metadata_fills_what_the_transcript_does_not_say) {
  // The process section has no line, so no running effort competes and the choice is between the
  // two stored ones.
  const auto merged = mergeAgentSessionMeta(dataOf(AgentKind::claude),
                                            "{\"model\":\"desktop-model\",\"effort\":\"low\"}\n===SETTINGS===\n"
                                            "{\"effortLevel\":\"medium\"}\n===START===\n===PROC===\n",
                                            at("2026-01-01T10:00:00Z"));
  EXPECT_EQ(merged.model, "desktop-model");
  EXPECT_EQ(merged.thinkingLevel, "low") << "the desktop session's effort before the settings'";
}

// The timestamp belongs to the turn_context line and dates the model, effort and approval policy
// in its payload. The config section carries no time of its own.
std::string codexMeta(const char* timestamp) {
  return std::string("===HEAD===\n===SESSION===\n{\"timestamp\":\"") + timestamp +
         "\",\"type\":\"turn_context\",\"payload\":{\"model\":\"meta-model\",\"effort\":\"high\","
         "\"approval_policy\":\"never\",\"cwd\":\"/w\"}}\n===CONFIG===\nsearch = true\n";
}

// Model, effort and approval policy each have their own time in the data. All are set to 10:00
// here, so one metadata timestamp decides the three together.
TEST(MergeAgentSessionMetaTest, a_codex_observation_wins_unless_the_transcript_saw_its_value_later) {
  ChatSessionData data = dataOf(AgentKind::codex);
  data.model = "transcript-model";
  data.modelAt = at("2026-01-01T10:00:00Z");
  data.thinkingLevel = "low";
  data.thinkingLevelAt = at("2026-01-01T10:00:00Z");
  data.approvalPolicy = "on-request";
  data.permissionAt = at("2026-01-01T10:00:00Z");
  const Instant fetchedAt = at("2026-01-01T11:00:00Z");

  // Equal times go to the metadata, so the transcript may keep a value only when its time is
  // strictly later.
  const auto same = mergeAgentSessionMeta(data, codexMeta("2026-01-01T10:00:00.000Z"), fetchedAt);
  EXPECT_EQ(same.model, "meta-model") << "an observation at the same moment wins";
  EXPECT_EQ(same.thinkingLevel, "high");
  EXPECT_EQ(same.approvalPolicy, "never");
  // Stops the test if no time was set, because the next check dereferences it.
  ASSERT_TRUE(same.permissionAt);
  EXPECT_EQ(same.permissionAt->millisecondsSinceEpoch(), at("2026-01-01T10:00:00Z").millisecondsSinceEpoch());
  EXPECT_EQ(same.searchEnabled, true);

  // An observation from 09:00 is an hour behind the transcript's 10:00, so the dated values stay
  // as they were.
  const auto older = mergeAgentSessionMeta(data, codexMeta("2026-01-01T09:00:00.000Z"), fetchedAt);
  EXPECT_EQ(older.model, "transcript-model");
  EXPECT_EQ(older.modelAt, data.modelAt);
  EXPECT_EQ(older.thinkingLevel, "low");
  EXPECT_EQ(older.approvalPolicy, "on-request");
  EXPECT_EQ(older.searchEnabled, true) << "search follows the config whatever its time";
}

TEST(MergeAgentSessionMetaTest, antigravity_metadata_fills_only_empty_values) {
  const Instant fetchedAt = at("2026-01-01T10:00:00Z");
  // The text is a model and a permission mode split by a tab. The blanks around both fields and
  // the final newline have to be trimmed, or the checks below would see them.
  const auto filled = mergeAgentSessionMeta(dataOf(AgentKind::antigravity), " gemini-pro \tauto  \n", fetchedAt);
  EXPECT_EQ(filled.model, "gemini-pro");
  EXPECT_EQ(filled.permissionMode, "auto");

  ChatSessionData known = dataOf(AgentKind::antigravity);
  known.model = "transcript-model";
  known.permissionMode = "ask";
  const auto kept = mergeAgentSessionMeta(known, "gemini-pro\tauto", fetchedAt);
  EXPECT_EQ(kept.model, "transcript-model");
  EXPECT_EQ(kept.permissionMode, "ask");

  // Text without a tab is a model alone, and the mode must then stay unset instead of becoming a
  // blank value.
  const auto modelOnly = mergeAgentSessionMeta(dataOf(AgentKind::antigravity), "gemini-pro", fetchedAt);
  EXPECT_FALSE(modelOnly.permissionMode);
}

// A summary written at `updatedAt`, the last turn started at `turnAt` with
// `yolo`, and the context use so far.
std::string grokMeta(const char* updatedAt, const char* turnAt, const char* yolo) {
  // The summary's updated_at dates the model and effort, while the ts of the turn object dates the
  // yolo mode, so the two can be moved independently.
  std::string text = R"({"current_model_id":"grok-meta","reasoning_effort":"high","updated_at":")";
  text += updatedAt;
  text += R"(","sandbox_profile":"workspace","info":{"cwd":"/w/app"},"git_root_dir":"/w","head_branch":"main"})";
  text += "\n###GROK_TURN\n";
  text += R"({"type":"turn_started","ts":")";
  text += turnAt;
  // Inserted without quotes, so "true" and "false" arrive as JSON booleans.
  text += R"(","yolo_mode":)";
  text += yolo;
  text += "}\n###GROK_SIGNALS\n";
  text += R"({"contextTokensUsed":1234})";
  return text;
}

// A turn start at or after the stored permission time counts as newer. Yolo on then sets
// bypassPermissions over whatever was there, while yolo off clears the mode only if it is
// bypassPermissions, so "plan" survives. A bypass shown at 10:10 is newer than the 10:05 turn and
// stays.
TEST(MergeAgentSessionMetaTest, grok_yolo_mode_sets_or_takes_back_only_a_bypass_it_is_newer_than) {
  struct Case {
    const char* name;
    std::optional<std::string> mode;
    const char* modeAt;
    const char* yolo;
    std::optional<std::string> expected;
    // True when the merged permission time equals the 10:05 turn start. The time moves even in the
    // "plan" row with yolo off, where the mode itself does not change; in the last row it was
    // 10:05 from the beginning.
    bool timeMoves;
  };
  // The turn started at 10:05.
  const Case cases[] = {
      {"switched off after the bypass was shown", "bypassPermissions", "2026-01-01T10:00:00Z", "false", std::nullopt,
       true},
      {"switched off before the bypass was shown", "bypassPermissions", "2026-01-01T10:10:00Z", "false",
       "bypassPermissions", false},
      {"switched off under a mode the user chose", "plan", "2026-01-01T10:00:00Z", "false", "plan", true},
      {"switched on after a mode the user chose", "plan", "2026-01-01T10:00:00Z", "true", "bypassPermissions", true},
      {"switched on at the same moment", std::nullopt, "2026-01-01T10:05:00Z", "true", "bypassPermissions", true},
  };
  for (const auto& c : cases) {
    ChatSessionData data = dataOf(AgentKind::grok);
    data.permissionMode = c.mode;
    data.permissionAt = at(c.modeAt);
    const auto merged = mergeAgentSessionMeta(data, grokMeta("2026-01-01T10:05:00Z", "2026-01-01T10:05:00Z", c.yolo),
                                              at("2026-01-01T11:00:00Z"));
    EXPECT_EQ(merged.permissionMode, c.expected) << c.name;
    // Every row supplies a starting time, and the dereference relies on the merge keeping or
    // replacing that time, not clearing it.
    EXPECT_EQ(merged.permissionAt->isAtSameMomentAs(at("2026-01-01T10:05:00Z")), c.timeMoves) << c.name;
  }
}

TEST(MergeAgentSessionMetaTest, a_grok_summary_model_and_effort_win_unless_the_transcript_saw_them_later) {
  const Instant fetchedAt = at("2026-01-01T11:00:00Z");
  const std::string meta = grokMeta("2026-01-01T10:05:00Z", "2026-01-01T10:05:00Z", "false");
  struct Case {
    const char* name;
    std::optional<std::string> model;
    std::optional<Instant> modelAt;
    std::string expectedModel;
    // Optional like modelAt, but it must be set in every row because the loop dereferences it.
    std::optional<Instant> expectedModelAt;
  };
  // Only the row with a time later than the summary's 10:05 keeps its own model. A value without a
  // time cannot show that it is newer, so it loses like an older one. The time follows the winner:
  // "grok-old" at 10:00 becomes "grok-meta" at 10:05, while "grok-new" keeps 10:10.
  const Case cases[] = {
      {"transcript value older", "grok-old", at("2026-01-01T10:00:00Z"), "grok-meta", at("2026-01-01T10:05:00Z")},
      {"transcript value newer", "grok-new", at("2026-01-01T10:10:00Z"), "grok-new", at("2026-01-01T10:10:00Z")},
      {"transcript value without a time", "grok-old", std::nullopt, "grok-meta", at("2026-01-01T10:05:00Z")},
      {"no transcript value", std::nullopt, std::nullopt, "grok-meta", at("2026-01-01T10:05:00Z")},
  };
  for (const auto& c : cases) {
    ChatSessionData data = dataOf(AgentKind::grok);
    data.model = c.model;
    data.modelAt = c.modelAt;
    // The effort is present exactly when the model is and shares its time, so both win or lose
    // together. The effort check at the end of the loop relies on this when it derives its
    // expectation from the model.
    data.thinkingLevel = c.model ? std::optional<std::string>("low") : std::nullopt;
    data.thinkingLevelAt = c.modelAt;
    const auto merged = mergeAgentSessionMeta(data, meta, fetchedAt);
    EXPECT_EQ(merged.model, c.expectedModel) << c.name;
    ASSERT_TRUE(merged.modelAt) << c.name;
    EXPECT_TRUE(merged.modelAt->isAtSameMomentAs(*c.expectedModelAt)) << c.name;
    EXPECT_EQ(merged.thinkingLevel, c.expectedModel == "grok-new" ? "low" : "high") << c.name;
  }

  // A time with no value beside it: 10:10 is later than the summary's 10:05, but there is no model
  // to protect.
  ChatSessionData newer = dataOf(AgentKind::grok);
  newer.modelAt = at("2026-01-01T10:10:00Z");
  const auto filled = mergeAgentSessionMeta(newer, meta, fetchedAt);
  EXPECT_EQ(filled.model, "grok-meta") << "an older summary still fills a gap";
  EXPECT_EQ(filled.modelAt, newer.modelAt) << "but does not move the time";
}

TEST(MergeAgentSessionMetaTest, grok_metadata_brings_context_use_directory_branch_and_a_missing_sandbox) {
  ChatSessionData data = dataOf(AgentKind::grok);
  data.usage = ChatUsage{.contextTokens = 99};
  data.cwd = "/old";
  const auto merged = mergeAgentSessionMeta(data, grokMeta("2026-01-01T10:05:00Z", "2026-01-01T10:05:00Z", "false"),
                                            at("2026-01-01T11:00:00Z"));
  EXPECT_EQ(merged.usage, ChatUsage{.contextTokens = 1234});
  // Taken from info.cwd in the summary and not from git_root_dir, which is "/w".
  EXPECT_EQ(merged.cwd, "/w/app");
  EXPECT_EQ(merged.gitBranch, "main");
  EXPECT_EQ(merged.sandboxPolicy, "workspace");

  // Unlike the directory and the context use, which replace existing values, the sandbox is filled
  // only when the data has none.
  data.sandboxPolicy = "transcript-sandbox";
  EXPECT_EQ(mergeAgentSessionMeta(data, "{\"sandbox_profile\":\"workspace\"}", at("2026-01-01T11:00:00Z")).sandboxPolicy,
            "transcript-sandbox");
}

TEST(MergeAgentSessionMetaTest, grok_metadata_without_anything_to_add_keeps_the_data) {
  ChatSessionData data = dataOf(AgentKind::grok);
  data.model = "m";
  data.permissionMode = "plan";
  // The first text has a summary that is not JSON and no turn object. The second gives yolo_mode
  // as a string instead of a boolean and has no signals section. Neither may count as an
  // observation, so the permission time has to stay unset too.
  for (const char* text : {"not json\n###GROK_TURN\n###GROK_SIGNALS\n{}", "{}\n###GROK_TURN\n{\"yolo_mode\":\"yes\"}"}) {
    const auto merged = mergeAgentSessionMeta(data, text, at("2026-01-01T11:00:00Z"));
    EXPECT_EQ(merged.model, "m") << text;
    EXPECT_EQ(merged.permissionMode, "plan") << text;
    EXPECT_FALSE(merged.permissionAt) << text;
  }
}

TEST(MergeAgentSessionMetaTest, pi_metadata_changes_nothing) {
  const Instant fetchedAt = at("2026-01-01T10:00:00Z");
  // The sample is valid JSON with a model in it, so an unchanged "m" shows that the text is not
  // used for this agent.
  ChatSessionData pi = dataOf(AgentKind::pi);
  pi.model = "m";
  EXPECT_EQ(mergeAgentSessionMeta(pi, "{\"type\":\"session\",\"model\":\"other\"}", fetchedAt).model, "m");
}

}  // namespace
}  // namespace vessa
