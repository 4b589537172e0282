/*
 * Tests antigravity discovery in both its stages: a listing is parsed into files with titles, and
 * a fetch command built from such files gives output that is parsed into session references. A
 * section runs from a header of tab-separated fields to its end marker, and one that lacks the
 * marker is dropped. A listing without its final OK line is refused whole, because a partial one
 * would make present files look missing.
 */
#include "domain/discovery_antigravity/antigravity_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(AntigravityListingParse, reads_sections_with_titles_from_the_preview) {
  // The path is the last field and takes the rest of the line, so it may hold a tab. Times arrive
  // in seconds and are stored in milliseconds. The jkl section is dropped because its time is not
  // a number.
  const std::string output =
      "###ANTIGRAVITY_FILE:1772366400\t10\tabc\t/p\tSGVsbG8gIHRoZXJl\t/r/brain/abc/t\tx.jsonl\n###ANTIGRAVITY_END\r\n"
      // Invalid UTF-8 in the preview still titles the session.
      "###ANTIGRAVITY_FILE:1\t2\tdef\t/p\t/w==\t/r/brain/def/t.jsonl\n###ANTIGRAVITY_END\n"
      "###ANTIGRAVITY_FILE:1\t2\tghi\t/p\t\t/r/brain/ghi/t.jsonl\n"  // cut off
      "###ANTIGRAVITY_FILE:x\t2\tjkl\t/p\t\t/r/brain/jkl/t.jsonl\n###ANTIGRAVITY_END\n"
      "###ANTIGRAVITY_LS_OK\n";
  EXPECT_EQ(parseAntigravityListing("###ANTIGRAVITY_FILE:1\t2\tdef\t/p\t\t/t\n###ANTIGRAVITY_END\n"), std::nullopt);
  const auto files = parseAntigravityListing(output);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0], (ListedFile{.agent = AgentKind::antigravity, .id = "abc", .path = "/r/brain/abc/t\tx.jsonl",
                                     .mtimeMs = 1772366400000, .size = 10, .title = "Hello there"}));
  EXPECT_EQ((*files)[1].title, "\xEF\xBF\xBD");
}

TEST(AntigravityListingParse, lists_conversations_in_the_order_a_sorted_walk_meets_them) {
  const auto section = [](const std::string& id, const std::string& rest) {
    return "###ANTIGRAVITY_FILE:1\t2\t" + id + "\t/p\t\t/r/brain/" + id + rest + "\n###ANTIGRAVITY_END\n";
  };
  const std::string logs = "/.system_generated/logs/transcript_full.jsonl";
  // A folder's transcript comes before those deeper in it, and "b" before "b-2".
  const auto files = parseAntigravityListing(section("b-2", logs) + section("c", logs) + section("b", "/x" + logs) +
                                             section("b", logs) + section("a", logs) + "###ANTIGRAVITY_LS_OK\n");
  ASSERT_TRUE(files);
  std::vector<std::string> paths;
  // Cuts off "/r/brain/", which is nine characters long.
  for (const ListedFile& file : *files) paths.push_back(file.path.substr(9));
  EXPECT_EQ(paths, (std::vector<std::string>{"a" + logs, "b" + logs, "b/x" + logs, "b-2" + logs, "c" + logs}));
}

TEST(AntigravityFetch, quotes_values_and_reads_whole_sections_only) {
  const std::string script = antigravityFetchSessionsCommand(
      {ListedFile{.agent = AgentKind::antigravity, .id = "a'b", .path = "/r/it's.jsonl", .mtimeMs = 5999, .size = 9},
       ListedFile{.agent = AgentKind::codex}});
  // The time goes out in whole seconds, 5999 ms as 5. A quote inside a value closes the quoting,
  // adds an escaped quote and opens it again.
  EXPECT_NE(script.find(" 5 9 'a'\\''b' \"\" '/r/it'\\''s.jsonl'"), std::string::npos) << script;
  // Even an empty request prints the OK marker, so its output reads as finished.
  EXPECT_EQ(antigravityFetchSessionsCommand({}), "echo \"###ANTIGRAVITY_FETCH_OK\"");

  const std::string step = R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"<USER_REQUEST>Plan it</USER_REQUEST>"})";
  const auto refs = parseAntigravityFetchedSessions(
      "###ANTIGRAVITY_FILE:1772366400\t300\tabc\t\t/r/brain/abc/t.jsonl\n" + step + "\n" + step +
          "\n###ANTIGRAVITY_END\n###ANTIGRAVITY_FILE:1\t2\tcut\t\t/r/t.jsonl\n" + step + "\n###ANTIGRAVITY_FETCH_OK\n",
      "/p");
  // The second section has no end marker and is dropped, although the OK line follows it.
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].id, "abc");
  EXPECT_EQ(refs[0].title, "Plan it");
  EXPECT_EQ(refs[0].updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  // The last step is the user's own input with no answer after it, so the session counts as
  // working.
  EXPECT_EQ(refs[0].activityState, SessionActivityState::working);
}

TEST(AntigravityTranscriptPath, names_the_conversation_directory) {
  // The id is the directory right below brain, and a path without that directory gives none.
  EXPECT_EQ(antigravityConversationIdFromTranscriptPath("/h/brain/abc/.system_generated/logs/transcript_full.jsonl"),
            "abc");
  EXPECT_EQ(antigravityConversationIdFromTranscriptPath("/h/other/abc/x.jsonl"), std::nullopt);
}

}  // namespace
}  // namespace vessa
