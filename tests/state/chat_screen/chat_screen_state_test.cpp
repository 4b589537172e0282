/*
 * Covers how the chat screen's state decides whether a report needs a rebuild. Each report is
 * reduced to a signature and compared with the stored one, and the returned bool says whether the
 * screen must be rebuilt. Live tools are stored with their session id and handed out only while
 * the main data belongs to that session.
 */
#include "state/chat_screen/chat_screen_state.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

std::shared_ptr<const ChatSessionData> dataOf(const std::string& sessionId) {
  ChatSessionData data;
  data.sessionId = sessionId;
  return std::make_shared<const ChatSessionData>(std::move(data));
}

LiveToolsProjection projectionKeyed(const std::string& key) {
  LiveToolsProjection projection;
  projection.key = key;
  return projection;
}

TEST(ChatScreenState, new_chat_data_with_the_same_id_and_footer_does_not_rebuild) {
  ChatScreenState state;
  const auto first = dataOf("s1");
  EXPECT_TRUE(state.onTimelineData(first));
  EXPECT_EQ(state.mainData, first);
  EXPECT_EQ(state.mainSig, chatScreenMainSig(*first));

  // A separate object with equal content, so comparing pointers would wrongly ask for a rebuild
  // here.
  const auto grown = dataOf("s1");
  EXPECT_FALSE(state.onTimelineData(grown));
  EXPECT_EQ(state.mainData, first) << "present data is not replaced without a rebuild";

  EXPECT_TRUE(state.onTimelineData(dataOf("s2")));
  EXPECT_EQ(state.mainData->sessionId, "s2");
}

TEST(ChatScreenState, an_equal_report_fills_only_what_is_absent) {
  ChatScreenState state;
  // Setting the signature without data separates the two effects: the report asks for no rebuild,
  // yet the missing data is filled in.
  state.mainSig = chatScreenMainSig(*dataOf("s1"));
  EXPECT_FALSE(state.onTimelineData(dataOf("s1")));
  EXPECT_TRUE(state.mainData) << "the first data is kept even without a rebuild";

  state.subSig = chatScreenSubSig("/t/sub.jsonl", *dataOf("sub"));
  EXPECT_FALSE(state.onSubTimelineData("/t/sub.jsonl", dataOf("sub")));
  EXPECT_TRUE(state.subData);
  EXPECT_EQ(state.subPath, "/t/sub.jsonl");
  // The data is equal, so the changed path alone must cause this rebuild.
  EXPECT_TRUE(state.onSubTimelineData("/t/other.jsonl", dataOf("sub")));
  EXPECT_EQ(state.subPath, "/t/other.jsonl");
}

TEST(ChatScreenState, live_tools_count_only_for_the_main_sessions_data) {
  ChatScreenState state;
  EXPECT_TRUE(state.onLiveTools("s1", projectionKeyed("b:c1;")));
  EXPECT_FALSE(state.onLiveTools("s1", projectionKeyed("b:c1;")));
  // The session id is part of the signature, so the same key under another session counts as a
  // change.
  EXPECT_EQ(state.liveToolsSig, "s1|b:c1;");
  EXPECT_FALSE(state.currentLiveTools()) << "no main data yet";

  state.onTimelineData(dataOf("s1"));
  ASSERT_TRUE(state.currentLiveTools());
  EXPECT_EQ(state.currentLiveTools()->key, "b:c1;");
  // The tools reported for s1 no longer match the main data of s2, so they are withheld.
  state.onTimelineData(dataOf("s2"));
  EXPECT_FALSE(state.currentLiveTools());

  EXPECT_TRUE(state.onSubagentRecentActivity(true));
  EXPECT_FALSE(state.onSubagentRecentActivity(true));
}

}  // namespace
}  // namespace vessa
