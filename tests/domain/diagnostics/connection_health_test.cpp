#include "domain/diagnostics/connection_health.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// A snapshot as a host collects it, with every optional key.
Json fullSnapshot() {
  return Json{
      {"v", 1},
      {"observed_at_ms", 1797500000000},
      {"host_app_build", 264},
      {"run_mode", "systemd"},
      {"iroh_state", "published"},
      {"iroh_detail", "unknown"},
      {"presence_state", "subscribed"},
      {"iroh_last_ok_ms", 1797499990000},
      {"sshd_loopback", "ok"},
      {"sshd_advertised", "timeout"},
      {"host_key_md5_fp8", "9f8e7d6c"},
      {"managed_version", 1},
      {"managed_state", "ok"},
      {"managed_permissions", "bad"},
      {"sshd_config", "expected"},
      {"login_user_match", "yes"},
      {"client_keys", Json::array({Json{{"installation_id", "inst-a"}, {"key_fp8", "01234567"}, {"present", true}},
                                   Json{{"installation_id", "inst-b"}, {"key_fp8", "89abcdef"}, {"present", false}}})},
      {"keys_truncated", true}};
}

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

struct HealthCase {
  std::string name;
  std::function<void(Json&)> change;
  bool valid;
};

TEST(ConnectionHealthValid, accepts_known_keys_in_their_ranges_and_nothing_else) {
  const auto set = [](const std::string& key, Json value) {
    return [key, value](Json& snapshot) { snapshot[key] = value; };
  };
  const auto erase = [](const std::string& key) { return [key](Json& snapshot) { snapshot.erase(key); }; };
  const auto firstKey = [](const std::string& key, Json value) {
    return [key, value](Json& snapshot) { snapshot["client_keys"][0][key] = value; };
  };
  const std::vector<HealthCase> cases = {
      {"as collected", [](Json&) {}, true},
      {"observed at the epoch", set("observed_at_ms", 0), true},
      {"times at their largest", set("iroh_last_ok_ms", 9999999999999), true},
      {"a time past its largest", set("observed_at_ms", 10000000000000), false},
      {"a negative time", set("iroh_last_ok_ms", -1), false},
      {"a time as a float", set("observed_at_ms", 1797500000000.5), false},
      {"build zero", set("host_app_build", 0), false},
      {"build at its largest", set("host_app_build", 2147483647), true},
      {"build past 32 bits", set("host_app_build", 2147483648), false},
      {"managed version zero", set("managed_version", 0), false},
      {"another version", set("v", 2), false},
      {"version as text", set("v", "1"), false},
      {"no version", erase("v"), false},
      {"no observation time", erase("observed_at_ms"), false},
      {"no build", erase("host_app_build"), false},
      {"optional keys left out",
       [](Json& snapshot) {
         for (const char* key : {"iroh_last_ok_ms", "host_key_md5_fp8", "keys_truncated"}) snapshot.erase(key);
       },
       true},
      {"an unknown key", set("hostname", "desk"), false},
      {"an unknown key even when null", set("ssh_port", nullptr), false},
      {"truncation as text", set("keys_truncated", "yes"), false},
      {"an upper-case host key fingerprint", set("host_key_md5_fp8", "9F8E7D6C"), false},
      {"a host key fingerprint with colons", set("host_key_md5_fp8", "9f:8e:7d"), false},
      {"no client keys", set("client_keys", Json::array()), true},
      {"client keys as an object", set("client_keys", Json{{"inst-a", true}}), false},
      {"a client key with a fourth key", firstKey("public_key", "ssh-ed25519 AAAA"), false},
      {"a client key without its flag", [](Json& s) { s["client_keys"][0].erase("present"); }, false},
      {"an empty installation id", firstKey("installation_id", ""), false},
      {"an installation id of 256 characters", firstKey("installation_id", std::string(256, 'i')), true},
      {"an installation id of 257 characters", firstKey("installation_id", std::string(257, 'i')), false},
      {"256 two-byte characters count as 256", firstKey("installation_id", repeated("\xC3\xA9", 256)), true},
      {"a key fingerprint of the wrong form", firstKey("key_fp8", "0123456"), false},
      {"presence as text", firstKey("present", "true"), false},
      {"a client key that is not an object", set("client_keys", Json::array({"inst-a"})), false},
  };
  for (const auto& c : cases) {
    Json snapshot = fullSnapshot();
    c.change(snapshot);
    EXPECT_EQ(connectionHealthValid(snapshot), c.valid) << c.name;
  }
}

TEST(ConnectionHealthValid, refuses_a_word_outside_each_list) {
  for (const char* key : {"run_mode", "iroh_state", "iroh_detail", "presence_state", "sshd_loopback", "sshd_advertised",
                          "managed_state", "managed_permissions", "sshd_config", "login_user_match"}) {
    Json snapshot = fullSnapshot();
    snapshot[key] = "unknown";
    EXPECT_TRUE(connectionHealthValid(snapshot)) << key;
    snapshot[key] = "Unknown";
    EXPECT_FALSE(connectionHealthValid(snapshot)) << key;
    snapshot[key] = 0;
    EXPECT_FALSE(connectionHealthValid(snapshot)) << key;
  }
}

TEST(ConnectionHealthValid, treats_null_as_absent_and_other_shapes_as_invalid) {
  EXPECT_TRUE(connectionHealthValid(Json(nullptr)));
  EXPECT_TRUE(connectionHealthValid(Json{{"v", 1}, {"observed_at_ms", 0}, {"host_app_build", 1}}));
  EXPECT_FALSE(connectionHealthValid(Json::object()));
  EXPECT_FALSE(connectionHealthValid(Json::array({fullSnapshot()})));
  EXPECT_FALSE(connectionHealthValid(Json(fullSnapshot().dump())));
}

TEST(ConnectionHealthBytes, measures_the_one_space_indented_text) {
  EXPECT_EQ(connectionHealthBytes(Json{{"v", 1}, {"client_keys", Json::array()}}),
            std::string("{\n \"v\": 1,\n \"client_keys\": []\n}").size());
  // Multi-byte characters count in UTF-8 bytes, unescaped.
  EXPECT_EQ(connectionHealthBytes(Json{{"k", "\xC3\xA9"}}), std::string("{\n \"k\": \"\xC3\xA9\"\n}").size());
}

// Client keys with short ids, then one more byte at a time in the ids,
// until the snapshot text is exactly `bytes` long.
Json snapshotOfBytes(std::size_t bytes) {
  Json snapshot = fullSnapshot();
  Json& keys = snapshot["client_keys"];
  keys = Json::array();
  const Json key = {{"installation_id", "k"}, {"key_fp8", "01234567"}, {"present", true}};
  while (true) {
    keys.push_back(key);
    if (connectionHealthBytes(snapshot) > bytes) {
      keys.erase(keys.size() - 1);
      break;
    }
  }
  std::size_t next = 0;
  while (connectionHealthBytes(snapshot) < bytes) {
    keys[next]["installation_id"] = keys[next]["installation_id"].get<std::string>() + "k";
    next = (next + 1) % keys.size();
  }
  return snapshot;
}

TEST(ConnectionHealthValid, allows_8192_bytes_of_text_and_not_one_more) {
  const Json atLimit = snapshotOfBytes(8192);
  ASSERT_EQ(connectionHealthBytes(atLimit), 8192u);
  EXPECT_TRUE(connectionHealthValid(atLimit));
  const Json overLimit = snapshotOfBytes(8193);
  ASSERT_EQ(connectionHealthBytes(overLimit), 8193u);
  EXPECT_FALSE(connectionHealthValid(overLimit));
}

}  // namespace
}  // namespace vessa
