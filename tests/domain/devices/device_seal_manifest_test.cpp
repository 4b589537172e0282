/*
 * Feeds JSON recipient lists with freshly generated keys to readDeviceSealManifest and checks that
 * one bad entry empties the whole result instead of just being skipped. The table compares sizes
 * only, with 0 standing for a refusal; a last list checks that the entries keep their incoming
 * order.
 */
#include "domain/devices/device_seal_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {
namespace {

// The key id is computed from the same key that is encoded, so the entry is consistent and a
// refusal comes from what the case changed.
Json recipient(const std::string& id, std::int64_t epoch) {
  const auto key = DeviceEnvelopeSeal::generateKeyPair().publicKey;
  return Json{{"recipient_id", id},
              {"installation_id", id},
              {"public_key_b64", base64Encode(seal_crypto::asBytes(key))},
              {"key_id", DeviceEnvelopeSeal::publicKeyId(key)},
              {"recipient_epoch", epoch}};
}

Json manyRecipients(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(recipient("r" + std::to_string(i), 3));
  return list;
}

TEST(DeviceSealManifestTest, a_manifest_is_taken_whole_or_not_at_all) {
  struct Case {
    const char* name;
    Json answer;
    std::size_t size;
  };
  // The limit lies between 64 and 65 entries. The two entries with the repeated id carry different
  // keys, because recipient() generates a new pair on each call.
  const std::vector<Case> cases = {
      {"one epoch, distinct ids", Json::array({recipient("a", 3), recipient("b", 3)}), 2},
      {"64 recipients", manyRecipients(64), 64},
      {"65 recipients", manyRecipients(65), 0},
      {"mixed epochs", Json::array({recipient("a", 3), recipient("b", 4)}), 0},
      {"a repeated id", Json::array({recipient("a", 3), recipient("a", 3)}), 0},
      {"an unreadable entry", Json::array({recipient("a", 3), Json{{"recipient_id", "b"}}}), 0},
      {"empty", Json::array(), 0},
      {"not a list", Json{{"recipient_id", "a"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readDeviceSealManifest(c.answer).size(), c.size);
  }
  const auto kept = readDeviceSealManifest(Json::array({recipient("b", 3), recipient("a", 3)}));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].recipientId, "b") << "the backend's order";
}

}  // namespace
}  // namespace vessa
