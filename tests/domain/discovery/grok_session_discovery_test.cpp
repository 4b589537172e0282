/*
 * Checks how the text output of a grok session scan becomes session refs, listed files and a set
 * of active ids. The helpers build the sections of that output: summaries, live sessions, and the
 * rows that tell whether a prompt or a reply came last. The main test joins them with an active
 * list and a closing marker, then parses everything in one go. Smaller tests cover the directory
 * name encoding, the closing marker and the activity of a live session.
 */
#include "domain/discovery/grok_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// One hour after 1772366400, the modification time used in the section headers, which is
// 2026-03-01T12:00:00Z.
const Instant kNow = Instant::fromSecondsSinceEpoch(1772366400 + 3600);
constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kLiveId = "0a1b2c3d-0000-4000-8000-00000000000b";

// `titles` is pasted between two fields, so it must be empty or end with its own comma.
std::string summary(const std::string& id, const std::string& cwd, const std::string& titles) {
  return R"({"info":{"id":")" + id + R"(","cwd":")" + cwd + R"("},)" + titles + R"("current_model_id":"grok-4"})";
}

// The default path contains a tab, the same character that separates the header fields. The path
// comes last in the header, so a parser must take the rest of the line instead of splitting at
// every tab.
std::string summarySection(const std::string& summaryText, const std::string& tail, const std::string& reply,
                           const std::string& path = "/h/.grok/sessions/p/s\tx/updates.jsonl") {
  return "###GROK_SUMMARY:1772366400\t10\t" + path + "\n" + summaryText + "\n###GROK_TAIL\n" + tail +
         "\n###REPLY\n" + reply + "\n";
}

// The header names the session's directory, not a file; the parser takes the id from its last part
// and appends the chat file name.
std::string liveSection(const std::string& id, const std::string& firstRow, const std::string& reply) {
  return "###GROK_LIVE:1772366400\t20\t/h/.grok/sessions/p/" + id + "\n" + firstRow + "\n###REPLY\n" + reply +
         "\n###GROK_LIVE_END\n";
}

std::string updateRow(const std::string& kind, const std::string& time) {
  return R"({"timestamp":")" + time + R"(","params":{"update":{"sessionUpdate":")" + kind +
         R"(","content":{"type":"text","text":"Hi"}}}})";
}

TEST(GrokDirectoryName, percent_encodes_the_path_as_a_uri_component) {
  EXPECT_EQ(grokSessionDirectoryName("/home/me/app"), "%2Fhome%2Fme%2Fapp");
  // Encoding works on UTF-8 bytes, so "ü" becomes the two escapes %C3%BC, while the marks
  // -_.!~*'() stay as they are.
  EXPECT_EQ(grokSessionDirectoryName("/a b/ü-_.!~*'()"), "%2Fa%20b%2F%C3%BC-_.!~*'()");
}

TEST(GrokDiscoveryParse, needs_the_final_marker) {
  // Without the final marker the output may be cut short, so the result is nullopt. With it, a
  // scan that found nothing is a valid empty result, and callers can tell the two apart.
  EXPECT_EQ(parseGrokDiscovery(summarySection(summary(kId, "/p", ""), "", ""), "/p", {}, kNow), std::nullopt);
  const auto empty = parseGrokDiscovery("###GROK_ACTIVE\n\n__GROK_OK__\n", "/p", {}, kNow);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->refs.empty());
}

TEST(GrokDiscoveryParse, summary_sessions_then_live_ones_with_titles_activity_and_the_active_set) {
  const std::string reply = updateRow("user_message_chunk", "2026-03-01T11:00:00Z") + "\n" +
                            updateRow("turn_completed", "2026-03-01T11:00:00Z");
  const std::string output =
      summarySection(summary(kId, "/p/src", R"("generated_title":"","session_summary":"Fix tests",)"), "", reply) +
      summarySection(summary("0a1b2c3d-0000-4000-8000-00000000000c", "/p/nested", ""), "", "") +
      summarySection(summary(kId, "/p", R"("generated_title":"Repeat",)"), "", "") +
      liveSection(kLiveId, R"({"type":"user","prompt_index":0,"content":"<user_query> Live one </user_query>"})",
                  R"({"type":"user","prompt_index":0,"content":"Live one"})") +
      liveSection(kId, "", "") + liveSection("not-a-uuid", "", "") +
      "###GROK_ACTIVE\n"
      R"([{"session_id":")" + kId + R"(","cwd":"/p/src"},{"session_id":")" + kLiveId + R"(","cwd":"/p/"}])" "\n"
      "__GROK_OK__\n";
  // Six sections go in and two sessions come out. "/p/nested" is excluded by the argument, the
  // second summary with kId is a repeat, the live section of kId is already covered by its
  // summary, and "not-a-uuid" is no session id.
  const auto found = parseGrokDiscovery(output, "/p", {"/p/nested"}, kNow);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->refs.size(), 2u);
  const AgentSessionRef& first = found->refs[0];
  EXPECT_EQ(first.id, kId);
  EXPECT_EQ(first.filePath, "/h/.grok/sessions/p/s\tx/updates.jsonl");
  // The empty generated_title falls through to session_summary, and the later "Repeat" title does
  // not replace it.
  EXPECT_EQ(first.title, "Fix tests");
  EXPECT_EQ(first.model, "grok-4");
  // A reply at the prompt's own instant counts as the reply.
  EXPECT_EQ(first.activityState, SessionActivityState::completed);
  EXPECT_TRUE(first.activityAnchorIsReply);
  const AgentSessionRef& live = found->refs[1];
  EXPECT_EQ(live.id, kLiveId);
  EXPECT_EQ(live.filePath, std::string("/h/.grok/sessions/p/") + kLiveId + "/chat_history.jsonl");
  // The title is the first prompt without its user_query tags and the spaces inside them.
  EXPECT_EQ(live.title, "Live one");
  // The reply rows end with a prompt that has no answer yet. They carry no time, so the time comes
  // from the section header.
  EXPECT_EQ(live.activityState, SessionActivityState::working);
  EXPECT_EQ(live.updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  ASSERT_EQ(found->files.size(), 2u);
  // Header seconds become milliseconds here: 1772366400 gives 1772366400000.
  EXPECT_EQ(found->files[1], (ListedFile{.agent = AgentKind::grok, .id = kLiveId, .path = live.filePath,
                                         .mtimeMs = 1772366400000, .size = 20, .title = "Live one"}));
  // The live session's cwd is the project itself: "/p/" is another text.
  EXPECT_EQ(found->activeSessionIds, std::set<std::string>{kId});
}

TEST(GrokLiveExchange, the_last_counted_row_decides) {
  const Instant at = Instant::fromSecondsSinceEpoch(1772366400);
  EXPECT_EQ(grokLiveExchangeActivity("noise\n", at).activity, SessionActivity{});
  // Neither row has a timestamp, so the instant passed in becomes the time of the reply. The
  // assistant row comes last and completes the exchange, and its preview loses the bold marks.
  const auto replied = grokLiveExchangeActivity(
      R"({"type":"user","prompt_index":1,"content":"Q"})" "\n" R"({"type":"assistant","content":"Answer **here**"})", at);
  EXPECT_EQ(replied.activity.state, SessionActivityState::completed);
  EXPECT_EQ(replied.activity.at, at);
  EXPECT_EQ(replied.activity.replyPreview, "Answer here");
  EXPECT_EQ(replied.signals.lastReplyAt, at);
}

}  // namespace
}  // namespace vessa
