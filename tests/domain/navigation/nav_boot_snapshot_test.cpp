/*
 * Tests the stored form of the navigation state, a JSON object written by encode and read back by
 * decode. Decoding stored text falls back to the default snapshot on bad input, while reading from
 * parsed JSON throws, so callers choose between the two by how they want to handle damage.
 */
#include "domain/navigation/nav_boot_snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(NavBootSnapshot, the_default_encodes_all_ten_keys_in_order) {
  // The exact text is compared, so the key order and the written nulls are both fixed; leaving out
  // an empty field would fail here.
  EXPECT_EQ(NavBootSnapshot{}.encode(),
            R"({"profileId":null,"activeNavItemKind":null,"activeProjectId":null,"profileSection":"devices",)"
            R"("selectedSessionKind":null,"selectedSessionId":null,"projectName":null,"projectHostId":null,)"
            R"("projectPath":null,"hadHosts":false})");
}

// Each field gets a value other than its default, so one that is dropped while writing or reading
// makes the comparison fail.
TEST(NavBootSnapshot, a_full_snapshot_survives_encode_and_decode) {
  NavBootSnapshot snapshot;
  snapshot.profileId = "user-1";
  snapshot.activeNavItemKind = "project";
  snapshot.activeProjectId = "3f1c";
  snapshot.profileSection = "appearance";
  snapshot.selectedSessionKind = "agent";
  snapshot.selectedSessionId = "s-9";
  snapshot.projectName = "Vessa";
  snapshot.projectHostId = "local";
  snapshot.projectPath = "/home/me/vessa";
  snapshot.hadHosts = true;
  EXPECT_EQ(NavBootSnapshot::decode(snapshot.encode()), snapshot);
}

TEST(NavBootSnapshot, unreadable_or_wrongly_typed_text_decodes_to_the_default) {
  NavBootSnapshot profileOnly;
  profileOnly.profileId = "u";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    NavBootSnapshot expected;
  };
  // One value of the wrong type discards the whole snapshot: with hadHosts as text, the valid
  // profileId beside it is lost too. Unknown keys do no such harm, so text with an additional key
  // still decodes.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, {}},
      {"empty text", "", {}},
      {"not JSON", "{nav", {}},
      {"a JSON array", "[1,2]", {}},
      {"profileSection null", R"({"profileSection":null})", {}},
      {"hadHosts as text", R"({"hadHosts":"yes","profileId":"u"})", {}},
      {"a number for a text", R"({"projectPath":7})", {}},
      {"unknown keys ignored", R"({"profileId":"u","later":1})", profileOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NavBootSnapshot::decode(c.text), c.expected);
  }
}

// A wrong type inside the object and a top level that is no object are both errors here; there is
// no silent default.
TEST(NavBootSnapshot, from_json_refuses_a_present_value_of_the_wrong_type) {
  EXPECT_THROW(NavBootSnapshot::fromJson(parseJson(R"({"hadHosts":1})")), AppError);
  EXPECT_THROW(NavBootSnapshot::fromJson(parseJson("[]")), InvalidDataError);
}

}  // namespace
}  // namespace vessa
