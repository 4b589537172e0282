/*
 * Checks the mapping from a sign-in form state to what one screen shows: texts, visible fields,
 * buttons, error and restore notice. Each test builds an AuthFormState, hands it to
 * signInViewModel with a text table and compares the returned value, so no request or widget takes
 * part. The first test walks the steps through a table of cases; the later ones change one input
 * at a time, such as a running request, an error or a failed restore. The legal hint is also built
 * directly from the tables of three languages.
 */
#include "state/sign_in/sign_in_view_model.h"

#include <gtest/gtest.h>

#include <array>

#include "l10n/gen/app_localizations_en.h"

namespace vessa {
namespace {

// The function-local static is built on first use and lives until the program ends, so the
// returned reference stays valid in every test that shares it.
const AppLocalizations& texts() {
  static const AppLocalizationsEn english("en");
  return english;
}

// Code and password default to empty, so a case spells out only what its step needs. Loading and
// error keep their AuthFormState defaults until a test sets them on the returned copy.
AuthFormState form(AuthStep step, std::string email, std::string code = "", std::string password = "") {
  AuthFormState state;
  state.step = step;
  state.email = std::move(email);
  state.code = std::move(code);
  state.password = std::move(password);
  return state;
}

using Fields = std::array<bool, 3>;  // e-mail, code, password

TEST(SignInViewModel, each_step_shows_its_title_subtitle_fields_and_buttons) {
  // Shared by the code and password cases, where going back is enabled whether or not the step's
  // own action is. The e-mail cases expect no such button.
  const SignInButton back{SignInAction::backToEmail, "Go back", true};
  struct Case {
    const char* name;
    AuthFormState form;
    // Passed on as a separate argument, so these cases set it by hand next to the address rather
    // than having it derived from the address.
    bool reviewer;
    std::string title;
    std::string subtitle;
    Fields fields;
    std::vector<SignInButton> buttons;
  };
  // Whitespace around the input must not count: "12345" is one digit short and leaves Verify
  // disabled, while "123456 " has its six digits despite the trailing space and enables it. The
  // subtitles likewise name the address without the spaces or tab around it.
  const Case cases[] = {
      {"empty e-mail step", form(AuthStep::enterEmail, ""), false, "Sign in to Vessa Link",
       "Access your computers, AI agents, files, and displays with one account.", {true, false, false},
       {{SignInAction::sendCode, "Send code", false}}},
      {"an address enables sending", form(AuthStep::enterEmail, " me@example.com "), false, "Sign in to Vessa Link",
       "Access your computers, AI agents, files, and displays with one account.", {true, false, false},
       {{SignInAction::sendCode, "Send code", true}}},
      {"the reviewer gets a password instead of a code", form(AuthStep::enterEmail, "Review@Example.com"), true,
       "Sign in to Vessa Link", "Access your computers, AI agents, files, and displays with one account.",
       {true, false, true}, {{SignInAction::signInWithPassword, "Sign in", false}}},
      {"the reviewer's typed password enables sign-in", form(AuthStep::enterEmail, "review@example.com", "", "pw"),
       true, "Sign in to Vessa Link", "Access your computers, AI agents, files, and displays with one account.",
       {true, false, true}, {{SignInAction::signInWithPassword, "Sign in", true}}},
      {"code step names the trimmed address", form(AuthStep::enterCode, "  me@example.com\t", "12345"), false,
       "Enter code", "Enter the 6-digit code sent to me@example.com.", {false, true, false},
       {{SignInAction::verifyCode, "Verify", false}, back}},
      {"six digits enable verifying", form(AuthStep::enterCode, "me@example.com", "123456 "), false, "Enter code",
       "Enter the 6-digit code sent to me@example.com.", {false, true, false},
       {{SignInAction::verifyCode, "Verify", true}, back}},
      {"password step names the trimmed address", form(AuthStep::enterPassword, " me@example.com", "", "pw"), false,
       "Enter password", "Sign in as me@example.com.", {false, false, true},
       {{SignInAction::signInWithPassword, "Sign in", true}, back}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SignInViewModel view = signInViewModel(c.form, c.reviewer, texts());
    EXPECT_EQ(view.title, c.title);
    EXPECT_EQ(view.subtitle, c.subtitle);
    // The outer parentheses are needed because the preprocessor would otherwise take the commas
    // inside the braces as separators between macro arguments.
    EXPECT_EQ((Fields{view.showsEmail, view.showsCode, view.showsPassword}), c.fields);
    // Compares action, label, enabled flag and order at once, so a missing or extra button fails
    // too.
    EXPECT_EQ(view.buttons, c.buttons);
    EXPECT_FALSE(view.showsProgress);
    EXPECT_EQ(view.error, std::nullopt);
  }
}

TEST(SignInViewModel, a_running_request_shows_progress_and_disables_the_step_action_but_not_going_back) {
  for (AuthStep step : {AuthStep::enterEmail, AuthStep::enterCode, AuthStep::enterPassword}) {
    // Address, six digits and password are all filled in, enough to enable each step's action when
    // idle. A disabled action can therefore come only from isLoading.
    AuthFormState state = form(step, "me@example.com", "123456", "pw");
    state.isLoading = true;
    const SignInViewModel view = signInViewModel(state, false, texts());
    EXPECT_TRUE(view.showsProgress);
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(view.buttons.empty());
    EXPECT_FALSE(view.buttons.front().enabled);
    for (const auto& button : view.buttons) {
      // One comparison covers both kinds of button: the right side is true for going back and
      // false for anything else.
      EXPECT_EQ(button.enabled, button.action == SignInAction::backToEmail);
    }
  }
}

// The hint is one sentence in the reader's language: its joins come from
// the table too, so no English word sits between the links.
TEST(SignInViewModel, the_legal_hint_reads_as_one_sentence_of_the_table) {
  struct Case {
    const char* language;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"en", "By signing in, you agree to our Terms and Privacy Policy."},
      {"de", "Mit der Anmeldung stimmst du unseren Nutzungsbedingungen und Datenschutzerklärung zu."},
      {"nl", "Door in te loggen ga je akkoord met onze Voorwaarden en Privacybeleid."},
  };
  for (const Case& c : cases) {
    const auto table = lookupAppLocalizations(AppLocale{c.language});
    const SignInLegalHintText hint = signInLegalHintText(*table);
    // The five parts are joined without separators, so the spaces have to be in the table's own
    // texts. The German sentence also needs words after the second link, which is why the end is a
    // text of its own and not a fixed full stop.
    EXPECT_EQ(hint.lead + hint.terms + hint.conjunction + hint.privacyPolicy + hint.end, c.sentence) << c.language;
  }
}

TEST(SignInViewModel, the_error_and_the_legal_hint_show_on_every_step) {
  const SignInLegalHintText hint{"By signing in, you agree to our ", "Terms", " and ", "Privacy Policy", "."};
  for (AuthStep step : {AuthStep::enterEmail, AuthStep::enterCode, AuthStep::enterPassword}) {
    AuthFormState state = form(step, "me@example.com");
    state.error = "Token has expired or is invalid";
    const SignInViewModel view = signInViewModel(state, false, texts());
    EXPECT_EQ(view.error, "Token has expired or is invalid");
    EXPECT_EQ(view.legalHint, hint);
    EXPECT_EQ(view.emailHint, "Email");
    EXPECT_EQ(view.codeHint, "6-digit code");
    EXPECT_EQ(view.passwordHint, "Password");
  }
}

TEST(SignInViewModel, an_unreadable_stored_sign_in_is_told_above_the_form_with_a_retry_while_nothing_runs) {
  const std::string reason = "Can't access your desktop keyring.\nDetails: KeyringLocked: locked";
  EXPECT_EQ(signInViewModel(form(AuthStep::enterEmail, ""), false, texts()).restoreProblem, std::nullopt);
  // The notice stays in both passes; only its retry button changes, enabled when idle and disabled
  // while loading.
  for (bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "while a request runs" : "idle");
    AuthFormState state = form(AuthStep::enterEmail, "");
    state.isLoading = loading;
    const SignInViewModel view = signInViewModel(state, false, texts(), reason);
    ASSERT_TRUE(view.restoreProblem.has_value());
    EXPECT_EQ(view.restoreProblem->lead, "Your saved sign-in couldn't be read.");
    EXPECT_EQ(view.restoreProblem->reason, reason);
    EXPECT_EQ(view.restoreProblem->retry, (SignInButton{SignInAction::retryRestore, "Try again", !loading}));
    EXPECT_TRUE(view.showsEmail) << "signing in anew stays possible";
  }
}

}  // namespace
}  // namespace vessa
