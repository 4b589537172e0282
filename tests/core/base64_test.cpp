/*
 * Checks the Base64 encoders and decoders for the standard and the URL alphabet. Known pairs fix
 * the exact text, round trips cover the byte values and tail lengths, and the last two tests fix
 * what each decoder refuses. Decoders report bad text through an empty result, which differs from
 * a successfully decoded empty string.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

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
  // The first three bytes split into the six-bit values 62, 63, 62, 63, the two places where the
  // alphabets differ. The fourth leaves a two-character tail, which the URL form writes without
  // padding unless asked.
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
  // Lengths run from 250 to 256, so each remainder modulo 3 occurs, and the last pass contains all
  // 256 byte values.
  for (std::size_t length = 0; length <= 6; ++length) {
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
  // One character left over after groups of four, as in Z or Zm9vY, carries six bits and cannot
  // form a byte. Zh has the right length but sets bits that the single decoded byte does not use.
  for (const char* text : {"Zg=", "Z", "Zg===", "Zm9vY", "+/+/", "Zh", "Zg=a"}) {
    EXPECT_FALSE(base64UrlDecode(text)) << text;
  }
}

}  // namespace
}  // namespace vessa
