#include "domain/auth/jwt_claims.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"

namespace vessa {
namespace {

std::string tokenWith(const std::string& payload) {
  return base64UrlEncode(R"({"alg":"HS256"})") + "." + base64UrlEncode(payload) + ".c2ln";
}

TEST(JwtClaims, decodes_the_payload_of_three_part_tokens_only) {
  struct Case {
    const char* name;
    std::string token;
    bool decodes;
  };
  const std::string good = tokenWith(R"({"sub":"u1","session_id":"s1"})");
  const Case cases[] = {
      {"unpadded payload", good, true},
      {"padded payload", base64UrlEncode("{}") + "." + base64UrlEncode(R"({"a":1})", true) + ".x", true},
      // Tokens are padded up to a whole group before decoding, so a short '=' run is let through.
      {"payload padded short of a whole group", base64UrlEncode("{}") + "." + base64UrlEncode(R"({"a":1})") + "=.x",
       true},
      {"two parts", good.substr(0, good.rfind('.')), false},
      {"four parts", good + ".x", false},
      // A length of 1 modulo 4 cannot be base64 whatever the padding.
      {"payload of five characters", "e30.abcde.x", false},
      {"not base64url", "e30.a+b/.x", false},
      {"not JSON", tokenWith("not json"), false},
      {"JSON but not an object", tokenWith("[1,2]"), false},
      {"invalid UTF-8", tokenWith("{\"a\":\"\xff\"}"), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeJwtClaims(c.token).has_value(), c.decodes);
  }
  EXPECT_EQ((*decodeJwtClaims(good))["sub"], "u1");
  EXPECT_EQ(jwtSessionId(good), "s1");
  EXPECT_EQ(jwtSessionId(tokenWith(R"({"session_id":42})")), std::nullopt);
  EXPECT_EQ(jwtSessionId("garbage"), std::nullopt);
}

TEST(JwtClaims, otp_verified_at_is_the_latest_otp_entry_in_utc) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<std::int64_t> millis;
  };
  const Case cases[] = {
      {"one otp entry", R"({"amr":[{"method":"otp","timestamp":1700000000}]})", 1700000000000},
      {"the later of two", R"({"amr":[{"method":"otp","timestamp":1700000100},{"method":"otp","timestamp":1700000000}]})",
       1700000100000},
      {"fractions round to the millisecond", R"({"amr":[{"method":"otp","timestamp":1700000000.0006}]})",
       1700000000001},
      {"other methods ignored", R"({"amr":[{"method":"password","timestamp":1800000000},{"method":"otp","timestamp":1}]})",
       1000},
      {"non-numeric timestamps skipped", R"({"amr":[{"method":"otp","timestamp":"1800000000"},{"method":"otp"}]})",
       std::nullopt},
      {"out-of-range timestamps skipped", R"({"amr":[{"method":"otp","timestamp":1e300},{"method":"otp","timestamp":5}]})",
       5000},
      {"entries that are not objects skipped", R"({"amr":["otp",{"method":"otp","timestamp":7}]})", 7000},
      {"amr not a list", R"({"amr":{"method":"otp","timestamp":7}})", std::nullopt},
      {"no amr", R"({"sub":"u"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = jwtOtpVerifiedAt(tokenWith(c.payload));
    ASSERT_EQ(at.has_value(), c.millis.has_value());
    if (!at) continue;
    EXPECT_TRUE(at->isUtc());
    EXPECT_EQ(at->microsecondsSinceEpoch(), *c.millis * 1000);
  }
}

}  // namespace
}  // namespace vessa
