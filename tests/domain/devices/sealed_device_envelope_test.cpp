/*
 * Exercises the envelope that encrypts one JSON payload with a random content key and wraps that
 * key for each recipient device. Tests build devices with real key pairs, turn them into a
 * recipient manifest, seal for it and then open, alter, rewrap or reparse the result. Opening and
 * parsing report failure as an empty optional, while sealing and rewrapping with bad arguments
 * throw. One test decrypts with libsodium directly, so that a mistake shared by sealer and opener
 * would still show.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_envelope.h"

namespace vessa {
namespace {

// Stands for an installation that holds both halves of its key pair. A recipient entry derived
// from it carries just the public half.
struct Device {
  std::string id;
  X25519KeyPair keys;

  // The key id is computed from the very key that is encoded, as a valid entry requires. Tests
  // that need a mismatch overwrite a field of the result.
  DeviceSealRecipient recipient(std::int64_t epoch = 0) const {
    std::string publicKey(reinterpret_cast<const char*>(keys.publicKey.data()), keys.publicKey.size());
    return {id, base64Encode(publicKey), DeviceEnvelopeSeal::publicKeyId(keys.publicKey), epoch};
  }
};

Device newDevice(std::string id) { return {std::move(id), DeviceEnvelopeSeal::generateKeyPair()}; }

// Keeps the order of the devices. Envelope entries follow the manifest order, and several tests
// rely on that when they index r by position.
std::vector<DeviceSealRecipient> manifestOf(const std::vector<Device>& devices, std::int64_t epoch = 0) {
  std::vector<DeviceSealRecipient> manifest;
  for (const auto& device : devices) manifest.push_back(device.recipient(epoch));
  return manifest;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Reading the bytes as unsigned keeps the shift from giving a negative index for values from
  // 0x80 up. The byte 0xAB becomes "ab".
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::string fromHex(std::string_view text) {
  std::string bytes;
  // Takes two digits at a time, so "77" becomes the byte 0x77; a single digit left at the end is
  // ignored.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string decoded(std::string_view base64) {
  auto bytes = base64Decode(base64);
  // A function that returns a value cannot use ASSERT_TRUE, so a failed decode is recorded here
  // and the caller goes on with an empty string.
  EXPECT_TRUE(bytes) << base64;
  return bytes.value_or("");
}

// Changes one bit of the decoded bytes and encodes them again. The text stays valid base64 of the
// same length, so a refusal has to come from the cryptographic check and not from decoding. The
// index must lie inside the decoded bytes.
std::string flipByte(std::string_view base64, std::size_t index) {
  auto bytes = decoded(base64);
  bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
  return base64Encode(bytes);
}

// The "ä" makes the round trip cover text outside ASCII, beside a string, a boolean and a number.
const Json kPayload = Json::parse(R"({"url":"https://example.com/päth","title":"Docs","pinned":true,"rank":3})");

// GoogleTest builds a new fixture object for each test, so the four devices get fresh keys every
// time and nothing carries over between tests.
class DeviceEnvelopeTest : public ::testing::Test {
 protected:
  Device laptop = newDevice("install-laptop");
  Device desktop = newDevice("install-desktop");
  Device phone = newDevice("install-phone");
  Device outsider = newDevice("install-outsider");
};

TEST_F(DeviceEnvelopeTest, envelope_for_three_devices_opens_on_each_and_on_no_fourth) {
  // The epoch comes before the recipients and the revision comes last. Both are plain integers, so
  // swapping them would still compile.
  auto envelope = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 2, manifestOf({laptop, desktop, phone}, 2), 7);
  EXPECT_EQ(envelope.rev, 7);
  EXPECT_EQ(envelope.epoch, 2);
  for (const auto& device : {laptop, desktop, phone}) {
    EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, 7, device.keys, device.id), kPayload) << device.id;
  }
  // The outsider has no entry under its id, so there is no wrapped key for it to try.
  EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, 7, outsider.keys, outsider.id), std::nullopt);
  // The same device after its key changed: the entry names the old key.
  EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, 7, outsider.keys, laptop.id), std::nullopt);
}

TEST_F(DeviceEnvelopeTest, tampered_or_mismatched_envelopes_open_to_nothing) {
  const auto original = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 0, manifestOf({laptop, desktop}), 3);
  // Control: the untouched envelope opens, so the refusals below are due to the changes.
  ASSERT_TRUE(DeviceEnvelopeSeal::unsealJsonEnvelope(original, 3, laptop.keys, laptop.id));
  struct Case {
    const char* name;
    std::function<void(DeviceEnvelope&)> change;
    std::int64_t expectedRev = 3;
  };
  // The box c starts with its 16-byte authenticator, so byte 0 hits that and byte 20 hits the
  // ciphertext. A wrap is a 32-byte ephemeral public key, a 16-byte authenticator and the 32-byte
  // content key, so byte 40 falls in the authenticator. Entry 0 belongs to the laptop, which does
  // the opening. The last row changes nothing and instead expects revision 4 of an envelope that
  // has revision 3.
  const Case cases[] = {
      {"one character of c", [](DeviceEnvelope& e) { e.c[5] = e.c[5] == 'A' ? 'B' : 'A'; }},
      {"authenticator byte", [](DeviceEnvelope& e) { e.c = flipByte(e.c, 0); }},
      {"ciphertext byte", [](DeviceEnvelope& e) { e.c = flipByte(e.c, 20); }},
      {"nonce byte", [](DeviceEnvelope& e) { e.n = flipByte(e.n, 23); }},
      {"swapped wraps", [](DeviceEnvelope& e) { std::swap(e.r[0].second.w, e.r[1].second.w); }},
      {"wrapped key byte", [](DeviceEnvelope& e) { e.r[0].second.w = flipByte(e.r[0].second.w, 40); }},
      {"kid of another key", [](DeviceEnvelope& e) { e.r[0].second.kid = e.r[1].second.kid; }},
      {"c not base64", [](DeviceEnvelope& e) { e.c = "%%%"; }},
      {"expected revision differs", [](DeviceEnvelope&) {}, 4},
  };
  for (const auto& test : cases) {
    auto envelope = original;
    test.change(envelope);
    EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, test.expectedRev, laptop.keys, laptop.id),
              std::nullopt)
        << test.name;
  }
}

// Opens by hand with libsodium what the envelope claims to hold, so the byte
// layout is checked independently of the opener.
TEST_F(DeviceEnvelopeTest, device_semantics_payload_has_the_fixed_layout) {
  // The payload repeats the user, installation and revision inside the encryption, which ties the
  // content to one row. Its text is compared byte for byte, including "ssh":null for a device
  // without SSH.
  struct Case {
    DeviceSemantics semantics;
    std::string expectedPayload;
  };
  const Case cases[] = {
      {{"Studio", DeviceSshSemantics{"ana", 2222}},
       R"({"v":1,"user_id":"user-1","installation_id":"install-desktop","row_revision":4,)"
       R"("name":"Studio","ssh":{"username":"ana","port":2222}})"},
      {{"Phone", std::nullopt},
       R"({"v":1,"user_id":"user-1","installation_id":"install-desktop","row_revision":4,"name":"Phone","ssh":null})"},
  };
  for (const auto& test : cases) {
    auto envelope =
        DeviceEnvelopeSeal::createEnvelope("install-desktop", 1, manifestOf({laptop}, 1), 4, test.semantics, "user-1");
    ASSERT_EQ(envelope.r.size(), 1u);
    EXPECT_EQ(envelope.r[0].first, laptop.id);
    EXPECT_EQ(envelope.r[0].second.kid, DeviceEnvelopeSeal::publicKeyId(laptop.keys.publicKey));

    auto wrapped = decoded(envelope.r[0].second.w);
    // A sealed box adds 48 bytes to its content, and 48 + 32 gives the 80 bytes expected for a
    // wrapped content key.
    ASSERT_EQ(wrapped.size(), 80u);
    unsigned char contentKey[32];
    // Opening a sealed box takes the recipient's public key as well as the private one, since both
    // keys enter the nonce that libsodium derives.
    ASSERT_EQ(crypto_box_seal_open(contentKey, reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size(),
                                   laptop.keys.publicKey.data(), laptop.keys.privateKey.data()),
              0);

    auto nonce = decoded(envelope.n);
    auto box = decoded(envelope.c);
    ASSERT_EQ(nonce.size(), 24u);
    // Checked before the subtraction below: a box shorter than 16 bytes would make the unsigned
    // difference wrap to a huge length.
    ASSERT_EQ(box.size(), 16 + test.expectedPayload.size());
    std::string plaintext(box.size() - 16, '\0');
    ASSERT_EQ(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plaintext.data()),
                                         reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                         reinterpret_cast<const unsigned char*>(nonce.data()), contentKey),
              0);
    EXPECT_EQ(plaintext, test.expectedPayload);
  }
}

TEST_F(DeviceEnvelopeTest, key_ids_and_key_pairs_match_known_answers) {
  EXPECT_EQ(DeviceEnvelopeSeal::publicKeyId(std::string(32, '\0')),
            "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925");

  // RFC 7748, section 6.1.
  auto alice = DeviceEnvelopeSeal::keyPairFromPrivateKeyB64(
      base64Encode(fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")));
  EXPECT_EQ(hex({reinterpret_cast<const char*>(alice.publicKey.data()), 32}),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

  // The restored pair equals the generated one although only the private half was passed on, so
  // storing that half is enough to get both back.
  auto generated = DeviceEnvelopeSeal::generateKeyPair();
  auto restored = DeviceEnvelopeSeal::keyPairFromPrivateKeyB64(
      base64Encode({reinterpret_cast<const char*>(generated.privateKey.data()), 32}));
  EXPECT_EQ(restored, generated);
  EXPECT_NE(DeviceEnvelopeSeal::generateKeyPair().privateKey, generated.privateKey);
}

TEST_F(DeviceEnvelopeTest, private_key_text_that_is_not_base64_of_32_bytes_is_a_format_error) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first text fails because of its "!" and never reaches the length check. The other two
  // decode properly but to 31 and 33 bytes, one to either side of the 32 required.
  const Case cases[] = {
      {"c2VjcmV0IGtleSBieXRlcyB0aGF0IGFyZSBub3Q=!", "Invalid base64 text of an X25519 private key"},
      {base64Encode(std::string(31, 'k')), "Invalid X25519 private key length"},
      {base64Encode(std::string(33, 'k')), "Invalid X25519 private key length"},
  };
  for (const auto& test : cases) {
    try {
      DeviceEnvelopeSeal::keyPairFromPrivateKeyB64(test.text);
      ADD_FAILURE() << test.text;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), test.message);
      // The text is secret key material, so the message must not quote it. None of the test texts
      // is empty; an empty one would be found in any message.
      EXPECT_EQ(std::string(error.what()).find(test.text), std::string::npos) << "the key text leaked";
    }
  }
}

TEST_F(DeviceEnvelopeTest, envelope_json_has_exactly_its_members_in_order) {
  // Parsing checks the form and does not decrypt, so filler bytes of the right lengths are enough:
  // 24 for the nonce, at least 16 for the box and 80 for a wrap.
  const std::string nonce = base64Encode(std::string(24, 'n'));
  const std::string box = base64Encode(std::string(20, 'c'));
  const std::string wrapped = base64Encode(std::string(80, 'w'));
  const std::string kid(64, 'a');
  // Members out of order, with extras the reader ignores.
  auto input = Json::parse(R"({"r":{"zeta":{"w":")" + wrapped + R"(","kid":")" + kid + R"(","x":1},"alpha":{"kid":")" +
                           kid + R"(","w":")" + wrapped + R"("}},"c":")" + box + R"(","extra":[1],"n":")" + nonce +
                           R"(","epoch":0,"rev":9,"alg":"secretbox-xsalsa20poly1305+sealedbox-x25519","v":1})");
  auto envelope = DeviceEnvelopeSeal::parseEnvelope(input);
  ASSERT_TRUE(envelope);

  // The fixed members return to their set order and the extras are gone, also inside the entry.
  // The recipients keep the order in which they were read: "zeta" stays ahead of "alpha" and is
  // not sorted.
  const std::string expected = R"({"v":1,"alg":"secretbox-xsalsa20poly1305+sealedbox-x25519","rev":9,"epoch":0,"n":")" +
                               nonce + R"(","c":")" + box + R"(","r":{"zeta":{"kid":")" + kid + R"(","w":")" +
                               wrapped + R"("},"alpha":{"kid":")" + kid + R"(","w":")" + wrapped + R"("}}})";
  EXPECT_EQ(toJsonText(envelope->toJson()), expected);

  auto created = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 5, manifestOf({phone, laptop}, 5), 1);
  // Goes through text and back, so the comparison also covers writing and reading the JSON, not
  // just the object in memory.
  EXPECT_EQ(DeviceEnvelopeSeal::parseEnvelope(parseJson(toJsonText(created.toJson()))), created);
  EXPECT_EQ(created.r[0].first, phone.id);
  EXPECT_EQ(created.r[1].first, laptop.id);
}

TEST_F(DeviceEnvelopeTest, parse_envelope_refuses_malformed_values_and_accepts_the_limits) {
  auto valid = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 0, manifestOf({laptop}), 1).toJson();
  // The same entry is reused under other ids. The parser accepts that, because whether a wrap
  // opens for a given device is only found out when unsealing.
  const Json entry = valid["r"][laptop.id];
  // A count of 0 leaves an empty object, which is a different case from r having the wrong type.
  auto withRecipients = [&](std::size_t count, const std::string& prefix) {
    Json changed = valid;
    changed["r"] = Json::object();
    for (std::size_t i = 0; i < count; ++i) changed["r"][prefix + std::to_string(i)] = entry;
    return changed;
  };
  auto withId = [&](std::string id) {
    Json changed = valid;
    changed["r"] = Json::object();
    changed["r"][id] = entry;
    return changed;
  };
  // Applies a single change to a copy of the valid envelope, so that each refusal has one cause.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json changed = valid;
    change(changed);
    return changed;
  };
  struct Case {
    const char* name;
    Json value;
    bool accepted;
  };
  // The number 2.0 is refused although its value is whole, because the type has to be an integer.
  // The upper-case key id has the right length and fails on its letters alone. The id of 128 "é"
  // takes 256 bytes in UTF-8 and is still accepted, so the limit of 128 counts characters and not
  // bytes.
  const Case cases[] = {
      {"rev 0", with([](Json& j) { j["rev"] = 0; }), false},
      {"epoch -1", with([](Json& j) { j["epoch"] = -1; }), false},
      {"rev 2.0", with([](Json& j) { j["rev"] = 2.0; }), false},
      {"rev as text", with([](Json& j) { j["rev"] = "2"; }), false},
      {"v 2", with([](Json& j) { j["v"] = 2; }), false},
      {"other algorithm", with([](Json& j) { j["alg"] = "secretbox"; }), false},
      {"23-byte nonce", with([](Json& j) { j["n"] = base64Encode(std::string(23, 'n')); }), false},
      {"15-byte box", with([](Json& j) { j["c"] = base64Encode(std::string(15, 'c')); }), false},
      {"r not an object", with([](Json& j) { j["r"] = Json::array(); }), false},
      {"empty r", withRecipients(0, "d"), false},
      {"65 recipients", withRecipients(65, "d"), false},
      {"recipient id of 129 characters", withId(std::string(129, 'i')), false},
      {"empty recipient id", withId(""), false},
      {"kid in upper case", with([&](Json& j) { j["r"][laptop.id]["kid"] = std::string(64, 'A'); }), false},
      {"kid of 63 digits", with([&](Json& j) { j["r"][laptop.id]["kid"] = std::string(63, 'a'); }), false},
      {"w of 79 bytes", with([&](Json& j) { j["r"][laptop.id]["w"] = base64Encode(std::string(79, 'w')); }), false},
      {"entry not an object", with([&](Json& j) { j["r"][laptop.id] = "w"; }), false},
      {"not an object", Json::array(), false},
      {"recipient id of 128 characters", withId(std::string(128, 'i')), true},
      {"recipient id of 128 two-byte characters", withId([] {
         std::string id;
         for (int i = 0; i < 128; ++i) id += "é";
         return id;
       }()),
       true},
      {"64 recipients", withRecipients(64, "d"), true},
      {"extra members", with([](Json& j) { j["note"] = "kept out"; }), true},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DeviceEnvelopeSeal::parseEnvelope(test.value).has_value(), test.accepted) << test.name;
  }
}

TEST_F(DeviceEnvelopeTest, sealing_refuses_invalid_inputs_with_their_messages) {
  std::vector<Device> many;
  for (int i = 0; i < 65; ++i) many.push_back(newDevice("device-" + std::to_string(i)));
  // The first 64 devices are the largest accepted manifest; the full list of 65 is refused below.
  auto sixtyFour = manifestOf({many.begin(), many.begin() + 64});
  EXPECT_EQ(DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 0, sixtyFour, 1).r.size(), 64u);

  auto mismatchedKey = laptop.recipient();
  mismatchedKey.keyId = DeviceEnvelopeSeal::publicKeyId(desktop.keys.publicKey);
  // The key id is recomputed for the 31 bytes, so it matches them and only the length of the key
  // is wrong.
  auto shortKey = laptop.recipient();
  shortKey.publicKeyB64 = base64Encode(std::string(31, 'k'));
  shortKey.keyId = DeviceEnvelopeSeal::publicKeyId(std::string(31, 'k'));
  auto notBase64 = laptop.recipient();
  notBase64.publicKeyB64 = "not base64";

  struct Case {
    const char* name;
    std::vector<DeviceSealRecipient> recipients;
    std::int64_t rev;
    std::int64_t epoch;
    std::string message;
  };
  // The columns give the revision before the epoch, the reverse of the call below. Revisions start
  // at 1, whereas epoch 0 is allowed.
  const Case cases[] = {
      {"no recipients", {}, 1, 0, "Invalid recipient count"},
      {"65 recipients", manifestOf(many), 1, 0, "Invalid recipient count"},
      {"repeated recipient id", {laptop.recipient(), laptop.recipient()}, 1, 0, "Invalid recipient manifest"},
      {"key id of another key", {mismatchedKey}, 1, 0, "Invalid recipient manifest"},
      {"31-byte key", {shortKey}, 1, 0, "Invalid recipient manifest"},
      {"key not base64", {notBase64}, 1, 0, "Invalid recipient manifest"},
      {"revision 0", {laptop.recipient()}, 0, 0, "Invalid envelope revision"},
      {"epoch -1", {laptop.recipient()}, 1, -1, "Invalid envelope revision"},
  };
  for (const auto& test : cases) {
    try {
      DeviceEnvelopeSeal::createJsonEnvelope(kPayload, test.epoch, test.recipients, test.rev);
      ADD_FAILURE() << test.name;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), test.message) << test.name;
    }
  }
}

TEST_F(DeviceEnvelopeTest, add_recipients_keeps_the_content_and_unchanged_wraps) {
  // The order matters below: r[0] is the laptop, r[1] the desktop and r[2] the phone.
  auto original = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 0, manifestOf({laptop, desktop, phone}), 1);
  // The same installation with a new key pair. Its old wrap cannot serve the new key and has to be
  // replaced.
  Device newPhone{phone.id, DeviceEnvelopeSeal::generateKeyPair()};
  Device tablet = newDevice("install-tablet");

  auto manifest = manifestOf({laptop, newPhone, tablet}, 1);
  // The laptop unwraps the content key with its own keys and wraps it for the newcomers, so the
  // payload itself need not be encrypted again. That is why n and c must come out unchanged. The
  // numbers are the new revision 2 and the new epoch 1.
  auto rewrapped = DeviceEnvelopeSeal::addRecipients(original, laptop.keys, 2, 1, laptop.id, manifest);
  EXPECT_EQ(rewrapped.rev, 2);
  EXPECT_EQ(rewrapped.epoch, 1);
  EXPECT_EQ(rewrapped.n, original.n);
  EXPECT_EQ(rewrapped.c, original.c);
  ASSERT_EQ(rewrapped.r.size(), 3u);
  EXPECT_EQ(rewrapped.r[0].first, laptop.id);
  // Sealing the key again would give different bytes, since every sealed box uses a new ephemeral
  // key. Equality therefore shows that the old wrap was copied.
  EXPECT_EQ(rewrapped.r[0].second, original.r[0].second);
  EXPECT_EQ(rewrapped.r[1].first, phone.id);
  EXPECT_NE(rewrapped.r[1].second.w, original.r[2].second.w);
  EXPECT_EQ(rewrapped.r[2].first, tablet.id);

  for (const auto& device : {laptop, newPhone, tablet}) {
    EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(rewrapped, 2, device.keys, device.id), kPayload) << device.id;
  }
  // The desktop is not in the new manifest and has lost its entry. The phone's old keys fail for
  // another reason: its id is still listed, but with the new key.
  EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(rewrapped, 2, desktop.keys, desktop.id), std::nullopt);
  EXPECT_EQ(DeviceEnvelopeSeal::unsealJsonEnvelope(rewrapped, 2, phone.keys, phone.id), std::nullopt);

  struct Refusal {
    const char* name;
    Device own;
    std::int64_t newRev;
  };
  // The original has revision 1, so a rewrap needs at least 2. The outsider asks with a valid
  // revision but has no wrap from which to get the content key.
  const Refusal refusals[] = {
      {"same revision", laptop, 1},
      {"older revision", laptop, 0},
      {"not a recipient", outsider, 2},
  };
  for (const auto& test : refusals) {
    try {
      DeviceEnvelopeSeal::addRecipients(original, test.own.keys, test.newRev, 0, test.own.id, manifestOf({laptop}));
      ADD_FAILURE() << test.name;
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), "Envelope cannot be rewrapped") << test.name;
    }
  }
  // An empty manifest is a bad argument and not a bad state, hence the different exception type.
  EXPECT_THROW(DeviceEnvelopeSeal::addRecipients(original, laptop.keys, 2, 0, laptop.id, {}), ArgumentError);
}

// Covers the choice between leaving an envelope alone, rewrapping its content key and encrypting
// anew. Rewrapping keeps the content key, so it is chosen only while every existing recipient
// remains with the same key.
TEST_F(DeviceEnvelopeTest, action_follows_the_manifest) {
  auto envelope = DeviceEnvelopeSeal::createJsonEnvelope(kPayload, 3, manifestOf({laptop, desktop}, 3), 1);
  Device newDesktop{desktop.id, DeviceEnvelopeSeal::generateKeyPair()};
  struct Case {
    const char* name;
    std::vector<DeviceSealRecipient> manifest;
    bool force;
    DeviceEnvelopeAction expected;
  };
  // The order of the manifest does not matter. A new epoch alone asks for addRecipients even
  // though nobody joined. When a recipient has left as well, as in the row with epoch 4, reencrypt
  // takes precedence over the changed epoch.
  const Case cases[] = {
      {"same manifest and epoch", manifestOf({laptop, desktop}, 3), false, DeviceEnvelopeAction::none},
      {"same manifest in another order", manifestOf({desktop, laptop}, 3), false, DeviceEnvelopeAction::none},
      {"forced", manifestOf({laptop, desktop}, 3), true, DeviceEnvelopeAction::reencrypt},
      {"gained a recipient", manifestOf({laptop, desktop, phone}, 3), false, DeviceEnvelopeAction::addRecipients},
      {"new epoch", manifestOf({laptop, desktop}, 4), false, DeviceEnvelopeAction::addRecipients},
      {"recipient left", manifestOf({laptop}, 4), false, DeviceEnvelopeAction::reencrypt},
      {"recipient changed its key", manifestOf({laptop, newDesktop}, 3), false, DeviceEnvelopeAction::reencrypt},
      {"empty manifest", {}, false, DeviceEnvelopeAction::reencrypt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(decideDeviceEnvelopeAction(envelope, test.manifest, test.force), test.expected) << test.name;
  }
}

TEST_F(DeviceEnvelopeTest, device_semantics_open_only_for_the_row_they_describe) {
  const DeviceSemantics host{"Studio", DeviceSshSemantics{"ana", 22}};
  const DeviceSemantics plain{"Phone", std::nullopt};
  // Goes through the regular sealer, which fills in the user, the installation and revision 5
  // itself.
  auto sealSemantics = [&](const DeviceSemantics& semantics) {
    return DeviceEnvelopeSeal::createEnvelope("install-desktop", 0, manifestOf({laptop}), 5, semantics, "user-1");
  };
  // Encrypts a hand-made payload that the regular sealer would not produce, such as one with port
  // 0. The envelope stays valid, with revision 5, so a refusal comes from the decrypted content.
  auto sealPayload = [&](const std::function<void(Json&)>& change) {
    Json payload = Json::parse(
        R"({"v":1,"user_id":"user-1","installation_id":"install-desktop","row_revision":5,"name":"Studio",)"
        R"("ssh":{"username":"ana","port":22}})");
    change(payload);
    return DeviceEnvelopeSeal::createJsonEnvelope(payload, 0, manifestOf({laptop}), 5);
  };
  struct Case {
    const char* name;
    DeviceEnvelope envelope;
    bool canHost;
    std::optional<DeviceSemantics> expected;
    // The defaults name the row that was sealed; only the rows for another user or another device
    // override them.
    std::string installationId = "install-desktop";
    std::string userId = "user-1";
  };
  // Hosting and SSH have to agree: a host needs the SSH part and any other device must not have
  // one, where an absent member counts like null. The payload revision may be older than the row's
  // but not newer, so with row revision 5 the value 4 passes while 6 and 0 fail. Ports must be
  // numbers from 1 to 65535.
  const Case cases[] = {
      {"host", sealSemantics(host), true, host},
      {"device that cannot host", sealSemantics(plain), false, plain},
      {"ssh on a device that cannot host", sealSemantics(host), false, std::nullopt},
      {"host without ssh", sealSemantics(plain), true, std::nullopt},
      {"another user", sealSemantics(host), true, std::nullopt, "install-desktop", "user-2"},
      {"another device", sealSemantics(host), true, std::nullopt, "install-laptop"},
      {"older payload revision", sealPayload([](Json& p) { p["row_revision"] = 4; }), true, host},
      {"payload revision above the row", sealPayload([](Json& p) { p["row_revision"] = 6; }), true, std::nullopt},
      {"payload revision 0", sealPayload([](Json& p) { p["row_revision"] = 0; }), true, std::nullopt},
      {"port 0", sealPayload([](Json& p) { p["ssh"]["port"] = 0; }), true, std::nullopt},
      {"port 65536", sealPayload([](Json& p) { p["ssh"]["port"] = 65536; }), true, std::nullopt},
      {"empty username", sealPayload([](Json& p) { p["ssh"]["username"] = ""; }), true, std::nullopt},
      {"port as text", sealPayload([](Json& p) { p["ssh"]["port"] = "22"; }), true, std::nullopt},
      {"v 2", sealPayload([](Json& p) { p["v"] = 2; }), true, std::nullopt},
      {"name missing", sealPayload([](Json& p) { p.erase("name"); }), true, std::nullopt},
      {"absent ssh on a device that cannot host",
       sealPayload([](Json& p) { p.erase("ssh"); }), false, DeviceSemantics{"Studio", std::nullopt}},
  };
  for (const auto& test : cases) {
    // Two installations are involved: the row described by the semantics, normally the desktop,
    // and the laptop, whose keys and recipient id open the envelope.
    EXPECT_EQ(DeviceEnvelopeSeal::unsealEnvelope(test.envelope, test.installationId, 5, test.userId, test.canHost,
                                                 laptop.keys, laptop.id),
              test.expected)
        << test.name;
  }

  // The sealer applies the same limits on port and username as the opener, but throws where the
  // opener returns nothing.
  for (auto ssh : {DeviceSshSemantics{"ana", 0}, DeviceSshSemantics{"ana", 65536}, DeviceSshSemantics{"", 22}}) {
    try {
      sealSemantics(DeviceSemantics{"Studio", ssh});
      ADD_FAILURE() << ssh.username << ":" << ssh.port;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Invalid SSH semantics");
    }
  }
}

TEST_F(DeviceEnvelopeTest, manifest_entries_parse_only_when_complete_and_consistent) {
  // Starts from a complete entry whose key id matches its key, so the unchanged entry parses and
  // each change below breaks one rule.
  auto entry = [&](const std::function<void(Json&)>& change) {
    auto recipient = laptop.recipient(4);
    Json value = {{"recipient_id", recipient.recipientId},
                  {"installation_id", recipient.recipientId},
                  {"public_key_b64", recipient.publicKeyB64},
                  {"key_id", recipient.keyId},
                  {"recipient_epoch", recipient.recipientEpoch}};
    change(value);
    return value;
  };
  EXPECT_EQ(DeviceSealRecipient::tryParse(entry([](Json&) {})), laptop.recipient(4));
  // publicKey() decodes the base64 text, so this checks the way back to the raw key bytes.
  EXPECT_EQ(laptop.recipient(4).publicKey(), laptop.keys.publicKey);

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // The foreign key id is well formed and belongs to a real key. It is refused because the parser
  // recomputes the id from the key in the entry and compares the two.
  const Case refused[] = {
      {"no installation id", [](Json& j) { j.erase("installation_id"); }},
      {"epoch -1", [](Json& j) { j["recipient_epoch"] = -1; }},
      {"fractional epoch", [](Json& j) { j["recipient_epoch"] = 1.5; }},
      {"key id of another key",
       [&](Json& j) { j["key_id"] = DeviceEnvelopeSeal::publicKeyId(desktop.keys.publicKey); }},
      {"key not base64", [](Json& j) { j["public_key_b64"] = "??"; }},
      {"empty recipient id", [](Json& j) { j["recipient_id"] = ""; }},
      {"recipient id of 129 characters", [](Json& j) { j["recipient_id"] = std::string(129, 'r'); }},
  };
  for (const auto& test : refused) {
    EXPECT_EQ(DeviceSealRecipient::tryParse(entry(test.change)), std::nullopt) << test.name;
  }
  EXPECT_EQ(DeviceSealRecipient::tryParse(Json("laptop")), std::nullopt);

  // The context is given no epoch of its own and reports the one its manifest entries carry, here
  // 6. An empty manifest has none to offer and is refused by the constructor.
  DeviceSealContext context("user-1", laptop.id, laptop.keys, manifestOf({laptop, desktop}, 6));
  EXPECT_EQ(context.recipientEpoch(), 6);
  EXPECT_THROW(DeviceSealContext("user-1", laptop.id, laptop.keys, {}), ArgumentError);
}

}  // namespace
}  // namespace vessa
