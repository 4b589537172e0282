/*
 * Turns a form state into the finished content of the sign-in view, reading nothing but its
 * arguments and the localization tables. The parts common to all steps are filled first, then the
 * switch adds the title, subtitle, fields and buttons of the current step. Whether a button is
 * enabled comes from the form's own checks, so the view needs no rules of its own.
 */
#include "state/sign_in/sign_in_view_model.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

SignInLegalHintText signInLegalHintText(const AppLocalizations& texts) {
  return {std::string(texts.commonBySigningAgreeOur()), std::string(texts.commonTerms()),
          std::string(texts.commonLegalHintJoin()), std::string(texts.commonPrivacyPolicy()),
          std::string(texts.commonLegalHintEnd())};
}

// The catch-all failure is recognised by comparing its English text, so this must use the same
// table entry as authFormErrorMessage; with another entry the message would stay English in a
// translated view. An absent error matches nothing and stays absent.
SignInViewModel signInViewModel(const AuthFormState& form, bool isReviewer, const AppLocalizations& texts,
                                const std::optional<std::string>& restoreProblem) {
  SignInViewModel view;
  if (restoreProblem) {
    view.restoreProblem =
        SignInRestoreProblem{std::string(texts.setupSavedSignInUnreadable()),
                             *restoreProblem,
                             {SignInAction::retryRestore, std::string(texts.bootstrapTryAgain()), !form.isLoading}};
  }
  view.emailHint = texts.setupEmail();
  view.codeHint = texts.setupDigitCode();
  view.passwordHint = texts.profilePassword();
  view.showsProgress = form.isLoading;
  // The form keeps its own catch-all failure in English; a backend's or the
  // keyring's text stays as it came.
  view.error = form.error == englishAppLocalizations().setupSomethingWentWrongTryAgain()
                   ? std::optional<std::string>(texts.setupSomethingWentWrongTryAgain())
                   : form.error;
  view.legalHint = signInLegalHintText(texts);
  // A trimmed view into the form's own string, used for the subtitles; the form keeps what was
  // typed.
  const std::string_view email = trimWhiteSpace(form.email);
  const SignInButton back{SignInAction::backToEmail, std::string(texts.previewGoBack()), true};
  const SignInButton signIn{SignInAction::signInWithPassword, std::string(texts.setupSign()), form.canSignInWithPassword()};
  switch (form.step) {
    case AuthStep::enterCode:
      view.title = texts.accountEnterCode();
      view.subtitle = texts.accountEnterDigitCodeSent(email);
      view.showsCode = true;
      view.buttons = {{SignInAction::verifyCode, std::string(texts.bootstrapVerify()), form.canVerify()}, back};
      break;
    case AuthStep::enterPassword:
      view.title = texts.accountEnterPassword();
      view.subtitle = texts.accountSignAs(email);
      view.showsPassword = true;
      view.buttons = {signIn, back};
      break;
    case AuthStep::enterEmail:
      view.title = texts.accountSignVessaLink();
      view.subtitle = texts.accountAccessComputersAiAgents();
      view.showsEmail = true;
      // The reviewer enters e-mail and password together on this first step, so the sign-in button
      // replaces the code button and there is no step to go back to.
      view.showsPassword = isReviewer;
      if (isReviewer) {
        view.buttons = {signIn};
      } else {
        view.buttons = {{SignInAction::sendCode, std::string(texts.setupSendCode()), form.canSendCode()}};
      }
      break;
  }
  return view;
}

}  // namespace vessa
