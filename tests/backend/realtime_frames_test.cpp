#include "backend/realtime_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa::backend {
namespace {

TEST(RealtimeFrames, reads_the_frames_clients_send) {
  const auto join = readRealtimeFrame(
      R"({"topic":"realtime:nav:u1","event":"phx_join","payload":{"access_token":"t"},"ref":"1","join_ref":"1"})");
  ASSERT_TRUE(join.has_value());
  EXPECT_EQ(join->topic, "realtime:nav:u1");
  EXPECT_EQ(join->event, "phx_join");
  EXPECT_EQ(join->payload, (Json{{"access_token", "t"}}));
  EXPECT_EQ(join->ref, "1");
  EXPECT_EQ(join->joinRef, "1");

  const auto heartbeat = readRealtimeFrame(R"({"topic":"phoenix","event":"heartbeat","ref":7})");
  ASSERT_TRUE(heartbeat.has_value());
  EXPECT_EQ(heartbeat->payload, Json::object());
  EXPECT_EQ(heartbeat->ref, "7");
  EXPECT_EQ(heartbeat->joinRef, std::nullopt);

  const RealtimeFrame written{"realtime:nav:u1", "broadcast", Json{{"event", "nav"}}, std::nullopt, "3"};
  const auto again = readRealtimeFrame(writeRealtimeFrame(written));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->payload, written.payload);
  EXPECT_EQ(again->ref, std::nullopt);
  EXPECT_EQ(again->joinRef, "3");
}

TEST(RealtimeFrames, refuses_anything_else) {
  const std::string longTopic(300, 't');
  for (const std::string& text : std::vector<std::string>{
           "", "null", "[]", "not json", R"({"event":"x"})", R"({"topic":"t"})", R"({"topic":1,"event":"x"})",
           R"({"topic":"","event":"x"})", R"({"topic":"t","event":"x","payload":[1]})",
           R"({"topic":"t","event":"x","payload":"text"})", R"({"topic":"t","event":"x","ref":1.5})",
           R"({"topic":"t","event":"x","join_ref":{}})",
           R"({"topic":")" + longTopic + R"(","event":"x"})",
           R"({"topic":"t","event":"x","ref":")" + std::string(65, '1') + R"("})"}) {
    EXPECT_FALSE(readRealtimeFrame(text).has_value()) << text;
  }
  EXPECT_FALSE(readRealtimeFrame(std::string(kMaxRealtimeFrameBytes + 1, ' ')).has_value());
}

TEST(RealtimeFrames, topics_are_the_two_private_channels_of_one_user) {
  const auto nav = parseRealtimeTopic("realtime:nav:u1");
  ASSERT_TRUE(nav.has_value());
  EXPECT_EQ(nav->kind, RealtimeTopicKind::nav);
  EXPECT_EQ(nav->userId, "u1");
  const auto routes = parseRealtimeTopic("realtime:device-routes:u2");
  ASSERT_TRUE(routes.has_value());
  EXPECT_EQ(routes->kind, RealtimeTopicKind::deviceRoutes);
  EXPECT_EQ(routes->userId, "u2");
  for (const char* other : {"nav:u1", "realtime:nav:", "realtime:presence:u1", "realtime:Nav:u1", "phoenix"}) {
    EXPECT_FALSE(parseRealtimeTopic(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace vessa::backend
