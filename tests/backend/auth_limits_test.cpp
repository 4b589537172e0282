#include <gtest/gtest.h>

#include <map>

#include "backend/support/backend_server.h"

namespace vessa::backend_test {
namespace {

constexpr const char* kPairing = "/functions/v1/vessa_link-pairing";

enum class Secret { signInCode, pairingCode };

// Guesses one kind of code for many subjects (addresses for sign-in codes,
// installations for pairing codes), knowing the right answer for each.
class Guesser {
 public:
  Guesser(const BackendServer& server, Secret secret) : server_(server), secret_(secret) {
    if (secret_ == Secret::pairingCode) issuerToken_ = accessTokenOf(server_.signIn("issuer@example.com"));
  }

  HttpReply guess(const std::string& subject, bool right) {
    const std::string code = codeFor(subject);
    const std::string tried = right ? code : otherCode(code);
    if (right) codes_.erase(secret_ == Secret::signInCode ? subject : std::string());
    if (secret_ == Secret::signInCode) {
      return server_.call("POST", "/auth/v1/verify",
                          Json{{"type", "email"}, {"email", subject + "@example.com"}, {"token", tried}});
    }
    return server_.call("POST", kPairing, Json{{"action", "consume"}, {"installation_id", subject}, {"code", tried}},
                        server_.publishableKey());
  }

  int wrongStatus() const { return secret_ == Secret::signInCode ? 403 : 404; }
  int lockedStatus() const { return secret_ == Secret::signInCode ? 403 : 429; }

 private:
  static std::string otherCode(const std::string& code) {
    std::string other = code;
    other.back() = code.back() == '0' ? '1' : '0';
    return other;
  }

  // A sign-in code is mailed per address; one pairing code serves every
  // installation until it is used.
  std::string codeFor(const std::string& subject) {
    const std::string key = secret_ == Secret::signInCode ? subject : std::string();
    if (const auto found = codes_.find(key); found != codes_.end()) return found->second;
    std::string code;
    if (secret_ == Secret::signInCode) {
      const std::string email = subject + "@example.com";
      EXPECT_EQ(server_.call("POST", "/auth/v1/otp", Json{{"email", email}}).status, 200);
      code = server_.lastCode(email);
    } else {
      const HttpReply issued =
          server_.call("POST", kPairing, Json{{"action", "issue"}, {"carrier", "email"}}, issuerToken_);
      EXPECT_EQ(issued.status, 200) << issued.body;
      code = issued.json().value("code", "");
    }
    codes_[key] = code;
    return code;
  }

  const BackendServer& server_;
  Secret secret_;
  std::string issuerToken_;
  std::map<std::string, std::string> codes_;
};

TEST(BackendGuessLimits, wrong_codes_spread_over_many_subjects_lock_everyone_only_past_the_common_bound) {
  struct Case {
    const char* name;
    Secret secret;
    // Wrong guesses, five per subject before moving to the next one: the most
    // one sign-in code or one installation is allowed.
    int wrongGuesses;
    bool freshSubjectLocked;
  };
  const Case cases[] = {
      // Every local client is 127.0.0.1: one installation's slips must not
      // lock pairing for the others.
      {"pairing: one installation's five", Secret::pairingCode, 5, false},
      {"pairing: nineteen over four installations", Secret::pairingCode, 19, false},
      {"pairing: twenty over four installations", Secret::pairingCode, 20, true},
      {"sign-in: one address's five", Secret::signInCode, 5, false},
      {"sign-in: nineteen over four addresses", Secret::signInCode, 19, false},
      // A sign-in lock holds the guessed address only (below).
      {"sign-in: twenty over four addresses", Secret::signInCode, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendServer server;
    Guesser guesser(server, c.secret);
    for (int i = 0; i < c.wrongGuesses; ++i) {
      ASSERT_EQ(guesser.guess("guess" + std::to_string(i / 5), false).status, guesser.wrongStatus()) << i;
    }
    const HttpReply fresh = guesser.guess("fresh", true);
    if (!c.freshSubjectLocked) {
      EXPECT_EQ(fresh.status, 200) << fresh.body;
      continue;
    }
    EXPECT_EQ(fresh.status, guesser.lockedStatus()) << fresh.body;
    server.advanceClock(10 * 60 + 1);
    const HttpReply later = guesser.guess("later", true);
    EXPECT_EQ(later.status, 200) << later.body;
  }
}

TEST(BackendGuessLimits, wrong_sign_in_codes_lock_their_own_address_and_never_another_account) {
  BackendServer server;
  const auto verify = [&](const std::string& email, const std::string& code) {
    return server.call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", email}, {"token", code}});
  };
  const auto newCode = [&](const std::string& email) {
    EXPECT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", email}}).status, 200);
    return server.lastCode(email);
  };
  const auto wrong = [](std::string code) {
    code.back() = code.back() == '0' ? '1' : '0';
    return code;
  };
  // Twenty wrong guesses at one address, over four of its codes.
  const std::string guessed = "guessed@example.com";
  for (int round = 0; round < 4; ++round) {
    const std::string code = newCode(guessed);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(verify(guessed, wrong(code)).status, 403) << round << "/" << i;
  }
  const HttpReply locked = verify(guessed, newCode(guessed));
  EXPECT_EQ(locked.status, 403) << locked.body;
  // The lock answers like a wrong code, so clients need no new case.
  EXPECT_EQ(locked.json().value("error_code", ""), "otp_expired");

  const std::string other = "other@example.com";
  const HttpReply signedIn = verify(other, newCode(other));
  EXPECT_EQ(signedIn.status, 200) << "another account's right code was refused: " << signedIn.body;

  server.advanceClock(10 * 60 + 1);
  EXPECT_EQ(verify(guessed, newCode(guessed)).status, 200) << "the lock outlived its ten minutes";
}

}  // namespace
}  // namespace vessa::backend_test
