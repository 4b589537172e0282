/*
 * Checks the form's value type by itself, with no loop, client or container: what the fields let
 * the user start, how a copy treats the error, and which text a failure turns into. Two of the
 * tests walk a table of cases and put the case name in the trace, so a failure says which row
 * broke. A small helper builds most of the states and leaves the rest at their defaults.
 */
#include "state/sign_in/auth_form_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

AuthFormState with(std::string email, std::string code = "", std::string password = "", bool loading = false) {
  AuthFormState state;
  state.email = std::move(email);
  state.code = std::move(code);
  state.password = std::move(password);
  state.isLoading = loading;
  return state;
}

TEST(AuthFormState, enabling_values_judge_trimmed_fields_and_the_loading_flag) {
  struct Case {
    const char* name;
    AuthFormState state;
    bool sendCode;
    bool verify;
    bool password;
  };
  // Each answer looks at its own fields: the second row lacks an at sign and still may verify, but
  // can neither send a code nor use its password. The code is counted after trimming, so "123456 "
  // passes with six digits and " 1234567" fails with seven. The password is not trimmed, so one
  // blank is enough.
  const Case cases[] = {
      {"address with blanks", with("  me@example.com "), true, false, false},
      {"no at sign", with("me.example.com", "123456", "pw"), false, true, false},
      {"six digits with a trailing blank", with("me@x", "123456 "), true, true, false},
      {"five digits", with("me@x", "12345"), true, false, false},
      {"seven digits", with("me@x", " 1234567"), true, false, false},
      {"password typed", with("me@x", "", "secret"), true, false, true},
      {"a blank password still counts", with("me@x", "", " "), true, false, true},
      {"while loading nothing starts", with("me@x", "123456", "secret", true), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.canSendCode(), c.sendCode);
    EXPECT_EQ(c.state.canVerify(), c.verify);
    EXPECT_EQ(c.state.canSignInWithPassword(), c.password);
  }
}

TEST(AuthFormState, reviewer_address_ignores_case_and_blanks_and_an_empty_setting_matches_nobody) {
  EXPECT_TRUE(with(" Review@Example.COM ").isReviewerEmail("review@example.com"));
  EXPECT_FALSE(with("other@example.com").isReviewerEmail("review@example.com"));
  // Two empty strings would be equal in a plain comparison, so the empty setting needs a check of
  // its own.
  EXPECT_FALSE(with("").isReviewerEmail(""));
}

TEST(AuthFormState, copy_with_keeps_the_error_unless_asked_and_can_clear_it) {
  // The error is passed as a function so that three wishes stay apart: no function keeps the old
  // error, a function returning text sets it, and one returning an empty optional clears it.
  AuthFormState failed = with("me@x").copyWith({.error = [] { return std::optional<std::string>("Wrong code"); }});
  EXPECT_EQ(failed.error, "Wrong code");
  const AuthFormState typed = failed.copyWith({.code = "1"});
  EXPECT_EQ(typed.error, "Wrong code");
  EXPECT_EQ(typed.code, "1");
  const AuthFormState cleared = typed.copyWith({.error = [] { return std::optional<std::string>(); }});
  EXPECT_EQ(cleared.error, std::nullopt);
  EXPECT_EQ(cleared.email, "me@x");
}

TEST(AuthFormState, error_messages_show_the_backend_text_the_keyring_message_or_a_plain_retry) {
  const SecureStorageUnavailableException keyring("NoKeyring", "no keyring");
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string expected;
  };
  // The last row matters because rethrowing a null exception_ptr is undefined, so the function has
  // to answer for it without rethrowing.
  const Case cases[] = {
      {"auth refusal", std::make_exception_ptr(AuthApiError(403, "otp_expired", "Token has expired or is invalid")),
       "Token has expired or is invalid"},
      {"keyring", std::make_exception_ptr(keyring), secureStorageUnavailableMessageFor(keyring)},
      {"other app error", std::make_exception_ptr(StateError("boom")), "Something went wrong. Please try again."},
      {"anything else", std::make_exception_ptr(std::runtime_error("x")), "Something went wrong. Please try again."},
      {"nothing", nullptr, "Something went wrong. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(authFormErrorMessage(c.error), c.expected);
  }
}

}  // namespace
}  // namespace vessa
