/*
 * Works out the next form state, which steps are enabled, and the text shown for a failure. A step
 * is closed while a request is loading, whatever has been typed. The checks look at trimmed text,
 * but the typed fields themselves stay untrimmed.
 */
#include "state/sign_in/auth_form_state.h"

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

AuthFormState AuthFormState::copyWith(const Changes& changes) const {
  AuthFormState next = *this;
  if (changes.step) next.step = *changes.step;
  if (changes.email) next.email = *changes.email;
  if (changes.code) next.code = *changes.code;
  if (changes.password) next.password = *changes.password;
  if (changes.isLoading) next.isLoading = *changes.isLoading;
  // Two levels of absence: an unset function keeps the shown error, while a function returning
  // nullopt clears it.
  if (changes.error) next.error = changes.error();
  return next;
}

bool AuthFormState::canSendCode() const {
  return !isLoading && trimWhiteSpace(email).find('@') != std::string_view::npos;
}

// " 123456 " passes with six UTF-16 units after trimming; "12345" does not.
bool AuthFormState::canVerify() const { return !isLoading && utf16Length(trimWhiteSpace(code)) == 6; }

bool AuthFormState::canSignInWithPassword() const {
  return !isLoading && trimWhiteSpace(email).find('@') != std::string_view::npos && !password.empty();
}

bool AuthFormState::isReviewerEmail(std::string_view reviewerEmailAddress) const {
  // Without this test a blank e-mail field would equal an unset address and count as the reviewer.
  if (reviewerEmailAddress.empty()) return false;
  return lowerCaseText(trimWhiteSpace(email)) == reviewerEmailAddress;
}

std::string authFormErrorMessage(const std::exception_ptr& error) {
  if (const auto* refused = errorAs<AuthApiError>(error)) return refused->message();
  if (const auto* keyring = errorAs<SecureStorageUnavailableException>(error)) {
    return secureStorageUnavailableMessageFor(*keyring);
  }
  // Other failures are logged by the caller; their text is not for the user.
  // Kept in English in the state; the sign-in view's model words it.
  return std::string(englishAppLocalizations().setupSomethingWentWrongTryAgain());
}

}  // namespace vessa
