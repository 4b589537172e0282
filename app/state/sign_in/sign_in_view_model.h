#pragma once

// What the sign-in view shows for a form state: texts, fields, buttons,
// progress and error. GTK-free so every step is tested without a window.

#include <optional>
#include <string>
#include <vector>

#include "state/sign_in/auth_form_state.h"

namespace vessa {

class AppLocalizations;

enum class SignInAction { sendCode, signInWithPassword, verifyCode, backToEmail, retryRestore };

struct SignInButton {
  SignInAction action = SignInAction::sendCode;
  std::string label;
  bool enabled = false;
  bool operator==(const SignInButton&) const = default;
};

// The sentence under the form: lead, the terms link, the conjunction, the
// privacy link and its end, each from the table ("and" and "." in English).
struct SignInLegalHintText {
  std::string lead;
  std::string terms;
  std::string conjunction;
  std::string privacyPolicy;
  std::string end;
  bool operator==(const SignInLegalHintText&) const = default;
};

// Above the form when the stored sign-in could not be read: why, and a way
// to read it again.
struct SignInRestoreProblem {
  std::string lead;
  std::string reason;
  SignInButton retry;
  bool operator==(const SignInRestoreProblem&) const = default;
};

struct SignInViewModel {
  std::string title;
  std::string subtitle;
  bool showsEmail = false;
  bool showsCode = false;
  bool showsPassword = false;
  std::string emailHint;
  std::string codeHint;
  std::string passwordHint;
  // The primary action first.
  std::vector<SignInButton> buttons;
  bool showsProgress = false;
  std::optional<std::string> error;
  SignInLegalHintText legalHint;
  std::optional<SignInRestoreProblem> restoreProblem;
  bool operator==(const SignInViewModel&) const = default;
};

// `isReviewer` is the form's isReviewerEmail for the configured address;
// `restoreProblem` why the stored sign-in could not be read, if it could not.
SignInViewModel signInViewModel(const AuthFormState& form, bool isReviewer, const AppLocalizations& texts,
                                const std::optional<std::string>& restoreProblem = std::nullopt);

SignInLegalHintText signInLegalHintText(const AppLocalizations& texts);

}  // namespace vessa
