#include "domain/discovery_grok/grok_session_discovery.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1772366400 + 3600);
constexpr const char* kId = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kLiveId = "0a1b2c3d-0000-4000-8000-00000000000b";

std::string summary(const std::string& id, const std::string& cwd, const std::string& titles) {
  return R"({"info":{"id":")" + id + R"(","cwd":")" + cwd + R"("},)" + titles + R"("current_model_id":"grok-4"})";
}

std::string summarySection(const std::string& summaryText, const std::string& tail, const std::string& reply,
                           const std::string& path = "/h/.grok/sessions/p/s\tx/updates.jsonl") {
  return "###GROK_SUMMARY:1772366400\t10\t" + path + "\n" + summaryText + "\n###GROK_TAIL\n" + tail +
         "\n###REPLY\n" + reply + "\n";
}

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
  EXPECT_EQ(grokSessionDirectoryName("/a b/ü-_.!~*'()"), "%2Fa%20b%2F%C3%BC-_.!~*'()");
}

TEST(GrokDiscoveryParse, needs_the_final_marker) {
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
  const auto found = parseGrokDiscovery(output, "/p", {"/p/nested"}, kNow);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->refs.size(), 2u);
  const AgentSessionRef& first = found->refs[0];
  EXPECT_EQ(first.id, kId);
  EXPECT_EQ(first.filePath, "/h/.grok/sessions/p/s\tx/updates.jsonl");
  EXPECT_EQ(first.title, "Fix tests");
  EXPECT_EQ(first.model, "grok-4");
  // A reply at the prompt's own instant counts as the reply.
  EXPECT_EQ(first.activityState, SessionActivityState::completed);
  EXPECT_TRUE(first.activityAnchorIsReply);
  const AgentSessionRef& live = found->refs[1];
  EXPECT_EQ(live.id, kLiveId);
  EXPECT_EQ(live.filePath, std::string("/h/.grok/sessions/p/") + kLiveId + "/chat_history.jsonl");
  EXPECT_EQ(live.title, "Live one");
  EXPECT_EQ(live.activityState, SessionActivityState::working);
  EXPECT_EQ(live.updatedAt, Instant::fromSecondsSinceEpoch(1772366400));
  ASSERT_EQ(found->files.size(), 2u);
  EXPECT_EQ(found->files[1], (ListedFile{.agent = AgentKind::grok, .id = kLiveId, .path = live.filePath,
                                         .mtimeMs = 1772366400000, .size = 20, .title = "Live one"}));
  // The live session's cwd is the project itself: "/p/" is another text.
  EXPECT_EQ(found->activeSessionIds, std::set<std::string>{kId});
}

std::string tailRow(const std::string& kind, const std::string& time) {
  return R"({"jsonrpc":"2.0","method":"session/update","timestamp":")" + time +
         R"(","params":{"update":{"sessionUpdate":")" + kind + R"(","content":{"type":"text","text":"Hi"}}}})";
}

Instant local(const char* iso) { return Instant::parseIso8601(iso)->toLocal(); }

struct TailCase {
  const char* name;
  std::string tail;
  Instant now;
  SessionActivityState state;
  Instant at;
};

TEST(GrokDiscoveryParse, the_update_tail_decides_the_activity_of_a_summary_session) {
  const Instant prompted = local("2026-03-01T11:00:00Z");
  const std::string working = tailRow("user_message_chunk", "2026-03-01T11:00:00Z") + "\n" +
                              tailRow("agent_thought_chunk", "2026-03-01T11:00:00Z");
  const TailCase cases[] = {
      {"a turn boundary completes it at the boundary's time",
       working + "\n" + tailRow("turn_completed", "2026-03-01T11:05:00Z"), prompted + std::chrono::seconds(60),
       SessionActivityState::completed, local("2026-03-01T11:05:00Z")},
      {"a turn quiet for fifteen minutes stays working", working, prompted + std::chrono::seconds(900),
       SessionActivityState::working, prompted},
      {"a turn quiet for longer is completed at its last row", working, prompted + std::chrono::seconds(901),
       SessionActivityState::completed, prompted},
  };
  for (const TailCase& tailCase : cases) {
    const auto found = parseGrokDiscovery(
        summarySection(summary(kId, "/p", ""), tailCase.tail, "") + "###GROK_ACTIVE\n\n__GROK_OK__\n", "/p", {},
        tailCase.now);
    ASSERT_TRUE(found) << tailCase.name;
    ASSERT_EQ(found->refs.size(), 1u) << tailCase.name;
    EXPECT_EQ(found->refs[0].activityState, tailCase.state) << tailCase.name;
    EXPECT_EQ(found->refs[0].activityAt, tailCase.at) << tailCase.name;
  }
}

TEST(GrokDiscoveryParse, excluded_paths_never_reach_a_live_session) {
  // A live session has no cwd of its own: it is taken to be the project.
  const auto found = parseGrokDiscovery(summarySection(summary(kId, "/p", ""), "", "") +
                                            liveSection(kLiveId, "", "") + "__GROK_OK__\n",
                                        "/p", {"/p"}, kNow);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->refs.size(), 1u);
  EXPECT_EQ(found->refs[0].id, kLiveId);
}

TEST(GrokLiveExchange, the_last_counted_row_decides) {
  const Instant at = Instant::fromSecondsSinceEpoch(1772366400);
  EXPECT_EQ(grokLiveExchangeActivity("noise\n", at).activity, SessionActivity{});
  const auto replied = grokLiveExchangeActivity(
      R"({"type":"user","prompt_index":1,"content":"Q"})" "\n" R"({"type":"assistant","content":"Answer **here**"})", at);
  EXPECT_EQ(replied.activity.state, SessionActivityState::completed);
  EXPECT_EQ(replied.activity.at, at);
  EXPECT_EQ(replied.activity.replyPreview, "Answer here");
  EXPECT_EQ(replied.signals.lastReplyAt, at);
}

}  // namespace
}  // namespace vessa
