/*
 * Builds Codex rollout names, scan output and metadata output as text and checks what the three
 * groups of parsers read from them. The name helpers take start time and thread id from a path,
 * the scan parser turns file sections into session references for one project, and the metadata
 * parser merges the newest turn or settings row with config.toml. The small builders below keep
 * the section markers in the order the parsers are given them.
 */
#include "domain/discovery_codex/codex_rollout_files.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";

// The extra text lands inside the payload right after cwd, so it must bring its own leading comma,
// as in ,"originator":"codex_exec".
std::string metaLine(const std::string& cwd, const std::string& extra = "") {
  return R"({"timestamp":"2026-03-01T10:00:00Z","type":"session_meta","payload":{"id":")" + std::string(kId) +
         R"(","cwd":")" + cwd + "\"" + extra + "}}";
}

// Tail and reply sections stay empty, which leaves the first line of the head as the source of
// everything a scan test expects.
std::string scanSection(const std::string& head, const std::string& path = std::string("/h/.codex/sessions/rollout-") + kId + ".jsonl") {
  return "###FILE:" + path + "\n" + head + "\n###TAIL\n\n###REPLY\n\n";
}

TEST(CodexRolloutNames, give_local_start_time_and_thread_id) {
  const std::string path = std::string("/h/.codex/sessions/2025/01/31/rollout-2025-01-31T09-05-07-") + kId + ".jsonl";
  // The name carries no zone, so 09-05-07 is read as local time; the same text with a Z would be
  // another instant on most hosts.
  EXPECT_EQ(codexSessionStartFromPath(path), Instant::parseIso8601("2025-01-31T09:05:07"));
  EXPECT_FALSE(codexSessionStartFromPath(path)->isUtc());
  EXPECT_EQ(codexSessionIdFromPath(path), kId);
  // Start and id are read independently: a z in the id part spoils the id but leaves the start
  // readable.
  const std::string notHex = "/h/rollout-2025-01-31T09-05-07-zzzzzzzz-0000-4000-8000-00000000000a.jsonl";
  EXPECT_TRUE(codexSessionStartFromPath(notHex));
  EXPECT_EQ(codexSessionIdFromPath(notHex), std::nullopt);
  EXPECT_EQ(codexSessionStartFromPath("/h/rollout-x.jsonl"), std::nullopt);
}

// Four sections go in and one reference comes out. /p/sub lies below /p and is kept, while the
// others fall to the excluded directory, to a first line of another type, and to an id already
// seen.
TEST(CodexScanParse, keeps_sessions_of_the_project_from_their_first_line) {
  const std::string other = std::string("/h/.codex/sessions/rollout-") + "0a1b2c3d-0000-4000-8000-00000000000b.jsonl";
  const std::string output =
      scanSection(metaLine("/p/sub", R"(,"originator":"codex_exec")")) +
      scanSection(metaLine("/p/nested/x"), other) +               // inside an excluded project
      scanSection("{\"type\":\"x\"}\n" + metaLine("/p"), other) +  // first line is not the meta row
      scanSection(metaLine("/p"));                                 // repeated id
  const auto refs = parseCodexScanDiscovery(output, "/p", {"/p/nested"});
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].id, kId);
  // True proves that the first of the two sections with this id was kept, since the repeated one
  // has no originator.
  EXPECT_TRUE(refs[0].spawnedByAgent);
  // This path holds no start time, so the time comes from the timestamp of the meta row and is
  // turned into local time.
  EXPECT_EQ(refs[0].updatedAt, Instant::parseIso8601("2026-03-01T10:00:00Z")->toLocal());
  EXPECT_EQ(refs[0].title, std::nullopt);
}

TEST(CodexScanParse, stops_after_fifteen_sessions) {
  std::string output;
  // The ids differ in their last twelve digits, so removal of duplicates cannot lower the count;
  // the cap alone does. The project "/" takes in the cwd /p.
  for (int i = 0; i < 20; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
    std::string line = metaLine("/p");
    line.replace(line.find(kId), std::string(kId).size(), id);
    output += scanSection(line, std::string("/h/.codex/sessions/rollout-") + id + ".jsonl");
  }
  EXPECT_EQ(parseCodexScanDiscovery(output, "/", {}).size(), kCodexScanMaxRefs);
}

// The branch is padded with blanks to show that it is trimmed. An empty argument leaves its
// section present but without content.
std::string metaOutput(const std::string& turn, const std::string& settings, const std::string& config) {
  return "===HEAD===\n" + metaLine("/p", R"(,"git":{"branch":" main "})") + "\n===SESSION===\n" + turn +
         "\n===SETTINGS===\n" + settings + "\n===CONFIG===\n" + config;
}

TEST(CodexSessionMetaParse, chooses_between_turn_context_settings_and_config) {
  const std::string turn =
      R"({"timestamp":"2026-03-01T10:00:00Z","type":"turn_context","payload":{"effort":"high","sandbox_policy":{"type":"workspace-write"},"approval_policy":"never"}})";
  // Same timestamp as the turn context: on a tie the turn context wins, so the model "late" must
  // not show up.
  const std::string sameTimeSettings =
      R"({"timestamp":"2026-03-01T10:00:00Z","type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{"model":"late"}}})";
  // Five minutes newer than the turn, so this row wins. A managed profile whose entries grant
  // nothing but read access is reported as read-only.
  const std::string laterSettings =
      R"({"timestamp":"2026-03-01T10:05:00Z","type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{"model":"m2","permission_profile":{"type":"managed","file_system":{"entries":[{"access":"read"}]}}}}})";
  const std::string config = "model = \"cfg\"\nmodel_reasoning_effort = low\nsearch = TRUE\n";

  const CodexSessionMeta turnWins = parseCodexSessionMeta(metaOutput(turn, sameTimeSettings, config));
  EXPECT_EQ(turnWins.cwd, "/p");
  EXPECT_EQ(turnWins.gitBranch, "main");
  // A turn context without a model does not fall back to config.toml.
  EXPECT_EQ(turnWins.model, std::nullopt);
  EXPECT_EQ(turnWins.thinkingLevel, "high");
  EXPECT_EQ(turnWins.sandboxPolicy, "workspace-write");
  EXPECT_EQ(turnWins.approvalPolicy, "never");
  // The search switch comes from the config even when a turn context wins the other fields. TRUE
  // matches in any letter case, while "yes" further down is no boolean and gives no value.
  EXPECT_EQ(turnWins.searchEnabled, true);
  EXPECT_EQ(turnWins.observedAt, Instant::parseIso8601("2026-03-01T10:00:00Z")->toLocal());

  const CodexSessionMeta later = parseCodexSessionMeta(metaOutput(turn, laterSettings, "search = yes\n"));
  EXPECT_EQ(later.model, "m2");
  EXPECT_EQ(later.sandboxPolicy, "read-only");
  EXPECT_EQ(later.searchEnabled, std::nullopt);

  const CodexSessionMeta configOnly = parseCodexSessionMeta(metaOutput("", "", config));
  EXPECT_EQ(configOnly.model, "cfg");
  EXPECT_EQ(configOnly.thinkingLevel, "low");
  // The head row has a timestamp too, but it does not count as an observation: without a turn or
  // settings row the time stays unset.
  EXPECT_EQ(configOnly.observedAt, std::nullopt);
}

TEST(CodexSessionMetaParse, a_disabled_permission_profile_is_full_access) {
  // No timestamp on this row: when nothing competes with it, it is used all the same.
  const std::string turn =
      R"({"type":"turn_context","payload":{"permission_profile":{"type":"disabled"}}})";
  EXPECT_EQ(parseCodexSessionMeta(metaOutput(turn, "", "")).sandboxPolicy, "danger-full-access");
  EXPECT_EQ(parseCodexSessionMeta("garbage").model, std::nullopt);
}

}  // namespace
}  // namespace vessa
