#include "domain/routes/iroh_presence_descriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/base64.h"
#include "support/json_edits.h"

namespace vessa {
namespace {

const Instant now = Instant::fromMillisecondsSinceEpoch(1767225600000, true);
constexpr std::int64_t kMaxSafeMs = (std::int64_t{1} << 53) - 1;

// A signer that stands for the device key: the signature is the message's
// first 64 bytes, so a check can tell which message was signed.
std::string pseudoSign(std::string_view message) {
  std::string signature(message.substr(0, 64));
  signature.resize(64, '\0');
  return signature;
}
bool pseudoVerify(std::string_view signature, std::string_view message) { return signature == pseudoSign(message); }

Json descriptorJson(std::int64_t observedAtMs = now.millisecondsSinceEpoch()) {
  return buildIrohPresenceDescriptor("ep-7", "mac-1", "node-1", observedAtMs, pseudoSign, "ticket-1");
}

IrohPresenceDescriptor parsed(const Json& value, Instant receivedAt = now) {
  auto descriptor = IrohPresenceDescriptor::tryParse(value, "mac-1", receivedAt);
  if (!descriptor) throw std::logic_error("the descriptor does not parse");
  return *descriptor;
}

TEST(IrohPresenceDescriptor, reads_the_written_object_under_the_presence_key) {
  const Json wire = descriptorJson();
  EXPECT_EQ(toJsonText(wire), R"({"v":1,"node_id":"node-1","ticket":"ticket-1","endpoint_epoch":"ep-7",)"
                              R"("observed_at_ms":1767225600000,"signature":")" +
                                  base64Encode(pseudoSign(irohPresenceMessage("ep-7", "mac-1", "node-1",
                                                                              1767225600000, "ticket-1"))) +
                                  R"("})");
  const auto descriptor = parsed(wire, Instant::fromMillisecondsSinceEpoch(1767225600000, false));
  EXPECT_EQ(descriptor.installationId, "mac-1");
  EXPECT_EQ(descriptor.nodeId, "node-1");
  EXPECT_EQ(descriptor.ticket, "ticket-1");
  EXPECT_EQ(descriptor.endpointEpoch, "ep-7");
  EXPECT_EQ(descriptor.observedAtMs, 1767225600000);
  EXPECT_TRUE(descriptor.receivedAt.isUtc());
  EXPECT_EQ(descriptor.wireObject(), wire) << "the dialler gets back what was published";
}

TEST(IrohPresenceDescriptor, refuses_any_other_shape) {
  const Json good = descriptorJson();
  auto with = [&](const char* key, Json value) { return test::withMember(good, key, std::move(value)); };
  auto without = [&](const char* key) { return test::withoutMember(good, key); };
  const std::string signature = good["signature"].get<std::string>();
  const std::string bytes = *base64Decode(signature);
  // Bytes whose standard spelling has '+' and '/', so the URL-safe one differs.
  const std::string slashes(64, '\xfb');
  struct Case {
    const char* name;
    Json value;
  };
  const std::vector<Case> cases = {
      {"an extra key", with("relay", "https://relay")},
      {"no signature", without("signature")},
      {"no v", without("v")},
      {"not an object", Json::array({good})},
      {"v 2", with("v", 2)},
      {"v as text", with("v", "1")},
      {"node id not a text", with("node_id", 7)},
      {"empty node id", with("node_id", "")},
      {"node id of 257 bytes", with("node_id", std::string(257, 'n'))},
      {"ticket of 2049 bytes", with("ticket", std::string(2049, 't'))},
      {"epoch of 257 bytes", with("endpoint_epoch", std::string(257, 'e'))},
      {"time as a float", with("observed_at_ms", 1767225600000.0)},
      {"negative time", with("observed_at_ms", -1)},
      {"time past 2^53 - 1", with("observed_at_ms", kMaxSafeMs + 1)},
      {"signature in the URL-safe alphabet", with("signature", base64UrlEncode(slashes, true))},
      {"signature without padding", with("signature", signature.substr(0, 86))},
      {"signature of 63 bytes", with("signature", base64Encode(bytes.substr(0, 63)))},
      {"signature of 65 bytes", with("signature", base64Encode(bytes + "x"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IrohPresenceDescriptor::tryParse(c.value, "mac-1", now), std::nullopt) << c.name;
  }
  EXPECT_EQ(IrohPresenceDescriptor::tryParse(good, "", now), std::nullopt) << "no presence key";
  EXPECT_EQ(IrohPresenceDescriptor::tryParse(good, std::string(257, 'i'), now), std::nullopt)
      << "a presence key of 257 bytes";
  EXPECT_NE(IrohPresenceDescriptor::tryParse(with("observed_at_ms", kMaxSafeMs), "mac-1", now), std::nullopt);
  EXPECT_NE(IrohPresenceDescriptor::tryParse(with("signature", base64Encode(slashes)), "mac-1", now), std::nullopt);
  EXPECT_NE(IrohPresenceDescriptor::tryParse(with("ticket", std::string(2048, 't')), "mac-1", now), std::nullopt);
}

TEST(IrohPresenceDescriptor, verified_only_while_fresh_and_only_over_its_own_message) {
  const auto descriptor = parsed(descriptorJson());
  EXPECT_EQ(descriptor.verified(now, pseudoVerify), descriptor);
  std::string checked;
  descriptor.verified(now, [&](std::string_view, std::string_view message) {
    checked = message;
    return true;
  });
  EXPECT_EQ(checked, irohPresenceMessage("ep-7", "mac-1", "node-1", descriptor.observedAtMs, "ticket-1"));

  EXPECT_EQ(descriptor.verified(now + std::chrono::seconds(600), pseudoVerify), std::nullopt) << "expired";
  EXPECT_EQ(descriptor.verified(now, [](std::string_view, std::string_view) { return false; }), std::nullopt);
  EXPECT_EQ(descriptor.verified(now, [](std::string_view, std::string_view) -> bool {
              throw std::runtime_error("verifier broke");
            }),
            std::nullopt);
  auto forged = descriptor;
  forged.ticket = "ticket-2";
  EXPECT_EQ(forged.verified(now, pseudoVerify), std::nullopt) << "a field changed after signing";
}

// The account host list republishes a host only when its record compares
// unequal, so equality must look at every field, the signature's bytes too.
TEST(IrohPresenceDescriptor, equal_only_with_the_same_seven_fields) {
  const auto base = parsed(descriptorJson());
  EXPECT_EQ(base, parsed(descriptorJson()));
  EXPECT_EQ(base.hash(), parsed(descriptorJson()).hash());
  const std::vector<std::function<void(IrohPresenceDescriptor&)>> changes = {
      [](auto& d) { d.installationId = "mac-2"; },  [](auto& d) { d.nodeId = "node-2"; },
      [](auto& d) { d.ticket = "ticket-2"; },       [](auto& d) { d.endpointEpoch = "ep-8"; },
      [](auto& d) { d.observedAtMs += 1; },         [](auto& d) { d.signature[63] ^= 1; },
      [](auto& d) { d.receivedAt = d.receivedAt + std::chrono::microseconds(1); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto changed = base;
    changes[i](changed);
    EXPECT_NE(base, changed) << "change " << i;
  }
}

TEST(IrohPresenceTrackingKey, names_the_endpoint_without_its_signing) {
  const Json first = descriptorJson();
  EXPECT_EQ(irohPresenceTrackingKey(first), R"([1,"node-1","ticket-1","ep-7"])");
  EXPECT_EQ(irohPresenceTrackingKey(descriptorJson(now.millisecondsSinceEpoch() + 5000)),
            irohPresenceTrackingKey(first))
      << "signed again later";
  Json extra = first;
  extra["relay"] = "r";
  EXPECT_EQ(irohPresenceTrackingKey(extra), std::nullopt);
  EXPECT_EQ(irohPresenceTrackingKey(Json("node-1")), std::nullopt);
  Json odd = first;
  odd["v"] = "one";
  EXPECT_EQ(irohPresenceTrackingKey(odd), R"(["one","node-1","ticket-1","ep-7"])") << "values as they stand";
}

TEST(IrohPresencePublication, equal_and_hashed_over_all_four_fields) {
  const IrohPresencePublication base{"node-1", "ticket-1", "ep-7", 10};
  EXPECT_EQ(base, (IrohPresencePublication{"node-1", "ticket-1", "ep-7", 10}));
  EXPECT_EQ(base.hash(), (IrohPresencePublication{"node-1", "ticket-1", "ep-7", 10}).hash());
  EXPECT_NE(base, (IrohPresencePublication{"node-1", "ticket-1", "ep-7", 11}));
  EXPECT_NE(base, (IrohPresencePublication{"node-1", "ticket-2", "ep-7", 10}));
}

}  // namespace
}  // namespace vessa
