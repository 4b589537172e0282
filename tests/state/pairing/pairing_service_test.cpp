/*
 * Plays pairing through between several app instances and a backend: a signed-in one issues a
 * code, another consumes it and ends up on the same account. The tests also cover the refusals,
 * namely a used code, an expired one and too many tries. Signing in completes in the background,
 * so they wait with runUntil before comparing user ids.
 */
#include <gtest/gtest.h>

#include <string>

#include "l10n/gen/app_localizations.h"
#include "state/pairing/pairing_service.h"
#include "../devices/account_actions_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using test::AccountActionsTest;

TEST_F(AccountActionsTest, a_signed_out_computer_joins_the_account_with_the_code_another_one_shows) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  auto& c = startApp("c");
  signIn(a);
  const std::string code = issueOn(a);
  ASSERT_EQ(code.size(), 6U);
  // Splits the six digits as 3 + 3 with a blank between, the way a person may type them.
  EXPECT_EQ(consumeOn(b, code.substr(0, 3) + " " + code.substr(3)), std::nullopt) << "typed with a blank";
  ASSERT_TRUE(runUntil([&] { return b.userId().has_value(); }));
  EXPECT_EQ(b.userId(), a.userId());
  EXPECT_EQ(consumeOn(c, code), PairingFailure::invalid) << "a code works once";
  EXPECT_EQ(c.userId(), std::nullopt);
  EXPECT_EQ(consumeOn(c, "12345"), PairingFailure::invalid) << "five digits";
}

TEST_F(AccountActionsTest, expired_wrong_and_too_many_codes_give_their_texts) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  signIn(a);
  const std::string code = issueOn(a);
  // Past the code's lifetime, yet before any attempt, so the next consume meets a code that is
  // correct but too old.
  moveServerClock(11 * 60);
  const auto expired = consumeOn(b, code);
  ASSERT_EQ(expired, PairingFailure::expired);
  EXPECT_EQ(pairingFailureMessage(*test::english, *expired), "That code expired. Show a new one on your phone.");
  // Picks a code that surely differs from the issued one, should that happen to be all zeros.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // Counting starts at 2 because the expired try above was the first: 1 + 4 makes five, and the
  // sixth try is refused even with a valid code.
  for (int guess = 2; guess <= 5; ++guess) {
    EXPECT_EQ(consumeOn(b, wrong), PairingFailure::invalid) << "guess " << guess;
  }
  // Issued after the clock moved and after the wrong guesses, so neither age nor a chance match
  // can explain the refusal.
  const std::string fresh = issueOn(a);
  const auto limited = consumeOn(b, fresh);
  ASSERT_EQ(limited, PairingFailure::rateLimited) << "after five wrong codes even the right one waits";
  EXPECT_EQ(pairingFailureMessage(*test::english, *limited), "Too many tries. Wait 10 minutes.");
  EXPECT_EQ(b.userId(), std::nullopt);
}

TEST_F(AccountActionsTest, a_pairing_token_hash_signs_in_once) {
  auto& a = startApp("a");
  auto& b = startApp("b");
  auto& c = startApp("c");
  signIn(a);
  const std::string code = issueOn(a);
  // Sends the consume request by hand to get at the token hash itself; consumeOn would go on to
  // sign the computer in and use the hash up.
  HttpRequest request;
  request.method = "POST";
  request.url = backend_.url() + "/functions/v1/vessa_link-pairing";
  request.headers = {{"apikey", backend_.publishableKey()},
                     {"authorization", "Bearer " + backend_.publishableKey()},
                     {"content-type", "application/json"}};
  request.body = toJsonText(Json{{"action", "consume"}, {"installation_id", "raw"}, {"code", code}});
  const HttpResponse answer = run(createSupabaseInnerClient()->send(std::move(request)));
  ASSERT_EQ(answer.status, 200);
  const std::string tokenHash = readPairingTokenHash(answer.body);
  codes_.push_back(tokenHash);
  run(b.client->verifyOtpTokenHash(tokenHash));
  ASSERT_TRUE(runUntil([&] { return b.userId().has_value(); }));
  // The hash was spent by b, so the same call must now fail and leave c signed out.
  EXPECT_NE(failureOf(c.client->verifyOtpTokenHash(tokenHash)), nullptr);
  EXPECT_EQ(c.userId(), std::nullopt);
}

}  // namespace
}  // namespace vessa
