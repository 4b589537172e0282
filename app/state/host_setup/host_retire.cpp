#include "state/host_setup/host_retire.h"

#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/reauthentication_code.h"
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

namespace {

constexpr char kCannotRemoveCurrentDevice[] = "cannot_remove_current_device";
constexpr char kInvalidOrExpiredCode[] = "invalid_or_expired_code";
constexpr Duration kResendWait = seconds(60);

std::optional<std::string> none() { return std::nullopt; }

bool isSixDigits(std::string_view code) {
  if (code.size() != 6) return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool names(const BackendApiError& refused, std::string_view code) {
  return refused.errorCode() == code || refused.message().find(code) != std::string::npos;
}

}  // namespace

HostRetireState HostRetireState::copyWith(const Changes& changes) const {
  HostRetireState next = *this;
  if (changes.step) next.step = *changes.step;
  if (changes.code) next.code = *changes.code;
  if (changes.error) next.error = changes.error();
  if (changes.resendAvailableAt) next.resendAvailableAt = changes.resendAvailableAt();
  return next;
}

bool HostRetireState::canConfirm() const {
  return step == HostRetireStep::enterCode && isSixDigits(trimWhiteSpace(code));
}

HostRetireRpcResult parseHostRetireRpcResult(const Json& result) {
  if (result.is_object()) {
    if (const auto ok = result.find("ok"); ok != result.end() && *ok == true) return {true, std::nullopt};
    if (const auto error = result.find("error"); error != result.end() && error->is_string()) {
      return {false, error->get<std::string>()};
    }
  }
  return {false, "invalid_server_response"};
}

std::string hostRetireFailureText(const std::exception_ptr& error) {
  if (const auto* auth = errorAs<AuthApiError>(error)) return auth->message();
  if (const auto* keyring = errorAs<SecureStorageUnavailableException>(error)) {
    return secureStorageUnavailableMessageFor(*keyring);
  }
  if (const auto* refused = errorAs<BackendApiError>(error)) {
    if (names(*refused, kCannotRemoveCurrentDevice)) return kCannotRemoveCurrentDevice;
    if (backendRefusalOf(error) == BackendRefusal::invalidOrExpiredCode || names(*refused, kInvalidOrExpiredCode)) {
      return kInvalidOrExpiredCode;
    }
    return refused->message();
  }
  return "unknown_error";
}

Task<void> HostRetireNotifier::start(std::string targetInstallationId, std::string targetName) {
  const std::uint64_t operation = ++operations_;
  const Ref ref = this->ref();
  std::string thisInstallation;
  try {
    thisInstallation = co_await ref.read(databaseProvider)->installationId();
  } catch (...) {
    if (!ref.mounted() || operation != operations_) co_return;
    logFailure("host-retire", "this installation's id was not read", std::current_exception());
    // Without it this device cannot be told apart from the target: no code.
    HostRetireState failed;
    failed.step = HostRetireStep::enterCode;
    failed.targetInstallationId = std::move(targetInstallationId);
    failed.targetName = std::move(targetName);
    failed.error = hostRetireFailureText(std::current_exception());
    failed.removedIds = state().removedIds;
    setState(std::move(failed));
    co_return;
  }
  if (!ref.mounted() || operation != operations_) co_return;
  HostRetireState fresh;
  fresh.targetInstallationId = targetInstallationId;
  fresh.targetName = std::move(targetName);
  fresh.removedIds = state().removedIds;
  if (targetInstallationId == thisInstallation) {
    fresh.step = HostRetireStep::enterCode;
    fresh.error = kCannotRemoveCurrentDevice;
    setState(std::move(fresh));
    co_return;
  }
  fresh.step = HostRetireStep::sendingCode;
  setState(std::move(fresh));
  co_await sendCode(operation);
}

Task<void> HostRetireNotifier::sendCode(std::uint64_t operation) {
  const Ref ref = this->ref();
  const auto overtaken = [&] { return !ref.mounted() || operation != operations_; };
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    if (overtaken()) co_return;
    if (!client->currentSession()) {
      setState(state().copyWith(
          {.step = HostRetireStep::enterCode, .error = [] { return std::optional<std::string>(kSignedOutMarker); }}));
      co_return;
    }
    co_await client->reauthenticate();
    if (overtaken()) co_return;
    const Instant next = EventLoop::current().clock().now() + kResendWait;
    setState(state().copyWith(
        {.step = HostRetireStep::enterCode, .resendAvailableAt = [next] { return std::optional(next); }}));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (overtaken()) co_return;
  logFailure("host-retire", "the code was not sent", failure);
  std::string text = hostRetireFailureText(failure);
  setState(state().copyWith({.step = HostRetireStep::enterCode, .error = [&text] { return std::optional(text); }}));
}

void HostRetireNotifier::updateCode(std::string code) {
  setState(state().copyWith({.code = std::move(code), .error = none}));
}

Task<void> HostRetireNotifier::resend() {
  const auto& waitUntil = state().resendAvailableAt;
  if (waitUntil && EventLoop::current().clock().now() < *waitUntil) co_return;
  setState(state().copyWith({.step = HostRetireStep::sendingCode, .error = none}));
  co_await sendCode(++operations_);
}

Task<bool> HostRetireNotifier::confirm() {
  if (!state().canConfirm() || !state().targetInstallationId) co_return false;
  const std::uint64_t operation = ++operations_;
  const Ref ref = this->ref();
  const auto overtaken = [&] { return !ref.mounted() || operation != operations_; };
  const std::string target = *state().targetInstallationId;
  std::string code(trimWhiteSpace(state().code));
  setState(state().copyWith({.step = HostRetireStep::verifying, .error = none}));
  std::exception_ptr failure;
  try {
    const std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    Json params = Json::object();
    params["target_installation_id"] = target;
    params["code"] = std::move(code);
    const HostRetireRpcResult result = parseHostRetireRpcResult(co_await client->rpc("retire_host", std::move(params)));
    if (overtaken()) co_return false;
    if (result.ok) {
      HostRetireState done;
      done.removedIds = state().removedIds;
      done.removedIds.insert(target);
      setState(std::move(done));
      co_return true;
    }
    setState(state().copyWith(
        {.step = HostRetireStep::enterCode, .code = "", .error = [&result] { return result.error; }}));
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (overtaken()) co_return false;
  logFailure("host-retire", "the computer was not retired", failure);
  std::string text = hostRetireFailureText(failure);
  setState(state().copyWith(
      {.step = HostRetireStep::enterCode, .code = "", .error = [&text] { return std::optional(text); }}));
  co_return false;
}

void HostRetireNotifier::cancel() {
  ++operations_;
  HostRetireState idle;
  idle.removedIds = state().removedIds;
  setState(std::move(idle));
}

const NotifierProvider<HostRetireNotifier> hostRetireProvider("hostRetire");

}  // namespace vessa
