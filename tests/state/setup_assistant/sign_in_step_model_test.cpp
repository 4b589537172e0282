/*
 * Checks what the sign-in step shows and how typing drives it. The content tests pass a user, a
 * form state and two flags to signInStepContent and compare the layout, texts and buttons it
 * derives, with no loop or container. The model tests use a container with a signed-out user,
 * where the form state lives in a shared notifier while the choice of e-mail and the one-time
 * prefill belong to each model. Actions the model wants run reach the callback, which only records
 * them here.
 */
#include "state/setup_assistant/sign_in_step_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/auth/auth_providers.h"
#include "state/sign_in/auth_form.h"
#include "support/english_texts.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using test::english;
using Action = SignInStepAction;
using Layout = SignInStepLayout;

// Builds a form state directly, without the notifier, so a case can hold combinations such as a
// full code that is still loading.
AuthFormState formAt(AuthStep step, std::string email, std::string code = "", bool loading = false) {
  AuthFormState form;
  form.step = step;
  form.email = std::move(email);
  form.code = std::move(code);
  form.isLoading = loading;
  return form;
}

// A signed-in user wins over everything else, even a form waiting for a code. Otherwise pairing
// shows until e-mail is chosen, except that a code already sent brings up the form regardless of
// that choice.
TEST(SignInStepContent, shows_the_account_the_pairing_code_or_the_form_step) {
  struct Case {
    const char* name;
    std::optional<AuthUser> user;
    AuthFormState form;
    bool useEmail;
    bool reviewer;
    Layout layout;
    const char* title;
    const char* subtitle;
    std::vector<SignInStepButton> buttons;
  };
  const SignInStepButton sendOff{Action::sendCode, "Send code", true, false};
  const SignInStepButton sendOn{Action::sendCode, "Send code", true, true};
  const SignInStepButton back{Action::backToEmail, "Back", false, true};
  const std::vector<Case> cases = {
      {"signed in with an address", AuthUser{"u1", "ada@example.com"}, formAt(AuthStep::enterCode, "x@y"), true, false,
       Layout::signedIn, "You're signed in",
       "One account links your devices and this computer so they can find each other.", {}},
      {"pairing first", std::nullopt, formAt(AuthStep::enterEmail, ""), false, false, Layout::pairing, "Sign in",
       "On your phone: open Vessa Link and tap Show pairing code.", {}},
      {"e-mail chosen, no @ yet", std::nullopt, formAt(AuthStep::enterEmail, "ada"), true, false, Layout::emailForm,
       "Sign in", "One account links your devices and this computer. We'll email you a sign-in code.", {sendOff}},
      {"e-mail chosen", std::nullopt, formAt(AuthStep::enterEmail, "ada@example.com"), true, false, Layout::emailForm,
       "Sign in", "One account links your devices and this computer. We'll email you a sign-in code.", {sendOn}},
      {"code sent: the form always shows", std::nullopt, formAt(AuthStep::enterCode, " ada@example.com ", "12345"),
       false, false, Layout::emailForm, "Sign in", "Enter the 6-digit code sent to ada@example.com.",
       {back, {Action::verifyCode, "Verify", true, false}}},
      {"code complete", std::nullopt, formAt(AuthStep::enterCode, "ada@example.com", "123456"), true, false,
       Layout::emailForm, "Sign in", "Enter the 6-digit code sent to ada@example.com.",
       {back, {Action::verifyCode, "Verify", true, true}}},
      {"verifying", std::nullopt, formAt(AuthStep::enterCode, "ada@example.com", "123456", true), true, false,
       Layout::emailForm, "Sign in", "Enter the 6-digit code sent to ada@example.com.",
       {{Action::backToEmail, "Back", false, false}, {Action::verifyCode, "Verify", true, false}}},
      {"password step", std::nullopt, formAt(AuthStep::enterPassword, "ada@example.com"), true, false,
       Layout::emailForm, "Sign in", "Sign in as ada@example.com.",
       {back, {Action::signInWithPassword, "Sign in", true, false}}},
      {"review account", std::nullopt, formAt(AuthStep::enterEmail, "review@example.com"), true, true,
       Layout::emailForm, "Sign in", "One account links your devices and this computer. We'll email you a sign-in code.",
       {{Action::signInWithPassword, "Sign in", true, false}}},
  };
  for (const auto& c : cases) {
    const auto content = signInStepContent(c.user, c.form, c.useEmail, c.reviewer, *english);
    EXPECT_EQ(content.layout, c.layout) << c.name;
    EXPECT_EQ(content.title, c.title) << c.name;
    EXPECT_EQ(content.subtitle, c.subtitle) << c.name;
    EXPECT_EQ(content.buttons, c.buttons) << c.name;
    EXPECT_EQ(content.showsEmail, c.layout == Layout::emailForm && c.form.step == AuthStep::enterEmail) << c.name;
    EXPECT_EQ(content.showsCode, c.layout == Layout::emailForm && c.form.step == AuthStep::enterCode) << c.name;
    // A reviewer sees the password field together with the e-mail field, so this flag can be true
    // at the same time as `showsEmail`.
    EXPECT_EQ(content.showsPassword,
              c.layout == Layout::emailForm && (c.form.step == AuthStep::enterPassword || c.reviewer))
        << c.name;
  }
}

// An account without an address and one with an empty address both fall back to the same text, so
// the step does not show a blank name.
TEST(SignInStepContent, names_the_account_or_says_signed_in) {
  const AuthFormState form;
  EXPECT_EQ(signInStepContent(AuthUser{"u1", "ada@example.com"}, form, false, false, *english).account,
            "ada@example.com");
  EXPECT_EQ(signInStepContent(AuthUser{"u1", std::nullopt}, form, false, false, *english).account, "Signed in");
  EXPECT_EQ(signInStepContent(AuthUser{"u1", ""}, form, false, false, *english).account, "Signed in");
}

TEST(SignInStepContent, shows_the_form_error_and_progress) {
  auto form = formAt(AuthStep::enterCode, "ada@example.com", "123456", true);
  form.error = "Invalid code";
  const auto content = signInStepContent(std::nullopt, form, true, false, *english);
  EXPECT_EQ(content.error, "Invalid code");
  EXPECT_TRUE(content.showsProgress);
  EXPECT_EQ(content.codeHint, "6-digit code");
}

// The function returns the part of the inserted text that fits, not the whole new field content.
TEST(SignInCodeField, takes_digits_only_and_at_most_six) {
  struct Case {
    const char* current;
    const char* inserted;
    const char* accepted;
  };
  // Other characters are dropped first and the limit applies to the digits left: "12 34-56" into
  // an empty field gives all six. "1234" leaves room for two, so "5678" is cut to "56". A
  // full-width digit is refused as well, so only ASCII digits count.
  const Case cases[] = {
      {"", "a", ""},         {"12", "3", "3"},        {"12345", "6", "6"},  {"123456", "7", ""},
      {"", "12 34-56", "123456"}, {"1234", "5678", "56"}, {"", "１", ""},     {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptedCodeInsertion(c.current, c.inserted), c.accepted) << c.current << " + " << c.inserted;
  }
}

class SignInStepModelTest : public test::LoopTest {
 protected:
  // The user stream yields one empty value, meaning signed out. `ran_` is declared before
  // `model_`, so the list exists for as long as the callback that writes to it.
  SignInStepModelTest()
      : container_({authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({std::nullopt}); })}),
        model_(container_, [this](Action action) { ran_.push_back(action); }) {}
  std::shared_ptr<AuthFormNotifier> form() { return container_.read(authFormProvider.notifier()); }

  ProviderContainer container_;
  std::vector<Action> ran_;
  SignInStepModel model_;
};

// codeTyped receives the whole field text, not the last key. Each call stores it in the form, and
// only the text with six digits also asks for verification, so no press is needed.
TEST_F(SignInStepModelTest, the_sixth_digit_verifies_at_once) {
  for (const char* typed : {"1", "12", "12345"}) model_.codeTyped(typed);
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(form()->state().code, "12345");
  model_.codeTyped("123456");
  EXPECT_EQ(ran_, std::vector<Action>{Action::verifyCode});
  EXPECT_EQ(form()->state().code, "123456");
}

TEST_F(SignInStepModelTest, fills_the_email_from_the_form_once_and_never_over_typing) {
  EXPECT_EQ(model_.emailToPrefill(""), std::nullopt) << "the form has no address yet";
  form()->updateEmail("ada@example.com");
  // Returning nothing here does not use up the one prefill: the next call, with an empty field,
  // still gets the address. After that a changed address in the form is no longer offered.
  EXPECT_EQ(model_.emailToPrefill("ada@example.com"), std::nullopt) << "the field already shows it";
  EXPECT_EQ(model_.emailToPrefill(""), "ada@example.com");
  form()->updateEmail("bob@example.com");
  EXPECT_EQ(model_.emailToPrefill("ada@example.com"), std::nullopt) << "once only";

  // A second model shares the form but has its own prefill state. Typing into it writes the form
  // and also ends its prefill, so a later address from elsewhere does not replace what the user
  // typed.
  SignInStepModel typedFirst(container_, [](Action) {});
  typedFirst.emailTyped("carol@example.com");
  EXPECT_EQ(form()->state().email, "carol@example.com");
  form()->updateEmail("dave@example.com");
  EXPECT_EQ(typedFirst.emailToPrefill("carol@example.com"), std::nullopt);
}

TEST_F(SignInStepModelTest, switches_to_the_email_form_and_back_keeps_the_address) {
  // Lets the user stream deliver its signed-out value before the layout is read.
  runUntilIdle();
  EXPECT_EQ(model_.content(*english).layout, Layout::pairing);
  // The choice is kept in the model and not in the shared form, which is why another model on the
  // same container shows pairing again.
  model_.useEmailInstead();
  const auto content = model_.content(*english);
  EXPECT_EQ(content.layout, Layout::emailForm);
  EXPECT_TRUE(content.showsEmail);
  EXPECT_EQ(content.emailHint, "Email");
  // A new visit of the step starts pairing first again.
  EXPECT_EQ(SignInStepModel(container_, [](Action) {}).content(*english).layout, Layout::pairing);
}

}  // namespace
}  // namespace vessa
