/*
 * Joins the shared sign-in form and the signed-in user into the content of one setup step, and
 * passes typing and presses back to that form. Typed text goes into the notifier behind
 * authFormProvider, and the next content() call reads it from there, so the model's own state is
 * two flags and a runner. signInStepContent() picks the layout from its arguments alone. Requests
 * leave through the runner, whose default spawns the form's coroutines, and their results come
 * back as changed form state.
 */
#include "state/setup_assistant/sign_in_step_model.h"

#include <memory>

#include "config/sign_in/reviewer_email.h"
#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/sign_in/auth_form.h"

namespace vessa {
namespace {

SignInStepButton backButton(const AuthFormState& form, const AppLocalizations& texts) {
  return {SignInStepAction::backToEmail, std::string(texts.setupBack()), false, !form.isLoading};
}

SignInStepButton signInButton(const AuthFormState& form, const AppLocalizations& texts) {
  return {SignInStepAction::signInWithPassword, std::string(texts.setupSign()), true, form.canSignInWithPassword()};
}

// The pointer is taken by value so that the coroutine frame owns a share of the notifier until the
// operation ends.
Task<void> perform(std::shared_ptr<AuthFormNotifier> form, Task<void> (AuthFormNotifier::*operation)()) {
  // Held here so that a step left mid-request leaves the form intact.
  co_await ((*form).*operation)();
}

// The three requests are spawned and outlast this call, while backToEmail has changed the form by
// the time it returns.
void runFormOperation(ProviderContainer& container, SignInStepAction action) {
  auto form = container.read(authFormProvider.notifier());
  switch (action) {
    case SignInStepAction::sendCode:
      spawn(perform(form, &AuthFormNotifier::sendSignInCode), "setup: send sign-in code");
      break;
    case SignInStepAction::verifyCode:
      spawn(perform(form, &AuthFormNotifier::verifySignInCode), "setup: verify sign-in code");
      break;
    case SignInStepAction::signInWithPassword:
      spawn(perform(form, &AuthFormNotifier::signInWithPassword), "setup: password sign-in");
      break;
    case SignInStepAction::backToEmail:
      form->backToEmail();
      break;
  }
}

}  // namespace

SignInStepContent signInStepContent(const std::optional<AuthUser>& user, const AuthFormState& form, bool useEmail,
                                    bool isReviewer, const AppLocalizations& texts) {
  SignInStepContent content;
  // A signed-in user outranks any form state, and the early return leaves hints, buttons and error
  // at their defaults.
  if (user) {
    content.layout = SignInStepLayout::signedIn;
    content.title = texts.setupReSigned();
    content.subtitle = texts.setupOneAccountLinksDevices();
    content.account = user->email && !user->email->empty() ? *user->email : std::string(texts.setupSigned());
    return content;
  }
  content.title = texts.setupSign();
  // Pairing shows only while the form is at its first step: a form already at enterCode goes on to
  // its code field even when useEmail is false.
  if (!useEmail && form.step == AuthStep::enterEmail) {
    content.layout = SignInStepLayout::pairing;
    content.subtitle = texts.commonPhoneOpenVessaLink();
    content.useEmailLabel = texts.setupSignEmailInstead();
    return content;
  }
  content.layout = SignInStepLayout::emailForm;
  const std::string email(trimWhiteSpace(form.email));
  content.emailHint = texts.setupEmail();
  content.codeHint = texts.setupDigitCode();
  content.passwordHint = texts.setupPassword();
  switch (form.step) {
    case AuthStep::enterCode:
      content.subtitle = texts.setupEnterCodeSentTo(email);
      content.showsCode = true;
      content.buttons = {backButton(form, texts),
                         {SignInStepAction::verifyCode, std::string(texts.setupVerify()), true, form.canVerify()}};
      break;
    case AuthStep::enterPassword:
      content.subtitle = texts.setupSignInAs(email);
      content.showsPassword = true;
      content.buttons = {backButton(form, texts), signInButton(form, texts)};
      break;
    case AuthStep::enterEmail:
      content.subtitle = texts.setupOneAccountLinksDevices2();
      content.showsEmail = true;
      // A reviewer gets e-mail and password together at the first step, with password sign-in in
      // place of the code request.
      content.showsPassword = isReviewer;
      if (isReviewer) {
        content.buttons = {signInButton(form, texts)};
      } else {
        content.buttons = {{SignInStepAction::sendCode, std::string(texts.setupSendCode()), true, form.canSendCode()}};
      }
      break;
  }
  content.error = form.error;
  content.showsProgress = form.isLoading;
  return content;
}

// The limit counts what the field already holds. With "1234" in the field and "5a678" inserted, 5
// and 6 are taken, the letter is skipped, and 7 and 8 are dropped because 4 + 2 reaches six.
std::string acceptedCodeInsertion(std::string_view current, std::string_view inserted) {
  std::string digits;
  for (char c : inserted) {
    if (c >= '0' && c <= '9' && current.size() + digits.size() < signInCodeLength) digits += c;
  }
  return digits;
}

SignInStepModel::SignInStepModel(ProviderContainer& container, Runner run)
    : container_(container), run_(std::move(run)) {
  // Filling in the default here lets run_ be called without a check. The lambda refers to the
  // container, which must outlive the model.
  if (!run_) run_ = [&container](SignInStepAction action) { runFormOperation(container, action); };
}

const AuthFormState& SignInStepModel::form() const { return *container_.read(authFormProvider); }

SignInStepContent SignInStepModel::content(const AppLocalizations& texts) const {
  const auto user = container_.read(authUserProvider);
  // This points into `user`, so that local has to stay alive until the content is built. A null
  // pointer means the provider has no value yet, which counts as nobody signed in.
  const auto* signedIn = user.valueOrNull();
  const auto& form = this->form();
  return signInStepContent(signedIn == nullptr ? std::nullopt : *signedIn, form, useEmail_,
                           form.isReviewerEmail(reviewerEmailAddress()), texts);
}

std::optional<std::string> SignInStepModel::emailToPrefill(std::string_view fieldText) {
  if (emailPrefilled_) return std::nullopt;
  const auto& email = form().email;
  // The flag stays unset on this path, so an address that reaches the form later can still be
  // handed out.
  if (email.empty() || email == fieldText) return std::nullopt;
  emailPrefilled_ = true;
  return email;
}

void SignInStepModel::emailTyped(std::string text) {
  // Set before the form changes, so the user's own text is not offered back to the field as a
  // prefill.
  emailPrefilled_ = true;
  container_.read(authFormProvider.notifier())->updateEmail(std::move(text));
}

void SignInStepModel::passwordTyped(std::string text) {
  container_.read(authFormProvider.notifier())->updatePassword(std::move(text));
}

void SignInStepModel::codeTyped(std::string text) {
  container_.read(authFormProvider.notifier())->updateCode(std::move(text));
  // Read after updateCode() because both this test and the verification work on the stored code.
  // The loading check keeps further edits from starting a second verification while a request
  // runs.
  const auto& form = this->form();
  if (trimWhiteSpace(form.code).size() == signInCodeLength && !form.isLoading) run_(SignInStepAction::verifyCode);
}

// No check of the button's enabled flag happens here; the form's send, verify and password
// operations test their own conditions and return early.
void SignInStepModel::press(SignInStepAction action) { run_(action); }

}  // namespace vessa
