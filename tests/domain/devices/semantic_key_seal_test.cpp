/*
 * Checks the stored text form of a semantic key and the sealing of JSON objects under such a key.
 * The first tests send keys through encodeSemanticKeyJson and back through parseSemanticKeyJson,
 * and expect nullopt for malformed input. The later ones send an object through sealJson and
 * unsealJson, first against each other and then against direct libsodium calls. Keys with
 * predictable bytes make the expected text fixed, while nonces are read back out of the sealed
 * result.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/semantic_key.h"

namespace vessa {
namespace {

// Byte i holds start + i, so countingKey() and countingKey(1) differ in every position.
SemanticKeyBytes countingKey(std::uint8_t start = 0) {
  SemanticKeyBytes key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(start + i);
  return key;
}

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(SemanticKeyTest, serialised_key_is_compact_with_v_before_key) {
  const SemanticKey key{countingKey(), 3};
  const std::string expected = R"({"v":3,"key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})";
  EXPECT_EQ(encodeSemanticKeyJson(key), expected);

  // A key is readable both as a JSON string that holds the serialised text and as the decoded
  // object, so both shapes are tried.
  EXPECT_EQ(parseSemanticKeyJson(Json(expected)), key);
  EXPECT_EQ(parseSemanticKeyJson(parseJson(expected)), key);
  auto fresh = newSemanticKey(1);
  EXPECT_EQ(parseSemanticKeyJson(Json(encodeSemanticKeyJson(fresh))), fresh);
  EXPECT_NE(newSemanticKey(1).key, fresh.key);
}

TEST(SemanticKeyTest, malformed_serialised_keys_read_as_no_key) {
  // Exactly 32 bytes, the accepted length. The cases that use it can therefore fail only through
  // their version or shape, while 31 and 33 bytes test the length from both sides.
  const std::string key32 = base64Encode(std::string(32, 'k'));
  const std::string cases[] = {
      R"({"v":0,"key":")" + key32 + R"("})",
      R"({"v":-1,"key":")" + key32 + R"("})",
      R"({"v":"1","key":")" + key32 + R"("})",
      R"({"v":1.0,"key":")" + key32 + R"("})",
      R"({"key":")" + key32 + R"("})",
      R"({"v":1,"key":")" + base64Encode(std::string(31, 'k')) + R"("})",
      R"({"v":1,"key":")" + base64Encode(std::string(33, 'k')) + R"("})",
      R"({"v":1,"key":"not base64"})",
      R"({"v":1,"key":42})",
      R"({"v":1})",
      R"([1,")" + key32 + R"("])",
      "not json",
      "",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(parseSemanticKeyJson(Json(text)), std::nullopt) << text;
    // Text that does not parse becomes a null Json here and skips the second check. The array case
    // skips it as well, since it decodes to something other than an object.
    if (auto decoded = Json::accept(text) ? parseJson(text) : Json(); decoded.is_object()) {
      EXPECT_EQ(parseSemanticKeyJson(decoded), std::nullopt) << "decoded " << text;
    }
  }
  EXPECT_EQ(parseSemanticKeyJson(Json(7)), std::nullopt);
}

TEST(SemanticKeyTest, sealed_json_opens_with_its_key_only) {
  const auto key = countingKey();
  const Json object = Json::parse(R"({"path":"/home/ana/projekt-ü","name":"Docs","pins":[1,2],"open":true})");
  const auto sealedText = sealJson(object, key);
  const Json sealed = parseJson(sealedText);

  EXPECT_EQ(unsealJson(sealed, key), object);
  EXPECT_EQ(unsealJson(sealed, countingKey(1)), std::nullopt);

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each change breaks one thing in a sealed object that opened correctly above, and each must
  // give nullopt instead of an exception.
  const Case cases[] = {
      {"n is a number", [](Json& s) { s["n"] = 24; }},
      {"c missing", [](Json& s) { s.erase("c"); }},
      {"c altered", [](Json& s) {
         auto box = *base64Decode(s["c"].get<std::string>());
         // Flipping one bit keeps the length and the base64 valid, so the refusal has to come from
         // the secretbox authentication.
         box.back() = static_cast<char>(box.back() ^ 1);
         s["c"] = base64Encode(box);
       }},
      {"n of 23 bytes", [](Json& s) { s["n"] = base64Encode(std::string(23, 'n')); }},
      {"c not base64", [](Json& s) { s["c"] = "***"; }},
      {"not an object", [](Json& s) { s = Json::array({s["n"], s["c"]}); }},
  };
  for (const auto& test : cases) {
    Json changed = sealed;
    test.change(changed);
    EXPECT_EQ(unsealJson(changed, key), std::nullopt) << test.name;
  }
  EXPECT_THROW(sealJson(Json::array(), key), ArgumentError);
}

// Seals and opens with libsodium by hand, so the layout is checked
// independently of the code under test.
TEST(SemanticKeyTest, sealed_json_is_the_secretbox_of_compact_json) {
  const auto key = countingKey(9);
  // "b" stands before "a" on purpose: if sealing sorted the keys, the opened text would no longer
  // equal compact.
  const Json object = Json::parse(R"({"b":"two words","a":[1,{"x":null}]})");
  const std::string compact = R"({"b":"two words","a":[1,{"x":null}]})";

  const auto sealedText = sealJson(object, key);
  const Json sealed = parseJson(sealedText);
  ASSERT_EQ(sealed.size(), 2u);
  EXPECT_EQ(sealedText, R"({"n":")" + sealed["n"].get<std::string>() + R"(","c":")" +
                            sealed["c"].get<std::string>() + R"("})");
  auto nonce = *base64Decode(sealed["n"].get<std::string>());
  auto box = *base64Decode(sealed["c"].get<std::string>());
  ASSERT_EQ(nonce.size(), 24u);
  // The box is the 16-byte authentication tag plus the text, here 16 + 36 = 52 bytes.
  ASSERT_EQ(box.size(), 16 + compact.size());
  std::string opened(compact.size(), '\0');
  ASSERT_EQ(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), bytesOf(box), box.size(),
                                       bytesOf(nonce), key.data()),
            0);
  EXPECT_EQ(opened, compact);

  struct Case {
    std::string plaintext;
    std::optional<Json> expected;
  };
  // All three boxes authenticate under the key, so the last two are refused for their content: an
  // array, and text that is not JSON.
  const Case cases[] = {
      {compact, object},
      {"[1,2]", std::nullopt},
      {"{not json", std::nullopt},
  };
  const std::string fixedNonce(24, '\x07');
  for (const auto& test : cases) {
    std::string handBox(test.plaintext.size() + 16, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(handBox.data()), bytesOf(test.plaintext),
                          test.plaintext.size(), bytesOf(fixedNonce), key.data());
    Json handSealed = Json::object();
    handSealed["n"] = base64Encode(fixedNonce);
    handSealed["c"] = base64Encode(handBox);
    EXPECT_EQ(unsealJson(handSealed, key), test.expected) << test.plaintext;
  }
}

}  // namespace
}  // namespace vessa
