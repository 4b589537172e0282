#pragma once

// The assistant's sign-in step: the signed-in confirmation, the pairing code
// first, or the e-mail form of the one sign-in form, with the fields kept in
// line with the form and a complete code verified at once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/sign_in/auth_form_state.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;
struct AuthUser;

enum class SignInStepLayout { signedIn, pairing, emailForm };
enum class SignInStepAction { sendCode, verifyCode, signInWithPassword, backToEmail };

struct SignInStepButton {
  SignInStepAction action = SignInStepAction::sendCode;
  std::string label;
  bool primary = false;
  bool enabled = false;
  bool operator==(const SignInStepButton&) const = default;
};

struct SignInStepContent {
  SignInStepLayout layout = SignInStepLayout::pairing;
  std::string title;
  std::string subtitle;
  // Signed in: the account's address, or "Signed in" without one.
  std::string account;
  // Pairing first: the way to the e-mail form.
  std::string useEmailLabel;
  bool showsEmail = false;
  bool showsCode = false;
  bool showsPassword = false;
  std::string emailHint;
  std::string codeHint;
  std::string passwordHint;
  std::optional<std::string> error;
  // Left to right.
  std::vector<SignInStepButton> buttons;
  bool showsProgress = false;
  bool operator==(const SignInStepContent&) const = default;
};

SignInStepContent signInStepContent(const std::optional<AuthUser>& user, const AuthFormState& form, bool useEmail,
                                    bool isReviewer, const AppLocalizations& texts);

inline constexpr std::size_t signInCodeLength = 6;

// What of `inserted` the code field takes at `position` of `current`: its
// digits, as many as fit in six.
std::string acceptedCodeInsertion(std::string_view current, std::string_view inserted);

// The step's own state over the form: whether the user chose e-mail over
// pairing and whether the e-mail field was already filled from the form.
// Made when the step shows, so every visit starts pairing first.
class SignInStepModel {
 public:
  // Runs a form operation; by default the form's own, which asks the
  // backend. Tests hand in their own.
  using Runner = std::function<void(SignInStepAction)>;
  explicit SignInStepModel(ProviderContainer& container, Runner run = {});

  SignInStepContent content(const AppLocalizations& texts) const;
  const AuthFormState& form() const;

  void useEmailInstead() { useEmail_ = true; }
  bool useEmail() const { return useEmail_; }

  // The form's e-mail for a field showing `fieldText`, once, and never after
  // the user typed in the field.
  std::optional<std::string> emailToPrefill(std::string_view fieldText);

  void emailTyped(std::string text);
  void passwordTyped(std::string text);
  // A complete code signs in without a press of "Verify".
  void codeTyped(std::string text);
  void press(SignInStepAction action);

 private:
  ProviderContainer& container_;
  Runner run_;
  bool useEmail_ = false;
  bool emailPrefilled_ = false;
};

}  // namespace vessa
