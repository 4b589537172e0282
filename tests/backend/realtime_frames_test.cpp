/*
 * Exercises the parsers and writers of realtime frames on literal texts, with no server or socket
 * involved. The object form is the common ground: the five-element array and the binary broadcast
 * are first turned into object text, and that text then goes through readRealtimeFrame like any
 * other. Refusal shows as an empty optional throughout, so each accepting test asserts has_value
 * before it dereferences the result.
 */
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

  // A numeric ref is read into text, so 7 becomes "7". A payload left out reads as an empty
  // object, while a join_ref left out stays nullopt and not an empty string.
  const auto heartbeat = readRealtimeFrame(R"({"topic":"phoenix","event":"heartbeat","ref":7})");
  ASSERT_TRUE(heartbeat.has_value());
  EXPECT_EQ(heartbeat->payload, Json::object());
  EXPECT_EQ(heartbeat->ref, "7");
  EXPECT_EQ(heartbeat->joinRef, std::nullopt);

  // Only join_ref is set here, so the round trip shows that an absent ref is still absent after
  // writing and does not turn into text.
  const RealtimeFrame written{"realtime:nav:u1", "broadcast", Json{{"event", "nav"}}, std::nullopt, "3"};
  const auto again = readRealtimeFrame(writeRealtimeFrame(written));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->payload, written.payload);
  EXPECT_EQ(again->ref, std::nullopt);
  EXPECT_EQ(again->joinRef, "3");
}

TEST(RealtimeFrames, refuses_anything_else) {
  // With 300 characters this topic is refused for its length alone, as the frame built around it
  // is otherwise well formed. The ref of 65 digits further down works the same way.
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
  // Near misses, each with one thing off: no prefix, an empty user id, an unknown channel, a
  // capital letter, and a topic that belongs to no user.
  for (const char* other : {"nav:u1", "realtime:nav:", "realtime:presence:u1", "realtime:Nav:u1", "phoenix"}) {
    EXPECT_FALSE(parseRealtimeTopic(other).has_value()) << other;
  }
}

// A 2.0.0 client's binary broadcast: kind 3, the five lengths, an encoding,
// the texts, then the payload.
std::string binaryBroadcast(const std::string& joinRef, const std::string& ref, const std::string& topic,
                            const std::string& event, const std::string& metadata, char encoding,
                            const std::string& payload) {
  // The braces pick the initializer-list constructor, giving exactly seven header bytes. For join
  // ref "1", ref "7", the 25-character topic realtime:device-routes:u1, event "hello" and no
  // metadata they are 3, 1, 1, 25, 5, 0 and the encoding. Each length has to fit in one byte, so
  // keep the texts short.
  std::string bytes{char(3),
                    char(joinRef.size()),
                    char(ref.size()),
                    char(topic.size()),
                    char(event.size()),
                    char(metadata.size()),
                    encoding};
  return bytes + joinRef + ref + topic + event + metadata + payload;
}

TEST(RealtimeFrames, the_array_and_binary_forms_of_protocol_2_read_as_the_object_form) {
  const auto fromArray = realtimeArrayFrameAsObject(R"(["1","2","realtime:nav:u1","phx_join",{"a":1}])");
  ASSERT_TRUE(fromArray.has_value());
  const auto frame = readRealtimeFrame(*fromArray);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->joinRef, "1");
  EXPECT_EQ(frame->ref, "2");
  EXPECT_EQ(frame->event, "phx_join");
  EXPECT_EQ(frame->payload, (Json{{"a", 1}}));
  // Both sides are parsed before comparing, so spacing in the written array does not matter.
  EXPECT_EQ(parseJson(realtimeObjectFrameAsArray(*fromArray)), parseJson(R"(["1","2","realtime:nav:u1","phx_join",{"a":1}])"));
  for (const char* notArray : {R"({"topic":"t"})", "[1,2,3]", "[", R"([null,null,"t","e",{},"extra"])"}) {
    EXPECT_FALSE(realtimeArrayFrameAsObject(notArray).has_value()) << notArray;
  }

  const auto broadcast =
      realtimeBinaryBroadcastAsObject(binaryBroadcast("1", "7", "realtime:device-routes:u1", "hello", "", 1, R"({"n":1})"));
  ASSERT_TRUE(broadcast.has_value());
  const auto read = readRealtimeFrame(*broadcast);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->event, "broadcast");
  EXPECT_EQ(read->ref, "7");
  // The client's own event name moves inside the payload, because the frame's event becomes
  // "broadcast".
  EXPECT_EQ(read->payload, (Json{{"type", "broadcast"}, {"event", "hello"}, {"payload", {{"n", 1}}}}));
  // Each entry breaks one rule. The cut one keeps 10 of 14 bytes: the seven of the header and "1",
  // "7", "t", so the five bytes announced for the event are not there. The last one has three
  // bytes, fewer than the header alone.
  const std::pair<const char*, std::string> refused[] = {
      {"a binary payload", binaryBroadcast("1", "7", "t", "hello", "", 0, "\x01\x02")},
      {"a payload that is no JSON", binaryBroadcast("1", "7", "t", "hello", "", 1, "{")},
      {"lengths past the end", binaryBroadcast("1", "7", "t", "hello", "", 1, "").substr(0, 10)},
      {"another kind", std::string(1, char(4)) + binaryBroadcast("", "", "t", "e", "", 1, "{}").substr(1)},
      {"too short", std::string(3, char(3))},
  };
  for (const auto& [what, bytes] : refused) EXPECT_FALSE(realtimeBinaryBroadcastAsObject(bytes).has_value()) << what;
}

}  // namespace
}  // namespace vessa::backend
