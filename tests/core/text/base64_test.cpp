/*
 * Checks the base64 encoders and decoders, where an empty optional from a decoder means the text
 * was refused. Fixed vectors and round trips cover what has to be accepted, and tables of bad
 * texts cover what has to be refused. The three decoders differ in alphabet and padding: the
 * standard one demands padding, the URL one takes full padding or none, and the unpadded one
 * refuses it.
 */
#include "core/text/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

TEST(Base64, matches_the_standard_test_vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), bytes) << text;
  }
}

TEST(Base64, url_alphabet_replaces_plus_and_slash) {
  // Cut into sixes, the bits give 62, 63, 62, 63 and 62, and the last two bits filled up with
  // zeros give 48, 'w'. Both characters that differ between the alphabets therefore appear,
  // together with a one-byte tail that needs two pads.
  const std::string bytes = "\xFB\xFF\xBF\xFB";
  EXPECT_EQ(base64Encode(bytes), "+/+/+w==");
  EXPECT_EQ(base64UrlEncode(bytes), "-_-_-w");
  EXPECT_EQ(base64UrlEncode(bytes, true), "-_-_-w==");
  EXPECT_EQ(base64UrlDecode("-_-_-w"), bytes);
  EXPECT_EQ(base64UrlDecode("-_-_-w=="), bytes);
}

TEST(Base64, every_byte_survives_a_round_trip_at_every_tail_length) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t length = 0; length <= 6; ++length) {
    // The input is 250 + length bytes long, so lengths 0, 1 and 2 leave tails of one, two and no
    // bytes, and length 6 takes in all 256 values.
    const std::string bytes = all.substr(0, 250) + all.substr(250, length);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << length;
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes) << length;
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes, true)), bytes) << length;
  }
}

TEST(Base64, standard_decode_refuses_anything_non_canonical) {
  for (const char* text : {
           "Zg=",       // bad length
           "Zg",        // padding missing
           "Z===",      // too much padding
           "====",
           "=Zg=",      // padding first
           "Zg==Zg==",  // padding inside
           "Zm9v\n",    // whitespace
           "Zm 9v",
           "Zh==",      // low bits set in the last character
           "Zm9=",
           "-_-_",      // URL alphabet
           "Zm9v\x80\x80\x80\x80",
       }) {
    EXPECT_FALSE(base64Decode(text)) << text;
  }
}

TEST(Base64, url_decode_accepts_optional_but_correct_padding) {
  EXPECT_EQ(base64UrlDecode("Zg"), "f");
  EXPECT_EQ(base64UrlDecode("Zg=="), "f");
  EXPECT_EQ(base64UrlDecode(""), "");
  // "Zm9vY" ends in a lone character, whose six bits are too few for a byte. In "Zh" the last four
  // bits are 0001 where zeros are required.
  for (const char* text : {"Zg=", "Z", "Zg===", "Zm9vY", "+/+/", "Zh", "Zg=a"}) {
    EXPECT_FALSE(base64UrlDecode(text)) << text;
  }
}

TEST(Base64, unpadded_url_decode_has_one_spelling_for_each_byte_string) {
  struct Case {
    const char* name;
    std::string text;
    // An empty optional means refused, which is not equal to the empty string that "" decodes to.
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"whole groups", "Zm9v", "foo"},
      {"two-character tail", "Zg", "f"},
      {"three-character tail", "Zm8", "fo"},
      {"URL alphabet", "-_-_-w", "\xFB\xFF\xBF\xFB"},
      {"empty", "", ""},
      {"full padding", "Zg==", std::nullopt},
      {"one pad after a two-character tail", "Zg=", std::nullopt},
      {"pad after a three-character tail", "Zm8=", std::nullopt},
      {"pad after whole groups", "Zm9v=", std::nullopt},
      {"padding alone", "====", std::nullopt},
      // 'h' and '9' differ from 'g' and '8' only below the last whole byte.
      {"unused bits set in a two-character tail", "Zh", std::nullopt},
      {"unused bits set in a three-character tail", "Zm9", std::nullopt},
      {"lone character", "Zm9vY", std::nullopt},
      {"standard alphabet", "+/+/", std::nullopt},
      {"space", "Zm 9v", std::nullopt},
      {"dot", "Zm9.", std::nullopt},
      {"non-ASCII byte", "Zm9\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base64UrlDecodeUnpadded(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace vessa
