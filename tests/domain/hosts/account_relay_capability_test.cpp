/*
 * Pins down the signed capability by which a device announces that it can relay: its JSON form,
 * the bytes its signature covers and the conditions under which it counts as verified. A
 * capability passes from JSON through tryParse, which judges form, to verified, which judges age
 * and signature with the device's key and a clock. SignedCapability signs what the real message
 * builder returns, while laidOut writes the same bytes by hand, so the builder can be compared
 * with a second layout and bypassed where it refuses.
 */
#include "domain/hosts/account_relay_capability.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

const Instant now = Instant::fromMillisecondsSinceEpoch(1767225600000, true);
const std::string relayId = "relay-install-1";
const std::string epoch = base64UrlEncode("epoch-17");

// Up to 2^53 - 1 a double holds each integer exactly, so a JSON reader that stores numbers as
// doubles still sees the time that was signed.
constexpr std::int64_t maxSafeMs = (std::int64_t{1} << 53) - 1;

// The signed layout written out by hand, without refusing any field, so a
// capability the builder refuses can still carry a valid signature.
std::string laidOut(std::string_view id, std::string_view listenerEpoch, std::int64_t observedAtMs) {
  // Writes the most significant byte first whatever the machine's own byte order: bigEndian(1, 2)
  // gives the bytes 00 01.
  auto bigEndian = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  };
  // The zero byte is appended as a char, because a string built from a literal would end at an
  // embedded zero. The four-byte lengths keep id and epoch apart: without them "ab" with "c" and
  // "a" with "bc" would give the same message.
  return std::string("vessalink-account-relay-capability-v1") + '\0' + bigEndian(1, 2) + bigEndian(id.size(), 4) +
         std::string(id) + bigEndian(listenerEpoch.size(), 4) + std::string(listenerEpoch) +
         bigEndian(static_cast<std::uint64_t>(observedAtMs), 8);
}

struct SignedCapability {
  // The fixed 32-byte seed yields the same key in each run, so the signatures can be repeated.
  DeviceKeyPair key = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);

  // The installation id is signed but not part of the JSON. The reader has to supply it to
  // tryParse, and the signature fits just when it is the id used here.
  Json wire(std::int64_t observedAtMs, const std::string& listenerEpoch = epoch) const {
    const auto signature =
        signDeviceKeyMessage(accountRelayCapabilityMessage(relayId, listenerEpoch, observedAtMs), key.privatePem);
    return Json{{"v", 1},
                {"listener_epoch", listenerEpoch},
                {"observed_at_ms", observedAtMs},
                {"signature", base64Encode(signature)}};
  }
};

// Each value has one accepted spelling: exactly these four keys, version 1, the 64 signature bytes
// in padded standard base64, the epoch in unpadded base64url and a time that is a non-negative
// integer. Each case alters one of these in a good object.
TEST(PresenceAccountRelayCapability, parses_only_the_exact_canonical_wire_form) {
  const SignedCapability signer;
  const Json good = signer.wire(now.millisecondsSinceEpoch());
  const std::string signatureBytes = *base64Decode(good["signature"].get<std::string>());
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool parses;
  };
  const std::vector<Case> cases = {
      {"as signed", [](Json&) {}, true},
      {"an extra key", [](Json& v) { v["extra"] = 1; }, false},
      {"no version", [](Json& v) { v.erase("v"); }, false},
      {"version 2", [](Json& v) { v["v"] = 2; }, false},
      {"signature in base64url",
       [&](Json& v) { v["signature"] = base64UrlEncode(signatureBytes); }, false},
      {"signature without padding",
       [&](Json& v) {
         // 64 bytes encode to 88 characters ending in two "=". Cutting at the first leaves 86 that
         // still stand for the same bytes, so the refusal is about the form and not the content.
         auto text = base64Encode(signatureBytes);
         v["signature"] = text.substr(0, text.find('='));
       },
       false},
      {"signature of 63 bytes", [&](Json& v) { v["signature"] = base64Encode(signatureBytes.substr(1)); }, false},
      {"padded epoch", [](Json& v) { v["listener_epoch"] = base64UrlEncode("epoch-17", true); }, false},
      {"epoch with plus and slash", [](Json& v) { v["listener_epoch"] = "ab+/cd"; }, false},
      {"empty epoch", [](Json& v) { v["listener_epoch"] = ""; }, false},
      {"negative time", [](Json& v) { v["observed_at_ms"] = -1; }, false},
      {"time as text", [](Json& v) { v["observed_at_ms"] = "1767225600000"; }, false},
  };
  for (const auto& c : cases) {
    Json value = good;
    c.change(value);
    EXPECT_EQ(PresenceAccountRelayCapability::tryParse(value, relayId, now).has_value(), c.parses) << c.name;
  }
  // A value that is not an object must give nullopt and not an exception.
  EXPECT_FALSE(PresenceAccountRelayCapability::tryParse(Json::array(), relayId, now).has_value());
  const auto parsed = PresenceAccountRelayCapability::tryParse(good, relayId, now);
  ASSERT_TRUE(parsed.has_value());
  // The signature is kept as decoded bytes, but the epoch stays in its encoded text, because that
  // text is what the signed message contains.
  EXPECT_EQ(parsed->signature, signatureBytes);
  EXPECT_EQ(parsed->listenerEpoch, epoch);
}

// Two ages count. The signed observation time may be up to 600 s old or 120 s ahead, both limits
// included. The local receipt time has to be less than 600 s old, so 599 s passes and 600 s does
// not, even when the observation itself is fresh.
TEST(PresenceAccountRelayCapability, verifies_with_the_relays_key_while_fresh) {
  const SignedCapability signer;
  // A well-formed key that did not sign anything here, so its case fails on the signature and not
  // on the key's form.
  const DeviceKeyPair otherKey = ed25519KeyPairFromSeed(std::string(32, '\x09'), 2);
  const auto nowMs = now.millisecondsSinceEpoch();
  struct Case {
    const char* name;
    std::int64_t observedAtMs;
    Instant receivedAt;
    std::optional<std::string> publicKey;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"fresh, key line with comment", nowMs, now, signer.key.publicKey, true},
      {"key line without comment", nowMs, now,
       signer.key.publicKey.substr(0, signer.key.publicKey.rfind(' ')), true},
      {"observed 600 s ago", nowMs - 600000, now, signer.key.publicKey, true},
      {"observed 601 s ago", nowMs - 601000, now, signer.key.publicKey, false},
      {"120 s ahead", nowMs + 120000, now, signer.key.publicKey, true},
      {"121 s ahead", nowMs + 121000, now, signer.key.publicKey, false},
      {"received 600 s ago", nowMs, now - std::chrono::seconds(600), signer.key.publicKey, false},
      {"received 599 s ago", nowMs, now - std::chrono::seconds(599), signer.key.publicKey, true},
      {"another device's key", nowMs, now, otherKey.publicKey, false},
      {"not an ed25519 line", nowMs, now, "ssh-rsa AAAAB3NzaC1yc2E= x", false},
      {"no key", nowMs, now, std::nullopt, false},
      {"blank key", nowMs, now, "   ", false},
  };
  for (const auto& c : cases) {
    const auto parsed = PresenceAccountRelayCapability::tryParse(signer.wire(c.observedAtMs), relayId, c.receivedAt);
    // Stale and future capabilities still parse, so the refusals in this table have to come from
    // verified.
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(verified(*parsed, c.publicKey, now).has_value(), c.valid) << c.name;
  }
  // The signature is genuine but covers relayId. Changing the id afterwards changes the message,
  // so a capability cannot be carried over to another device.
  auto forged = *PresenceAccountRelayCapability::tryParse(signer.wire(nowMs), relayId, now);
  forged.installationId = "other-device";
  EXPECT_FALSE(verified(forged, signer.key.publicKey, now).has_value());
}

// Accepted input is compared byte for byte with laidOut; refused input has to throw and not return
// a message. The time range runs from 0 to 2^53 - 1 with both ends included, and neither id nor
// epoch may be empty.
TEST(AccountRelayCapabilityMessage, lays_out_the_fields_and_refuses_what_no_relay_can_sign) {
  struct Case {
    const char* name;
    std::string id;
    std::string listenerEpoch;
    std::int64_t observedAtMs;
    bool builds;
  };
  const std::vector<Case> cases = {
      {"a fresh capability", relayId, epoch, now.millisecondsSinceEpoch(), true},
      {"time 0", relayId, epoch, 0, true},
      {"time 2^53 - 1", relayId, epoch, maxSafeMs, true},
      {"time 2^53", relayId, epoch, maxSafeMs + 1, false},
      {"the largest 64-bit time", relayId, epoch, std::numeric_limits<std::int64_t>::max(), false},
      {"negative time", relayId, epoch, -1, false},
      {"empty installation id", "", epoch, 0, false},
      {"empty epoch", relayId, "", 0, false},
  };
  for (const auto& c : cases) {
    if (c.builds) {
      EXPECT_EQ(accountRelayCapabilityMessage(c.id, c.listenerEpoch, c.observedAtMs),
                laidOut(c.id, c.listenerEpoch, c.observedAtMs))
          << c.name;
    } else {
      EXPECT_THROW(accountRelayCapabilityMessage(c.id, c.listenerEpoch, c.observedAtMs), ArgumentError) << c.name;
    }
  }
}

// The signatures are made over laidOut, so they are correct even for fields the real builder
// throws on. For those, verified has to answer with nullopt and must not let the exception
// through.
TEST(PresenceAccountRelayCapability, one_no_message_can_be_built_for_is_never_verified) {
  const SignedCapability signer;
  // The clock of the last two cases sits at their own time, so only the
  // message, not the expiry, can refuse them.
  const Instant atMaxSafe = Instant::fromMillisecondsSinceEpoch(maxSafeMs, true);
  const Instant pastMaxSafe = Instant::fromMillisecondsSinceEpoch(maxSafeMs + 1, true);
  struct Case {
    const char* name;
    std::string id;
    std::string listenerEpoch;
    Instant at;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"signed as the layout says", relayId, epoch, now, true},
      {"empty installation id", "", epoch, now, false},
      {"empty epoch", relayId, "", now, false},
      {"observed at 2^53 - 1 ms", relayId, epoch, atMaxSafe, true},
      {"observed at 2^53 ms", relayId, epoch, pastMaxSafe, false},
  };
  for (const auto& c : cases) {
    const auto observedAtMs = c.at.millisecondsSinceEpoch();
    // Filled in directly because tryParse refuses an empty epoch, and the case would then not
    // reach verified.
    const PresenceAccountRelayCapability capability{
        c.id, c.listenerEpoch, observedAtMs,
        signDeviceKeyMessage(laidOut(c.id, c.listenerEpoch, observedAtMs), signer.key.privatePem), c.at};
    EXPECT_EQ(verified(capability, signer.key.publicKey, c.at).has_value(), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace vessa
