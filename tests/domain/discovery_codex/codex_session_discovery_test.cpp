/*
 * Checks both halves of Codex discovery through a database: the SQL conditions and shell commands
 * that are built, and the parsers for what those commands print. A thread arrives as a
 * pipe-separated row, and a rollout section may follow it with the recent chat lines. The row
 * supplies id, path, flag, title and update time; the rollout lines supply prompts, replies and a
 * fallback title. In the listing tests, output without the closing __CODEX_OK__ line is refused as
 * incomplete.
 */
#include "domain/discovery_codex/codex_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kPath = "/h/.codex/sessions/2026/03/01/rollout-2026-03-01T10-00-00-0a1b2c3d-0000-4000-8000-00000000000a.jsonl";

// Nothing is escaped here, so a title with a pipe reaches the parser raw.
std::string row(const std::string& id, const std::string& path, const std::string& flag, const std::string& title,
                const std::string& updated) {
  return id + "|" + path + "|" + flag + "|" + title + "|" + updated + "\n";
}

// The text goes into the JSON as it is, so callers must pass text without quotes or backslashes.
std::string userRow(const std::string& text, const std::string& time) {
  return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":{"type":"user_message","message":")" + text +
         R"("}})";
}
std::string replyRow(const std::string& text, const std::string& time) {
  return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":{"type":"agent_message","message":")" + text +
         R"("}})";
}

TEST(CodexProjectCondition, matches_the_directory_literally_and_leaves_out_nested_projects) {
  // Two layers meet here. The quote is doubled for SQL in both literals, but %, _ and the
  // backslash are escaped in the LIKE pattern alone, since = compares them literally. Without the
  // escapes, a directory named a_b would also match axb.
  EXPECT_EQ(codexCwdMatch("/w/a'b%_\\"), R"((cwd='/w/a''b%_\' OR cwd LIKE '/w/a''b\%\_\\/%' ESCAPE '\'))");
  // The root already ends in a slash; adding another would give '//%', which matches no normal
  // path.
  EXPECT_EQ(codexCwdMatch("/"), R"((cwd='/' OR cwd LIKE '/%' ESCAPE '\'))");
  // Outside the project, the project itself and repeats add nothing.
  EXPECT_EQ(codexProjectCwdWhere("/p", {"/q", "/p", "/pp"}), codexCwdMatch("/p"));
  // The second /p/n is dropped and the first-seen order is kept.
  EXPECT_EQ(codexProjectCwdWhere("/p", {"/p/n", "/p/n", "/p/m"}),
            "(" + codexCwdMatch("/p") + " AND NOT " + codexCwdMatch("/p/n") + " AND NOT " + codexCwdMatch("/p/m") + ")");
}

TEST(CodexScripts, quote_every_value_and_keep_the_name_placeholder_out_of_the_path) {
  // The path is quoted for SQL first and for the shell second: the quote before x is doubled to ''
  // and then each one becomes '\'' inside the single-quoted script.
  const std::string listing = codexListingCommand("/w/__codex_name__ 'x'", {}, 50);
  // The path stays a literal: only the select list takes the column.
  EXPECT_NE(listing.find("cwd='\\''/w/__codex_name__ '\\'''\\''x'\\'''\\'''"), std::string::npos) << listing;
  EXPECT_NE(listing.find("LIMIT 50"), std::string::npos);
  // With no ids to fetch there is nothing to run, and the empty string tells the caller so.
  EXPECT_EQ(codexFetchSessionsCommand("/p", {}, {}, {}), "");
  // The last argument switches off the reply section, which is why its marker must be missing
  // below.
  const std::string fetch = codexFetchSessionsCommand("/p", {"a'b", "c"}, {}, {}, false);
  EXPECT_NE(fetch.find("id IN ('\\''a'\\'''\\''b'\\'','\\''c'\\'')"), std::string::npos) << fetch;
  EXPECT_EQ(fetch.find("###REPLY"), std::string::npos);
}

TEST(CodexListingParse, keeps_the_first_row_of_a_thread_and_whole_titles) {
  EXPECT_EQ(parseCodexListing(row(kId, kPath, "0", "t", "1")), std::nullopt);
  // A title may hold pipes, so the first three fields are cut from the left and the time from the
  // right: "1|a | b|1772366400000" keeps "a | b" whole. Of the remaining rows just f passes; the
  // rest have a repeated id, a path not ending in .jsonl, the flag 2, a time that is no number, or
  // a field too few.
  const std::string output = row(kId, kPath, "1", "a | b", "1772366400000") + row(kId, "/other/x.jsonl", "0", "t", "2") +
                             row("b", "/p/b.json", "0", "t", "3") + row("c", "/p/c.jsonl", "2", "t", "3") +
                             row("d", "/p/d.jsonl", "0", "t", "soon") + "e|/p/e.jsonl|0|5\n" +
                             row("f", "/p/f.jsonl", "0", "###CODEX_NAME: Named ", "4") + "__CODEX_OK__\n";
  const auto files = parseCodexListing(output);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  // A row does not tell the file size, and -1 stands for that.
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::codex, .id = kId, .path = kPath, .mtimeMs = 1772366400000,
                                     .size = -1, .spawnedByAgent = true, .title = "a | b"}));
  EXPECT_EQ((*files)[1].title, "Named");
}

TEST(CodexListingParse, a_legacy_name_of_the_same_home_wins_over_the_row_title) {
  // A name block belongs to the home in its opening marker. The entry for f sits under /other
  // while its rollout lies in /h/.codex, so it does not apply, and the empty row title becomes no
  // title.
  const std::string output = "###CODEX_NAMES:/h/.codex\n"
                             R"({"id":")" + std::string(kId) + R"(","thread_name":" Old\tname "})" "\n"
                             "###CODEX_NAMES_END\n"
                             "###CODEX_NAMES:/other\n"
                             R"({"id":"f","thread_name":"elsewhere"})" "\n"
                             "###CODEX_NAMES_END\n" +
                             row(kId, kPath, "0", "first prompt", "1") + row("f", "/h/.codex/sessions/f.jsonl", "0", "", "1") +
                             "__CODEX_OK__\n";
  const auto files = parseCodexListing(output);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  // The JSON escape \t becomes a blank and the outer blanks are trimmed.
  EXPECT_EQ((*files)[0].title, "Old name");
  EXPECT_EQ((*files)[1].title, std::nullopt);
}

TEST(CodexFetchParse, reads_title_activity_and_times_from_rows_and_rollout_tails) {
  const std::string tail = userRow("Fix it", "2026-03-01T11:00:00Z") + "\n" + replyRow("Done.", "2026-03-01T11:02:00Z") +
                           "\n" R"({"timestamp":"2026-03-01T11:02:01Z","type":"event_msg","payload":{"type":"thread_name_updated","thread_name":"Renamed"}})";
  // Row times come in two units: 1772366400 is taken as seconds and 1772366400123 as milliseconds.
  // The row with a malformed id is dropped.
  const std::string output = row(kId, kPath, "0", "", "1772366400") + "###FILE:" + kPath + "\n###TAIL\n" + tail +
                             "\n###REPLY\n" + tail + "\n" +
                             row("0a1b2c3d-0000-4000-8000-00000000000b", "/h/.codex/sessions/b.jsonl", "1", "Row title",
                                 "1772366400123") +
                             row("not-hex!", "/h/x.jsonl", "0", "", "1") + "__CODEX_OK__\n";
  const auto refs = parseCodexSqliteDiscovery(output);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, kId);
  EXPECT_EQ(refs[0].title, "Renamed");  // the chat's own title when the row has none
  // The row's time, 12:00 UTC, stands although the newest rollout line is from 11:02:01.
  EXPECT_EQ(refs[0].updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  EXPECT_EQ(refs[0].activityState, SessionActivityState::completed);
  EXPECT_EQ(refs[0].lastPromptAt, Instant::parseIso8601("2026-03-01T11:00:00Z")->toLocal());
  EXPECT_EQ(refs[0].lastReplyAt, Instant::parseIso8601("2026-03-01T11:02:00Z")->toLocal());
  // The rename one second after the reply is no activity, so the anchor stays on the reply.
  EXPECT_EQ(refs[0].activityAnchorAt, refs[0].lastReplyAt);
  EXPECT_TRUE(refs[0].activityAnchorIsReply);
  // No rollout section: the row alone.
  EXPECT_EQ(refs[1].title, "Row title");
  EXPECT_TRUE(refs[1].spawnedByAgent);
  EXPECT_EQ(refs[1].updatedAt, Instant::fromMillisecondsSinceEpoch(1772366400123));
  EXPECT_EQ(refs[1].activityAt, std::nullopt);
}

TEST(CodexFetchParse, a_prompt_after_the_last_reply_reads_working) {
  // The same two kinds of line in the opposite order: the prompt at 11:03 is still unanswered, so
  // the state changes and the anchor moves to the prompt.
  const std::string tail = replyRow("Done.", "2026-03-01T11:02:00Z") + "\n" + userRow("Next", "2026-03-01T11:03:00Z");
  const auto refs = parseCodexSqliteDiscovery(row(kId, kPath, "0", "t", "1") + "###FILE:" + kPath + "\n###TAIL\n" +
                                              tail + "\n###REPLY\n" + tail + "\n__CODEX_OK__\n");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].activityState, SessionActivityState::working);
  EXPECT_FALSE(refs[0].activityAnchorIsReply);
  EXPECT_EQ(refs[0].activityAnchorAt, Instant::parseIso8601("2026-03-01T11:03:00Z")->toLocal());
}

}  // namespace
}  // namespace vessa
