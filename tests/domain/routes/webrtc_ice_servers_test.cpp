#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/routes/webrtc_ice_servers.h"

namespace vessa {
namespace {

std::string objects(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"urls":["stun:127.0.0.1:)" + std::to_string(3478 + i) + R"("]})";
  }
  return text + "]";
}

TEST(WebRtcIceServersTest, KeepsTheObjectsOfAShortArrayAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"the default", kDefaultWebRtcIceServers, 1},
      {"empty array", "[]", 0},
      {"eight objects", objects(8), 8},
      {"nine objects", objects(9), 0},
      {"not JSON", "[{\"urls\":", 0},
      {"an object, not an array", R"({"urls":["stun:127.0.0.1:3478"]})", 0},
      {"non-objects dropped", R"([1,"stun:x",{"urls":"stun:127.0.0.1:3478"},null,[]])", 1},
      // Nine elements count against the limit even when few are objects.
      {"nine elements, one object", R"([1,2,3,4,5,6,7,8,{"urls":"stun:127.0.0.1:3478"}])", 0},
      {"empty text", "", 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto servers = parseWebRtcIceServers(testCase.text);
    EXPECT_EQ(servers.size(), testCase.kept);
    for (const auto& server : servers) EXPECT_TRUE(server.is_object());
  }
}

TEST(WebRtcIceServersTest, KeepsTheObjectsInOrder) {
  const auto servers = parseWebRtcIceServers(R"([{"urls":"stun:a:1"},7,{"urls":"turn:b:2","username":"u"}])");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["urls"], "stun:a:1");
  EXPECT_EQ(servers[1]["username"], "u");
}

}  // namespace
}  // namespace vessa
