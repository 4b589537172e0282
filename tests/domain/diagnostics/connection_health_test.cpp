/*
 * Fixes the rules for building, measuring and validating a host's connection health snapshot.
 * Probe results are first reduced to words such as "ok" or "unknown", which
 * connectionHealthSnapshot combines with the runtime health into one ordered JSON object.
 * addConnectionHealthClientKeys then fills that object's client key list in place, within a byte
 * limit measured by connectionHealthBytes. connectionHealthValid judges the result as a whole, and
 * sanitizeConnectionHealth turns a refused snapshot into null. Key order matters along the way, so
 * some tests compare text instead of values.
 */
#include "domain/diagnostics/connection_health.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace {

using namespace std::string_literals;

// A snapshot as a host collects it, with every optional key.
Json fullSnapshot() {
  // Valid as it stands, so a case that alters one key tests the rule for that key alone.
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

// Counts units, not bytes: 256 repeats of a two-byte character give 512 bytes but 256 characters.
std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// The change is applied to a fresh full snapshot, and valid is the verdict expected afterwards.
struct HealthCase {
  std::string name;
  std::function<void(Json&)> change;
  bool valid;
};

TEST(ConnectionHealthValid, accepts_known_keys_in_their_ranges_and_nothing_else) {
  // The returned function copies key and value, because it runs later in the loop, when the
  // parameters of this call are gone.
  const auto set = [](const std::string& key, Json value) {
    return [key, value](Json& snapshot) { snapshot[key] = value; };
  };
  const auto erase = [](const std::string& key) { return [key](Json& snapshot) { snapshot.erase(key); }; };
  // Alters entry 0 and leaves the second entry valid, which shows that one bad entry is enough to
  // refuse the whole snapshot.
  const auto firstKey = [](const std::string& key, Json value) {
    return [key, value](Json& snapshot) { snapshot["client_keys"][0][key] = value; };
  };
  // Limits are tested on both sides. Times run from 0 to 9999999999999 and must be integers, the
  // build runs from 1 to 2147483647, and an installation id has 1 to 256 characters, counted as
  // characters and not as UTF-8 bytes.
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
    // "unknown" belongs to each of these word lists. The comparison is case-sensitive, so
    // "Unknown" fails, and a number in place of a word fails too.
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
  // The smallest valid object: these three keys are required and the rest may be missing.
  EXPECT_TRUE(connectionHealthValid(Json{{"v", 1}, {"observed_at_ms", 0}, {"host_app_build", 1}}));
  EXPECT_FALSE(connectionHealthValid(Json::object()));
  EXPECT_FALSE(connectionHealthValid(Json::array({fullSnapshot()})));
  // Serialised text is a JSON string, not an object, so a caller has to parse a snapshot before
  // validating it.
  EXPECT_FALSE(connectionHealthValid(Json(fullSnapshot().dump())));
}

TEST(ConnectionHealthBytes, measures_the_one_space_indented_text) {
  // This text is 31 bytes long, while the compact form of the same object has 24. Measuring the
  // compact form would let snapshots through that are too large once indented.
  EXPECT_EQ(connectionHealthBytes(Json{{"v", 1}, {"client_keys", Json::array()}}),
            std::string("{\n \"v\": 1,\n \"client_keys\": []\n}").size());
  // Multi-byte characters count in UTF-8 bytes, unescaped.
  EXPECT_EQ(connectionHealthBytes(Json{{"k", "\xC3\xA9"}}), std::string("{\n \"k\": \"\xC3\xA9\"\n}").size());
}

// Client keys with short ids, then one more byte at a time in the ids,
// until the snapshot text is exactly `bytes` long.
Json snapshotOfBytes(std::size_t bytes) {
  Json snapshot = fullSnapshot();
  // A reference into the snapshot, so each change to the list shows in the next measurement of the
  // whole.
  Json& keys = snapshot["client_keys"];
  keys = Json::array();
  const Json key = {{"installation_id", "k"}, {"key_fp8", "01234567"}, {"present", true}};
  while (true) {
    keys.push_back(key);
    // The entry that overshoots is taken out again, which leaves a gap smaller than one entry for
    // the next loop to fill.
    if (connectionHealthBytes(snapshot) > bytes) {
      keys.erase(keys.size() - 1);
      break;
    }
  }
  std::size_t next = 0;
  while (connectionHealthBytes(snapshot) < bytes) {
    // "k" needs no escaping, so each step adds exactly one byte and the loop cannot jump past the
    // target.
    keys[next]["installation_id"] = keys[next]["installation_id"].get<std::string>() + "k";
    // Moving on to the next entry spreads the growth, so that no single id nears its 256-character
    // limit. The target has to leave room for at least one entry, since otherwise there is no id
    // to lengthen.
    next = (next + 1) % keys.size();
  }
  return snapshot;
}

TEST(ConnectionHealthValid, allows_8192_bytes_of_text_and_not_one_more) {
  const Json atLimit = snapshotOfBytes(8192);
  // The size is asserted first, because the verdict below says nothing about the limit if the
  // fixture missed its length.
  ASSERT_EQ(connectionHealthBytes(atLimit), 8192u);
  EXPECT_TRUE(connectionHealthValid(atLimit));
  const Json overLimit = snapshotOfBytes(8193);
  ASSERT_EQ(connectionHealthBytes(overLimit), 8193u);
  EXPECT_FALSE(connectionHealthValid(overLimit));
}


// What a host with everything in order finds.
ConnectionHealthFindings healthyFindings() {
  ConnectionHealthFindings findings;
  findings.observedAtMs = 1797500000000;
  findings.runMode = "gui";
  findings.sshdLoopback = "ok";
  findings.sshdAdvertised = "refused";
  // Mixed case and colons are deliberate: the snapshot must carry the first eight hex digits in
  // lower case without separators, so "9F:8e:7D:6c:..." becomes "9f8e7d6c".
  findings.hostKeyMd5 = "9F:8e:7D:6c:5b:4a:39:28:17:06:f5:e4:d3:c2:b1:a0";
  findings.managedState = "ok";
  findings.managedPermissions = "ok";
  findings.sshdConfig = "expected";
  findings.loginUserMatch = "yes";
  return findings;
}

TEST(ConnectionHealthSnapshot, lays_the_runtime_health_over_the_live_fields_in_key_order) {
  struct Case {
    const char* name;
    Json runtime;
    std::optional<std::string> hostKeyMd5;
    Json expected;
  };
  // Inserts the keys in the order they must be sent, with the live fields between run_mode and
  // sshd_loopback. Moving a line here changes the expected text.
  const auto expectedWith = [](Json live, std::optional<std::string> hostKey) {
    Json snapshot = Json::object();
    snapshot["v"] = 1;
    snapshot["observed_at_ms"] = 1797500000000;
    // healthyFindings sets no build and no managed version, so 264 and the 1 below must come from
    // the code under test. This number has to change together with the build there.
    snapshot["host_app_build"] = 264;
    snapshot["run_mode"] = "gui";
    for (auto item = live.begin(); item != live.end(); ++item) snapshot[item.key()] = item.value();
    snapshot["sshd_loopback"] = "ok";
    snapshot["sshd_advertised"] = "refused";
    // Without a host key the field is left out altogether, not sent as null.
    if (hostKey) snapshot["host_key_md5_fp8"] = *hostKey;
    snapshot["managed_version"] = 1;
    snapshot["managed_state"] = "ok";
    snapshot["managed_permissions"] = "ok";
    snapshot["sshd_config"] = "expected";
    snapshot["login_user_match"] = "yes";
    snapshot["client_keys"] = Json::array();
    return snapshot;
  };
  // The live fields keep these values when the runtime health is empty or is not an object.
  const Json unknownLive = {{"iroh_state", "unknown"}, {"iroh_detail", "unknown"}, {"presence_state", "unknown"}};
  // In the last case the runtime health names iroh_last_ok_ms first and iroh_state last. The
  // expected text still begins with iroh_state, iroh_detail and presence_state: known keys are
  // replaced where they stand, and iroh_last_ok_ms follows them.
  const std::vector<Case> cases = {
      {"no runtime health", Json::object(), "9F:8e:7D:6c:5b:4a:39:28:17:06:f5:e4:d3:c2:b1:a0",
       expectedWith(unknownLive, "9f8e7d6c")},
      {"runtime health that is not an object", Json::array({"published"}), std::nullopt,
       expectedWith(unknownLive, std::nullopt)},
      {"runtime health overrides in place and adds after",
       Json{{"iroh_last_ok_ms", 1797499990000}, {"presence_state", "subscribed"}, {"iroh_state", "published"}},
       "0123456789abcdef0123456789abcdef",
       expectedWith(Json{{"iroh_state", "published"},
                         {"iroh_detail", "unknown"},
                         {"presence_state", "subscribed"},
                         {"iroh_last_ok_ms", 1797499990000}},
                    "01234567")},
  };
  for (const auto& c : cases) {
    ConnectionHealthFindings findings = healthyFindings();
    findings.hostKeyMd5 = c.hostKeyMd5;
    const Json snapshot = connectionHealthSnapshot(findings, c.runtime);
    // Text, not values: the key order belongs to what is sent.
    EXPECT_EQ(snapshot.dump(), c.expected.dump()) << c.name;
    EXPECT_TRUE(connectionHealthValid(snapshot)) << c.name;
  }
}

TEST(ConnectionHealthSnapshot, an_unknown_runtime_key_makes_the_snapshot_invalid) {
  const Json snapshot = connectionHealthSnapshot(healthyFindings(), Json{{"hostname", "desk"}});
  // Building does not filter runtime keys, so the unknown one arrives in the snapshot and is
  // caught by validation.
  EXPECT_EQ(snapshot["hostname"], "desk");
  EXPECT_FALSE(connectionHealthValid(snapshot));
  // One unknown key costs the whole snapshot; sanitizing does not strip the key and keep the rest.
  EXPECT_TRUE(sanitizeConnectionHealth(snapshot).is_null());
}

// An authorized-keys line whose key field is base64 of `bytes`.
std::string publicKeyOf(const std::string& base64) { return "ssh-ed25519 " + base64 + " device"; }

TEST(ConnectionHealthClientKeys, lists_valid_devices_in_order_and_marks_the_managed_ones) {
  // SHA-256 of "abc" and of "abd" start with these digits.
  const std::string abc = "YWJj";
  // Fingerprints cover the decoded key bytes, not the base64 text: "YWJk" decodes to "abd", whose
  // digest gives a52d159f.
  const std::string abd = "YWJk";
  // devices maps an installation id to a whole key line, while managed holds bare base64 keys.
  // Matching the two requires taking the key field out of the line first.
  struct Case {
    const char* name;
    std::map<std::string, std::string> devices;
    std::set<std::string> managed;
    Json keys;
  };
  const auto entry = [](const char* id, const char* fingerprint, bool present) {
    return Json{{"installation_id", id}, {"key_fp8", fingerprint}, {"present", present}};
  };
  // The map sorts by installation id, so inst-b, although written first, is expected second. A
  // device with an unusable key or id is skipped without disturbing the others.
  const std::vector<Case> cases = {
      {"one managed, one not",
       {{"inst-b", publicKeyOf(abd)}, {"inst-a", publicKeyOf(abc)}},
       {abc},
       Json::array({entry("inst-a", "ba7816bf", true), entry("inst-b", "a52d159f", false)})},
      {"options before the key type",
       {{"inst-a", "restrict ssh-ed25519 " + abc}},
       {abc},
       Json::array({entry("inst-a", "ba7816bf", true)})},
      {"a key text without a key is skipped", {{"inst-a", "not a key"}, {"inst-b", publicKeyOf(abd)}}, {},
       Json::array({entry("inst-b", "a52d159f", false)})},
      {"a key that is not base64 is skipped", {{"inst-a", "ssh-ed25519 !!!!"}}, {abc}, Json::array()},
      {"an empty installation id is skipped", {{"", publicKeyOf(abc)}}, {abc}, Json::array()},
      {"an installation id of 257 characters is skipped", {{std::string(257, 'i'), publicKeyOf(abc)}}, {abc},
       Json::array()},
      {"no devices", {}, {abc}, Json::array()},
  };
  for (const auto& c : cases) {
    Json snapshot = connectionHealthSnapshot(healthyFindings(), Json::object());
    addConnectionHealthClientKeys(snapshot, c.managed, c.devices);
    EXPECT_EQ(snapshot["client_keys"], c.keys) << c.name;
    // Skipped devices do not count as truncation; the flag is kept for a list that was cut short.
    EXPECT_FALSE(snapshot.contains("keys_truncated")) << c.name;
    EXPECT_TRUE(connectionHealthValid(snapshot)) << c.name;
  }
}

TEST(ConnectionHealthClientKeys, stops_where_the_text_would_pass_8100_bytes_and_says_so) {
  struct Case {
    const char* name;
    int devices;
    std::size_t idLength;
    bool truncated;
  };
  // With one-space indents an entry takes some 80 bytes, so the byte limit
  // ends the list before its 128 entries.
  const std::vector<Case> cases = {
      {"a few small keys fit", 40, 4, false},
      {"129 small keys", 129, 4, true},
      {"long ids run out of bytes sooner", 60, 256, true},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> devices;
    for (int i = 0; i < c.devices; ++i) {
      // Starting at 1000 gives each number four digits, so the map's text order equals the
      // counting order, and cutting to 4 characters cannot make two ids equal.
      std::string id = std::to_string(1000 + i);
      id.resize(c.idLength, 'x');
      devices[id] = publicKeyOf("YWJj");
    }
    Json snapshot = connectionHealthSnapshot(healthyFindings(), Json::object());
    addConnectionHealthClientKeys(snapshot, {}, devices);
    const Json& keys = snapshot["client_keys"];
    EXPECT_LE(keys.size(), 128u) << c.name;
    // The limit for filling the list lies 92 bytes below the 8192 that validation allows, and it
    // includes the truncation flag where that is present.
    EXPECT_LE(connectionHealthBytes(snapshot), 8100u) << c.name;
    EXPECT_TRUE(connectionHealthValid(snapshot)) << c.name;
    // The entries kept are the first devices in order.
    ASSERT_FALSE(keys.empty()) << c.name;
    EXPECT_EQ(keys[0]["installation_id"], devices.begin()->first) << c.name;
    // With n entries kept, the last must be the nth device, so the list is cut at its end. The
    // assertion above also keeps size() - 1 from wrapping round on an empty list.
    EXPECT_EQ(keys.back()["installation_id"], std::next(devices.begin(), keys.size() - 1)->first) << c.name;
    if (!c.truncated) {
      EXPECT_EQ(keys.size(), devices.size()) << c.name;
      EXPECT_FALSE(snapshot.contains("keys_truncated")) << c.name;
      continue;
    }
    EXPECT_LT(keys.size(), devices.size()) << c.name;
    // back() on an object gives its last value, so this requires the flag to come after all other
    // keys.
    EXPECT_EQ(snapshot.back(), true) << c.name;
    EXPECT_EQ(snapshot["keys_truncated"], true) << c.name;
    // The next device would have passed the limit.
    Json oneMore = snapshot;
    // The flag goes first, so that its own 25 bytes cannot be what pushes the text over the limit.
    oneMore.erase("keys_truncated");
    // A copy of the first entry can stand for the next device, because ids have equal length and
    // the key is shared, which makes the entries equal in size.
    oneMore["client_keys"].push_back(keys[0]);
    EXPECT_GT(connectionHealthBytes(oneMore), 8100u) << c.name;
  }
}

TEST(ConnectionHealthProbeWords, read_the_login_user_from_id) {
  struct Case {
    const char* name;
    std::optional<HealthProgramAnswer> id;
    std::optional<std::string> expected;
    std::optional<std::string> user;
    const char* match;
  };
  // Surrounding blanks and line ends are trimmed, so " ops \n" reads as "ops". Output from a
  // program that exited non-zero is ignored, even when it looks like a name.
  const std::vector<Case> cases = {
      {"same user", HealthProgramAnswer{0, "dev\n"}, "dev", "dev"s, "yes"},
      {"another user", HealthProgramAnswer{0, " ops \n"}, "dev", "ops"s, "no"},
      {"no expected user", HealthProgramAnswer{0, "dev\n"}, std::nullopt, "dev"s, "unknown"},
      {"id exits non-zero", HealthProgramAnswer{1, "dev\n"}, "dev", std::nullopt, "unknown"},
      {"id did not run", std::nullopt, "dev", std::nullopt, "unknown"},
  };
  for (const auto& c : cases) {
    const auto user = healthLoginUser(c.id);
    EXPECT_EQ(user, c.user) << c.name;
    // Takes the user just read as its input. The answer is "no" only if both names are known and
    // differ; if either is missing it is "unknown".
    EXPECT_EQ(healthLoginUserMatch(user, c.expected), c.match) << c.name;
  }
}

TEST(ConnectionHealthProbeWords, only_plain_login_names_go_to_sshd) {
  for (const char* name : {"dev", "first.last", "user_01", "a-b", "ROOT"}) EXPECT_TRUE(healthLoginNameUsable(name)) << name;
  // sshd takes connection details as comma-separated key=value pairs, so "dev,host=evil" would be
  // read as a user plus a host. Blanks, line ends and non-ASCII letters are refused as well.
  for (const char* name : {"", "dev,host=evil", "dev user", "dev\n", "dév", "a=b"}) {
    EXPECT_FALSE(healthLoginNameUsable(name)) << name;
  }
}

TEST(ConnectionHealthProbeWords, judge_the_sshd_dump) {
  const std::string keysOn = "pubkeyauthentication yes\n";
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<HealthProgramAnswer> sshd;
    const char* expected;
  };
  // Wraps the text as the answer of a run that exited with 0, so those cases differ in the dump
  // itself.
  const auto dump = [](std::string text) { return std::optional<HealthProgramAnswer>(HealthProgramAnswer{0, text}); };
  // "expected" needs public keys switched on and the usual file among the paths of the first
  // authorizedkeysfile line, as a whole path, either bare or with %h/ in front. In "/etc/keys/%u
  // %h/.ssh/authorized_keys" the second path satisfies this. A dump that rules it out gives
  // "different"; a missing line, a failed run or an unusable login name gives "unknown".
  const std::vector<Case> cases = {
      {"the default file", "dev", dump("port 22\n" + keysOn + "authorizedkeysfile .ssh/authorized_keys .ssh/authorized_keys2\n"),
       "expected"},
      {"the home-relative form second", "dev", dump(keysOn + "authorizedkeysfile /etc/keys/%u %h/.ssh/authorized_keys\n"),
       "expected"},
      {"line ends of another system", "dev", dump("pubkeyauthentication yes\r\nauthorizedkeysfile .ssh/authorized_keys\r\n"),
       "expected"},
      {"another file", "dev", dump(keysOn + "authorizedkeysfile /etc/ssh/keys/%u\n"), "different"},
      {"a file named alike", "dev", dump(keysOn + "authorizedkeysfile .ssh/authorized_keys_other\n"), "different"},
      {"only the first keys line counts", "dev",
       dump(keysOn + "authorizedkeysfile /elsewhere\nauthorizedkeysfile .ssh/authorized_keys\n"), "different"},
      {"public keys switched off", "dev", dump("pubkeyauthentication no\nauthorizedkeysfile .ssh/authorized_keys\n"),
       "different"},
      {"no keys line", "dev", dump(keysOn), "unknown"},
      {"sshd exits non-zero", "dev", HealthProgramAnswer{255, keysOn + "authorizedkeysfile .ssh/authorized_keys\n"},
       "unknown"},
      {"sshd did not run", "dev", std::nullopt, "unknown"},
      {"no login user", std::nullopt, dump(keysOn + "authorizedkeysfile .ssh/authorized_keys\n"), "unknown"},
      {"a login name sshd cannot be asked about", "dev,x", dump(keysOn + "authorizedkeysfile .ssh/authorized_keys\n"),
       "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(healthSshdConfig(c.user, c.sshd), c.expected) << c.name;
}

TEST(ConnectionHealthProbeWords, take_the_best_advertised_outcome_and_the_run_mode) {
  struct OutcomeCase {
    std::vector<std::string> outcomes;
    const char* expected;
  };
  // The ranking is ok, timeout, refused, unknown, whatever the position in the list: timeout, ok,
  // refused gives "ok". An empty list counts as unknown.
  const std::vector<OutcomeCase> outcomes = {
      {{}, "unknown"},
      {{"unknown", "unknown"}, "unknown"},
      {{"refused", "unknown"}, "refused"},
      {{"refused", "timeout"}, "timeout"},
      {{"timeout", "ok", "refused"}, "ok"},
  };
  for (const auto& c : outcomes) EXPECT_EQ(healthAdvertisedOutcome(c.outcomes), c.expected) << testing::PrintToString(c.outcomes);

  struct ModeCase {
    std::optional<std::string> invocationId;
    std::optional<std::string> headless;
    const char* expected;
  };
  // A non-empty invocation id wins over the headless setting, and an empty one counts as unset.
  // Headless requires exactly "1", so "true" still gives "gui".
  const std::vector<ModeCase> modes = {
      {"4f1c", "1", "systemd"},
      {"", "1", "headless"},
      {std::nullopt, "1", "headless"},
      {std::nullopt, "true", "gui"},
      {std::nullopt, std::nullopt, "gui"},
  };
  for (const auto& c : modes) {
    EXPECT_EQ(healthRunMode(c.invocationId, c.headless), c.expected)
        << c.invocationId.value_or("(unset)") << " " << c.headless.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vessa
