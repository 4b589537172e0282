/*
 * Drives the sign-out of another device through a notifier's states: a code is requested, typed in
 * and checked by the backend, and success returns the state to idle. start and resend both run
 * sendCode, which ends on enterCode whether or not the request worked, so a failure can be retried
 * from there. confirm ends in a new idle state or back on enterCode with an error. start, confirm
 * and cancel build states from scratch and must carry the set of signed-out ids over by hand.
 * Coroutines check that the notifier is still mounted after waiting, before they touch its state
 * again.
 */
#include "state/devices/device_logout.h"

#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/reauthentication_code.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

namespace {

// Failures are kept in English in the state; the dialog's model words them.
std::string codeRefused() { return std::string(englishAppLocalizations().profileLogoutCodeRefused()); }
std::string notRemote() { return std::string(englishAppLocalizations().profileLogoutNotRemote()); }
constexpr Duration kResendWait = seconds(60);

// Given as the error member of Changes to clear a stored error: copyWith sees a function, calls it
// and gets nothing back.
std::optional<std::string> none() { return std::nullopt; }

}  // namespace

// An empty function keeps error or resendAvailableAt, while one that returns nullopt clears it.
// The target and the signed-out ids are not part of Changes, so they pass through unchanged.
DeviceLogoutState DeviceLogoutState::copyWith(const Changes& changes) const {
  DeviceLogoutState next = *this;
  if (changes.step) next.step = *changes.step;
  if (changes.code) next.code = *changes.code;
  if (changes.error) next.error = changes.error();
  if (changes.resendAvailableAt) next.resendAvailableAt = changes.resendAvailableAt();
  return next;
}

bool DeviceLogoutState::canConfirm() const {
  // Counted after trimming, so " 123456" passes and "12345" does not. Whether the characters are
  // digits is not checked here.
  return step == DeviceLogoutStep::enterCode && trimWhiteSpace(code).size() == 6;
}

std::string deviceLogoutMessage(const std::exception_ptr& error) {
  if (const auto* state = errorAs<StateError>(error)) {
    if (state->message() == "invalid_or_expired_code") return codeRefused();
    if (state->message() == "cannot_logout_current_device") return notRemote();
  }
  if (const auto* auth = errorAs<AuthApiError>(error)) return auth->message();
  if (const auto* keyring = errorAs<SecureStorageUnavailableException>(error)) {
    return secureStorageUnavailableMessageFor(*keyring);
  }
  if (const auto* refused = errorAs<BackendApiError>(error)) {
    // The same two refusals can come as a backend error or as an error name inside a normal
    // answer, so both paths end in the same words.
    switch (backendRefusalOf(error)) {
      case BackendRefusal::invalidOrExpiredCode:
        return codeRefused();
      case BackendRefusal::notEligible:
        return notRemote();
      default:
        return refused->message();
    }
  }
  return std::string(englishAppLocalizations().setupSomethingWentWrongTryAgain());
}

Task<void> DeviceLogoutNotifier::start(std::string targetInstallationId, std::string targetName) {
  DeviceLogoutState fresh;
  fresh.step = DeviceLogoutStep::sendingCode;
  fresh.targetInstallationId = std::move(targetInstallationId);
  fresh.targetName = std::move(targetName);
  // Read before setState below replaces the state it comes from. Everything else from an earlier
  // run, such as its code and its resend time, is dropped.
  fresh.loggedOutInstallationIds = state().loggedOutInstallationIds;
  setState(std::move(fresh));
  return sendCode();
}

Task<void> DeviceLogoutNotifier::resend() {
  const auto& waitUntil = state().resendAvailableAt;
  // A code sent at 12:00:00 blocks a resend at 12:00:59 and allows it at 12:01:00. With no time
  // stored there is no wait. waitUntil refers into the current state, so it is used before
  // setState.
  if (waitUntil && EventLoop::current().clock().now() < *waitUntil) co_return;
  setState(state().copyWith({.step = DeviceLogoutStep::sendingCode, .error = none}));
  co_await sendCode();
}

Task<void> DeviceLogoutNotifier::sendCode() {
  const Ref ref = this->ref();
  const ReauthenticationCodeRequest request = co_await requestReauthenticationCode(ref);
  if (!ref.mounted()) co_return;
  if (request.signedOut) {
    // The marker is stored in place of a sentence; the dialog model swaps it for the signed-out
    // notice.
    setState(state().copyWith(
        {.step = DeviceLogoutStep::enterCode, .error = [] { return std::optional<std::string>(kSignedOutMarker); }}));
  } else if (request.sent) {
    // The wait counts from the backend's answer, not from the request. A failed request leaves the
    // stored time alone, so a failed first attempt can be repeated at once.
    const Instant next = EventLoop::current().clock().now() + kResendWait;
    setState(state().copyWith({.step = DeviceLogoutStep::enterCode, .resendAvailableAt = [next] { return std::optional(next); }}));
  } else {
    logFailure("device-logout", "the code was not sent", request.failure);
    std::string message = deviceLogoutMessage(request.failure);
    setState(state().copyWith({.step = DeviceLogoutStep::enterCode, .error = [&message] { return std::optional(message); }}));
  }
}

void DeviceLogoutNotifier::updateCode(std::string code) {
  setState(state().copyWith({.code = std::move(code), .error = none}));
}

Task<bool> DeviceLogoutNotifier::confirm() {
  if (!state().canConfirm() || !state().targetInstallationId) co_return false;
  const Ref ref = this->ref();
  // Target and code are copied before the first co_await, so a state change during the wait cannot
  // alter what is sent.
  const std::string target = *state().targetInstallationId;
  std::string code(trimWhiteSpace(state().code));
  setState(state().copyWith({.step = DeviceLogoutStep::verifying, .error = none}));
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    Json params = Json::object();
    params["target_installation_id"] = target;
    params["code"] = std::move(code);
    const Json answer = co_await client->rpc("logout_device", std::move(params));
    if (answer.is_object() && answer.value("ok", Json()) == true) {
      // The backend has already signed the device out, so the result is true even though no state
      // can be updated any more.
      if (!ref.mounted()) co_return true;
      DeviceLogoutState done;
      done.loggedOutInstallationIds = state().loggedOutInstallationIds;
      done.loggedOutInstallationIds.insert(target);
      setState(std::move(done));
      co_return true;
    }
    const auto error = answer.is_object() ? answer.find("error") : answer.end();
    // A refusal inside a normal answer is thrown so that it joins the path of network failures: an
    // error of "invalid_or_expired_code" ends as the refused-code text.
    if (answer.is_object() && error != answer.end() && error->is_string()) throw StateError(error->get<std::string>());
    throw StateError("invalid_server_response");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!ref.mounted()) co_return false;
  logFailure("device-logout", "the device was not signed out", failure);
  std::string message = deviceLogoutMessage(failure);
  // The target stays in the state, so confirm can be called again with another code.
  setState(state().copyWith(
      {.step = DeviceLogoutStep::enterCode, .code = "", .error = [&message] { return std::optional(message); }}));
  co_return false;
}

void DeviceLogoutNotifier::cancel() {
  DeviceLogoutState idle;
  idle.loggedOutInstallationIds = state().loggedOutInstallationIds;
  setState(std::move(idle));
}

const NotifierProvider<DeviceLogoutNotifier> deviceLogoutProvider("deviceLogout");

}  // namespace vessa
