#include "domain/routes/presence_wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/base64.h"

namespace vessa {
namespace {

const Instant now = Instant::fromMillisecondsSinceEpoch(1767225600000, true);

TEST(PresenceDescriptorFreshness, lives_600_s_from_receipt_and_signing_and_allows_a_signer_120_s_ahead) {
  using std::chrono::milliseconds;
  const std::int64_t nowMs = now.millisecondsSinceEpoch();
  struct Case {
    const char* name;
    std::int64_t observedAtMs;
    Instant receivedAt;
    bool expired;
  };
  const std::vector<Case> cases = {
      {"signed and received now", nowMs, now, false},
      {"signer 120000 ms ahead", nowMs + 120000, now, false},
      {"signer 120001 ms ahead", nowMs + 120001, now, true},
      {"signed 600000 ms ago", nowMs - 600000, now, false},
      {"signed 600001 ms ago", nowMs - 600001, now, true},
      {"received a microsecond less than 600 s ago", nowMs, now - std::chrono::microseconds(599999999), false},
      {"received exactly 600 s ago", nowMs, now - milliseconds(600000), true},
      {"signed at the epoch", 0, now, true},
      {"signed at the largest time", INT64_MAX, now, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presenceDescriptorIsExpired(now, c.observedAtMs, c.receivedAt), c.expired) << c.name;
  }
}

TEST(PresenceSignatureText, accepts_only_the_padded_standard_spelling_of_64_bytes) {
  // 0xfb bytes spell '+' and '/' in the standard alphabet.
  const std::string signature(64, '\xfb');
  const std::string text = base64Encode(signature);
  ASSERT_EQ(text.size(), 88U);
  EXPECT_EQ(presenceSignatureText(signature), text);
  EXPECT_EQ(parsePresenceSignatureText(text), signature);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> refused = {
      {"URL-safe alphabet", base64UrlEncode(signature, true)},
      {"without padding", text.substr(0, text.size() - 2)},
      {"63 bytes", base64Encode(std::string(63, '\xfb'))},
      {"65 bytes", base64Encode(std::string(65, '\xfb'))},
      {"a line feed inside", text.substr(0, 44) + "\n" + text.substr(44)},
      {"stray low bits before the padding", text.substr(0, 85) + "B=="},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_EQ(parsePresenceSignatureText(c.text), std::nullopt) << c.name;
}

TEST(CanonicalBase64Url, is_the_one_unpadded_url_safe_spelling_of_some_bytes) {
  struct Case {
    const char* text;
    bool canonical;
  };
  const std::vector<Case> cases = {
      {"ZXBvY2gtMTc", true},   {"-_-_", true},          {"AA", true},
      {"", false},             {"ZXBvY2gtMTc=", false}, {"ZXBvY2gtMTd", false},
      {"a+b/", false},         {"A", false},            {"ZXBv Y2gt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCanonicalBase64Url(c.text), c.canonical) << '"' << c.text << '"';
}

TEST(PresenceWireIntegers, take_integers_that_fit_and_refuse_floats_and_texts) {
  EXPECT_EQ(wireInteger(Json(42)), 42);
  EXPECT_EQ(wireInteger(Json(-3)), -3);
  EXPECT_EQ(wireInteger(Json(std::uint64_t{1} << 63)), std::nullopt);
  EXPECT_EQ(wireInteger(Json(1.0)), std::nullopt);
  EXPECT_EQ(wireInteger(Json("1")), std::nullopt);
  EXPECT_EQ(wireMilliseconds(Instant::fromMicrosecondsSinceEpoch(-1, true)), -1) << "rounded towards the past";
}

}  // namespace
}  // namespace vessa
