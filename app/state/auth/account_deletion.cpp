/*
 * Runs account deletion as a small state machine: starting or resending requests a code, the edit
 * methods fill in a credential, and confirming sends that credential to the backend and then
 * clears this device. Changes are published as whole new states, and the step gates what may
 * follow: only enterCode allows a deletion. A failed send or deletion returns to enterCode with a
 * message, so the user can try again.
 */
#include "state/auth/account_deletion.h"

#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "services/devices/device_key_authorized_keys.h"
#include "state/app_core/core_providers.h"
#include "state/app_core/push_token.h"
#include "state/auth/reauthentication_code.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"

namespace vessa {

namespace {

// Counted from a successful send. A failed send sets no new wait, so it can be repeated at once.
constexpr Duration kResendWait = seconds(60);

// The edge function refused; its answer may say why.
class AccountDeletionRefused : public AppError {
 public:
  AccountDeletionRefused(std::optional<std::string> reason)
      : AppError("Account deletion failed"), reason_(std::move(reason)) {}
  std::string_view kind() const noexcept override { return "account-deletion"; }
  const std::optional<std::string>& reason() const noexcept { return reason_; }

 private:
  std::optional<std::string> reason_;
};

// Given as `.error`, this clears the message; leaving `.error` out keeps the old one.
std::optional<std::string> none() { return std::nullopt; }

// Accepts only an object whose "error" is a string. A list, a missing field or {"error": 5} gives
// none, and the user then sees the general message.
std::optional<std::string> refusalReason(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto error = body.find("error");
  if (error == body.end() || !error->is_string()) return std::nullopt;
  return error->get<std::string>();
}

}  // namespace

// Members left unset in `changes` keep their value. The two optional fields come as functions, so
// that "leave alone" (no function) differs from "set to none" (a function that returns an empty
// optional).
AccountDeletionState AccountDeletionState::copyWith(const Changes& changes) const {
  AccountDeletionState next = *this;
  if (changes.step) next.step = *changes.step;
  if (changes.method) next.method = *changes.method;
  if (changes.code) next.code = *changes.code;
  if (changes.password) next.password = *changes.password;
  if (changes.error) next.error = changes.error();
  if (changes.resendAvailableAt) next.resendAvailableAt = changes.resendAvailableAt();
  return next;
}

// The code is measured after trimming: " 123456 " passes, "12345" does not. The password is
// neither trimmed here nor when it is sent, since spaces may belong to it.
bool AccountDeletionState::canDelete() const {
  if (step != AccountDeletionStep::enterCode) return false;
  if (method == AccountDeletionMethod::password) return !password.empty();
  return trimWhiteSpace(code).size() == 6;
}

// Prefers the auth error's own message, then the reason the backend function gave. A refusal
// without a reason falls through to the general text, as do other exception types.
std::string accountDeletionMessage(const std::exception_ptr& error) {
  if (const auto* auth = errorAs<AuthApiError>(error)) return auth->message();
  if (const auto* refused = errorAs<AccountDeletionRefused>(error); refused != nullptr && refused->reason()) {
    return *refused->reason();
  }
  // Kept in English in the state; the dialog's model words it.
  return std::string(englishAppLocalizations().accountDeleteFailedTryAgain());
}

Task<void> AccountDeletionNotifier::start() {
  // Starting from a fresh state drops any code, password, message or wait left by an earlier
  // attempt.
  setState(AccountDeletionState{}.copyWith({.step = AccountDeletionStep::sendingCode}));
  return sendCode();
}

Task<void> AccountDeletionNotifier::resend() {
  const auto& waitUntil = state().resendAvailableAt;
  // A call that comes too early returns without changing the state. For a code sent at 0 s, a call
  // at 59 s is ignored and one at 60 s goes through.
  if (waitUntil && EventLoop::current().clock().now() < *waitUntil) co_return;
  setState(state().copyWith({.step = AccountDeletionStep::sendingCode, .error = none}));
  co_await sendCode();
}

Task<void> AccountDeletionNotifier::sendCode() {
  // A copy kept in the coroutine's frame: the notifier may be disposed during the await, so
  // `mounted` is asked through this copy before the state is touched again.
  const Ref ref = this->ref();
  const ReauthenticationCodeRequest request = co_await requestReauthenticationCode(ref);
  if (!ref.mounted()) co_return;
  if (request.signedOut) {
    setState(state().copyWith({.step = AccountDeletionStep::enterCode,
                               .error = [] { return std::optional<std::string>(kSignedOutMarker); }}));
  } else if (request.sent) {
    const Instant next = EventLoop::current().clock().now() + kResendWait;
    setState(state().copyWith(
        {.step = AccountDeletionStep::enterCode, .resendAvailableAt = [next] { return std::optional(next); }}));
  } else {
    logFailure("account-deletion", "the code was not sent", request.failure);
    std::string message = accountDeletionMessage(request.failure);
    // copyWith calls the function before it returns, so capturing the local message by reference
    // is enough.
    setState(
        state().copyWith({.step = AccountDeletionStep::enterCode, .error = [&message] { return std::optional(message); }}));
  }
}

void AccountDeletionNotifier::usePassword() {
  // Switching the method discards the credential of the one left behind, so the state does not
  // hold both. The step and the resend wait stay as they are.
  setState(state().copyWith({.method = AccountDeletionMethod::password, .code = "", .error = none}));
}

void AccountDeletionNotifier::useEmailCode() {
  setState(state().copyWith({.method = AccountDeletionMethod::emailCode, .password = "", .error = none}));
}

void AccountDeletionNotifier::updateCode(std::string code) {
  setState(state().copyWith({.code = std::move(code), .error = none}));
}

void AccountDeletionNotifier::updatePassword(std::string password) {
  setState(state().copyWith({.password = std::move(password), .error = none}));
}

Task<bool> AccountDeletionNotifier::confirm() {
  if (!state().canDelete()) co_return false;
  const Ref ref = this->ref();
  // The body carries just the chosen method's field, and is filled before the state changes.
  Json body = Json::object();
  if (state().method == AccountDeletionMethod::password) {
    body["password"] = state().password;
  } else {
    body["code"] = std::string(trimWhiteSpace(state().code));
  }
  // Leaving enterCode before the first await makes canDelete false, so a second confirm during the
  // request returns at once.
  setState(state().copyWith({.step = AccountDeletionStep::deleting, .error = none}));
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    const FunctionResponse answer = co_await client->invokeFunction("vessa_link-account-deletion", std::move(body));
    // A refusal arrives as an ordinary answer, so it is thrown here to share the handling of other
    // failures: 299 passes, 300 throws.
    if (answer.status < 200 || answer.status > 299) throw AccountDeletionRefused(refusalReason(answer.body));
    co_await deletePushToken();
    try {
      // Writes the managed section with no keys. The backend has already accepted the deletion, so
      // a failure here is only logged and the sign-out still follows.
      co_await ref.read(authorizedKeysFileProvider)->writeAuthorizedKeysSection(std::vector<std::string>());
    } catch (...) {
      logFailure("account-deletion", "managed keys kept after the deletion", std::current_exception());
    }
    try {
      co_await client->signOut(SignOutScope::global);
    } catch (...) {
      // The account is gone: its sessions end on the backend either way.
      logFailure("account-deletion", "global sign-out refused", std::current_exception());
    }
    co_await ref.read(databaseProvider)->clearDevices();
    // The reset returns the step to idle and drops the credential from the state. If the notifier
    // is gone there is nothing to reset, and the deletion still counts as done.
    if (ref.mounted()) setState(AccountDeletionState{});
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!ref.mounted()) co_return false;
  logFailure("account-deletion", "the account was not deleted", failure);
  std::string message = accountDeletionMessage(failure);
  // Both credentials are cleared, so canDelete stays false until something new is typed. The
  // method and the resend wait are kept.
  setState(state().copyWith({.step = AccountDeletionStep::enterCode,
                             .code = "",
                             .password = "",
                             .error = [&message] { return std::optional(message); }}));
  co_return false;
}

const NotifierProvider<AccountDeletionNotifier> accountDeletionProvider("accountDeletion");

}  // namespace vessa
