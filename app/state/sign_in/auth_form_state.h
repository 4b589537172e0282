#pragma once

// What the sign-in form shows: the step, the typed fields, whether a request
// is running, and the message of the last failure. Immutable; the form's
// notifier replaces it whole.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

enum class AuthStep { enterEmail, enterCode, enterPassword };

struct AuthFormState {
  AuthStep step = AuthStep::enterEmail;
  std::string email;
  std::string code;
  std::string password;
  bool isLoading = false;
  std::optional<std::string> error;

  struct Changes {
    std::optional<AuthStep> step;
    std::optional<std::string> email;
    std::optional<std::string> code;
    std::optional<std::string> password;
    std::optional<bool> isLoading;
    // A function so that a caller can clear the error; absent keeps it.
    std::function<std::optional<std::string>()> error;
  };
  AuthFormState copyWith(const Changes& changes) const;

  // The e-mail and code are judged without surrounding white space.
  bool canSendCode() const;
  bool canVerify() const;
  bool canSignInWithPassword() const;
  // `reviewerEmailAddress` is held in lower case; empty means nobody is the
  // reviewer.
  bool isReviewerEmail(std::string_view reviewerEmailAddress) const;

  bool operator==(const AuthFormState&) const = default;
};

// The message a failed sign-in step shows: the backend's own text for an
// auth refusal, the keyring message when the session could not be stored,
// else a plain "try again".
std::string authFormErrorMessage(const std::exception_ptr& error);

}  // namespace vessa
