/*
 * Checks the pure parts of pairing: cleaning a typed code, mapping refused statuses to failures
 * and texts, and reading the backend's answers. Nothing here talks to a server; bodies and
 * statuses are given as literals. Refusals surface as a PairingException, which a helper turns
 * into a value to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "l10n/gen/app_localizations.h"
#include "state/pairing/pairing_service.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Other exception types pass through and fail the test by themselves. When nothing is thrown, the
// recorded failure is what counts: the returned network value could otherwise satisfy a test that
// expects exactly that.
PairingFailure failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const PairingException& failure) {
    return failure.failure();
  }
  ADD_FAILURE() << "no pairing failure";
  return PairingFailure::network;
}

TEST(PairingCodesTest, a_typed_code_keeps_only_its_digits_and_must_have_6_or_9) {
  struct Case {
    const char* typed;
    const char* digits;
  };
  const Case accepted[] = {{"123456", "123456"}, {"123 456", "123456"}, {"123-456-789", "123456789"},
                           {" 12 34 56 ", "123456"}};
  for (const auto& [typed, digits] : accepted) EXPECT_EQ(pairingCodeDigits(typed), digits) << typed;
  // Digits are counted after the rest is stripped: "abcdef" has six characters but no digit. Seven
  // and eight digits lie between the two valid lengths and are refused too.
  for (const char* typed : {"12345", "1234567", "12345678", "1234567890", "", "abcdef"}) {
    EXPECT_EQ(failureOf([&] { pairingCodeDigits(typed); }), PairingFailure::invalid) << typed;
  }
}

TEST(PairingCodesTest, a_refused_consume_maps_its_status_to_a_failure_and_its_text) {
  struct Case {
    int status;
    PairingFailure failure;
    const char* text;
  };
  const Case cases[] = {
      {404, PairingFailure::invalid, "That code didn't match. Codes are 6 digits."},
      {410, PairingFailure::expired, "That code expired. Show a new one on your phone."},
      {429, PairingFailure::rateLimited, "Too many tries. Wait 10 minutes."},
      {500, PairingFailure::network, "Couldn't reach Vessa Link. Check your connection."},
      {401, PairingFailure::network, "Couldn't reach Vessa Link. Check your connection."},
  };
  // Statuses without a meaning of their own, here 500 and 401, fall back to the network failure.
  for (const auto& [status, failure, text] : cases) {
    EXPECT_EQ(pairingConsumeFailure(status), failure) << status;
    EXPECT_EQ(pairingFailureMessage(*test::english, failure), text) << status;
  }
}

TEST(PairingCodesTest, answers_without_their_members_count_as_network_failures) {
  EXPECT_EQ(readPairingTokenHash(R"({"token_hash":"abc"})"), "abc");
  // In turn: member absent, member of the wrong type, an array in place of an object, and text
  // that does not parse.
  for (const char* body : {R"({})", R"({"token_hash":7})", R"(["abc"])", "not json"}) {
    EXPECT_EQ(failureOf([&] { readPairingTokenHash(body); }), PairingFailure::network) << body;
  }

  const Json issued{{"code", "123456"}, {"expires_at", "2026-12-21T10:00:00Z"}, {"carrier", "screen"}};
  const PairingCode code = readIssuedPairingCode(issued);
  EXPECT_EQ(code.code, "123456");
  EXPECT_EQ(code.expiresAt, *Instant::parseIso8601("2026-12-21T10:00:00Z"));
  for (const char* member : {"carrier", "code", "expires_at"}) {
    // A fresh copy each round, so exactly one member is missing. The carrier is required as well,
    // though the checks above read just the code and its expiry.
    Json partial = issued;
    partial.erase(member);
    EXPECT_EQ(failureOf([&] { readIssuedPairingCode(partial); }), PairingFailure::network) << member;
  }
  Json badDate = issued;
  badDate["expires_at"] = "tomorrow";
  EXPECT_EQ(failureOf([&] { readIssuedPairingCode(badDate); }), PairingFailure::network);
}

TEST(PairingCodesTest, the_failure_text_names_the_qualified_failure_and_its_detail) {
  // Without a detail the colon is left out too.
  EXPECT_EQ(PairingException(PairingFailure::network).text(), "PairingException(PairingFailure.network)");
  EXPECT_EQ(PairingException(PairingFailure::rateLimited, "slow down").text(),
            "PairingException(PairingFailure.rateLimited: slow down)");
}

}  // namespace
}  // namespace vessa
