#include "state/sign_in/auth_form.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/session_storage.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "state/auth/project_scope.h"
#include "state/sync/account_projects_fetch.h"
#include "state/auth/account_scope_suspended.h"
#include "state/diagnostics/client_events.h"
#include "state/discovery/project_discovery.h"
#include "state/composer/composer_draft_store.h"
#include "state/connection/connection_manager.h"
#include "state/device_keys/device_key_providers.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_sync.h"
#include "state/diagnostics/keyring_diagnostics.h"
#include "state/navigation/nav_context.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/projects/projects_provider.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/auth/sign_out_sequence.h"

namespace vessa {

namespace {

std::optional<std::string> noError() { return std::nullopt; }

// Work of the signed-in account, stopped before the session goes so that
// nothing writes or syncs for a user who is leaving.
void stopAccountWork(const Ref& ref) {
  ref.read(accountScopeSuspendedProvider.notifier())->suspend();
  ref.read(downlinkSyncProvider)->useProfile(std::nullopt);
  ref.read(navigationSyncProvider)->suspendForAccountChange();
  ref.read(accountProjectsFetchProvider.notifier())->clear();
  ref.read(connectionManagerProvider)->disposeAll();
  // The next read of the lists and the navigation starts from a fresh build,
  // not from the leaving user's last value.
  ref.invalidate(projectReadScopeProfileIdProvider);
  ref.invalidate(projectsProvider);
  ref.invalidate(discoveryProvider);
  ref.invalidate(starredSessionsProvider);
  ref.invalidate(navigationProfileIdProvider);
  ref.invalidate(activeNavigationStateProvider);
}

// Runs while the session is still in place: the backend takes the call only
// from this installation's own session.
Task<void> revokeThisDevice(std::shared_ptr<BackendClient> client, std::shared_ptr<AppDatabase> database) {
  Json params = Json::object();
  params["target_installation_id"] = co_await database->installationId();
  co_await client->rpc("revoke_current_device", std::move(params));
}

// The user's new-session defaults leave both the database and the device
// copy; each of them and the devices table is cleared even when an earlier
// one could not be.
Task<void> clearLocalAccountData(std::shared_ptr<AppDatabase> database, std::shared_ptr<ConfigStore> config,
                                 std::optional<std::string> userId) {
  std::exception_ptr defaultsFailure;
  if (userId) {
    try {
      co_await database->clearNewSessionDefaults(*userId);
    } catch (...) {
      defaultsFailure = std::current_exception();
    }
    try {
      co_await config->clearNewSessionDefaults();
    } catch (...) {
      if (!defaultsFailure) defaultsFailure = std::current_exception();
    }
  }
  co_await database->clearDevices();
  if (defaultsFailure) std::rethrow_exception(defaultsFailure);
}

}  // namespace

AuthFormState AuthFormNotifier::build() { return AuthFormState{}; }

void AuthFormNotifier::updateEmail(std::string email) {
  setState(state().copyWith({.email = std::move(email), .error = noError}));
}

void AuthFormNotifier::updateCode(std::string code) {
  setState(state().copyWith({.code = std::move(code), .error = noError}));
}

void AuthFormNotifier::updatePassword(std::string password) {
  setState(state().copyWith({.password = std::move(password), .error = noError}));
}

void AuthFormNotifier::backToEmail() {
  setState(state().copyWith({.step = AuthStep::enterEmail, .code = "", .password = "", .error = noError}));
}

void AuthFormNotifier::beginRequest() { setState(state().copyWith({.isLoading = true, .error = noError})); }

void AuthFormNotifier::failRequest(const Ref& ref, const std::exception_ptr& error) {
  // The form was disposed while the backend answered: nobody sees the message.
  if (!ref.mounted()) return;
  logFailure("sign-in", "request refused or failed", error);
  // A keyring failure is also kept for the diagnostics; every failure is shown.
  if (const auto* keyring = errorAs<SecureStorageUnavailableException>(error)) {
    captureKeyringDiagnostic(ref, keyring->code(), keyring->message());
  }
  std::string message = authFormErrorMessage(error);
  setState(state().copyWith({.isLoading = false, .error = [&message] { return std::optional(message); }}));
}

void AuthFormNotifier::resetForm(const Ref& ref) {
  if (ref.mounted()) setState(AuthFormState{});
}

Task<bool> AuthFormNotifier::request(Ref ref, std::function<Task<void>(BackendClient&)> call) {
  beginRequest();
  std::exception_ptr failure;
  try {
    std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
    co_await call(*client);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    failRequest(ref, failure);
    co_return false;
  }
  co_return ref.mounted();
}

Task<void> AuthFormNotifier::sendSignInCode() {
  if (!state().canSendCode()) co_return;
  const Ref ref = this->ref();
  std::function<Task<void>(BackendClient&)> send = [email = std::string(trimWhiteSpace(state().email))](
                                                       BackendClient& client) {
    return client.signInWithOtp(email, true);
  };
  if (!co_await request(ref, std::move(send))) co_return;
  auto events = ref.read(clientEventsProvider);
  co_await events->log("otp_requested", Json::object());
  if (!ref.mounted()) co_return;
  setState(state().copyWith({.step = AuthStep::enterCode, .code = "", .isLoading = false}));
}

Task<void> AuthFormNotifier::verifySignInCode() {
  if (!state().canVerify()) co_return;
  const Ref ref = this->ref();
  std::function<Task<void>(BackendClient&)> verify =
      [email = std::string(trimWhiteSpace(state().email)),
       code = std::string(trimWhiteSpace(state().code))](BackendClient& client) -> Task<void> {
    co_await client.verifyOtp(email, code);
  };
  if (!co_await request(ref, std::move(verify))) co_return;
  auto events = ref.read(clientEventsProvider);
  co_await events->log("otp_verified", Json::object());
  // The upload does not hold the form: the user is signed in already, and a
  // failed upload retries on its own.
  spawn(events->flush(), "client events upload after sign-in");
  resetForm(ref);
}

Task<void> AuthFormNotifier::signInWithPassword() {
  if (!state().canSignInWithPassword()) co_return;
  const Ref ref = this->ref();
  std::function<Task<void>(BackendClient&)> signIn =
      [email = std::string(trimWhiteSpace(state().email)),
       password = state().password](BackendClient& client) -> Task<void> {
    co_await client.signInWithPassword(email, password);
  };
  if (!co_await request(ref, std::move(signIn))) co_return;
  resetForm(ref);
}

Task<void> AuthFormNotifier::retryRestore() {
  if (state().isLoading) co_return;
  const Ref ref = this->ref();
  beginRequest();
  // Its failure is told by the restoration's own reason, which stays shown.
  co_await ref.read(backendClientProvider)->retryRestore();
  if (ref.mounted()) setState(state().copyWith({.isLoading = false}));
}

Task<void> AuthFormNotifier::signOut() {
  const Ref ref = this->ref();
  std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
  // The container went away with the application: there is no form, store or
  // connection left to wind down from here.
  if (!ref.mounted()) co_return;
  std::optional<std::string> userId;
  if (auto session = client->currentSession()) userId = session->userId;
  std::shared_ptr<AppDatabase> database = ref.read(databaseProvider);
  std::shared_ptr<ConfigStore> config = ref.read(configStoreProvider);
  std::shared_ptr<ComposerDraftStore> drafts = ref.read(composerDraftStoreProvider);

  SignOutSteps steps;
  steps.flushDrafts = [drafts] { return drafts->flush(kSignOutFlushBound); };
  steps.stopAccountWork = [ref, userId] {
    if (userId && ref.mounted()) stopAccountWork(ref);
  };
  steps.revokeDevice = [client, database] { return revokeThisDevice(client, database); };
  steps.clearManagedAuthorizedKeys = [keys = ref.read(authorizedKeysFileProvider)] {
    return keys->writeAuthorizedKeysSection(std::vector<std::string>());
  };
  steps.signOutOfBackend = [client] { return client->signOut(SignOutScope::local); };
  steps.clearLocalAccountData = [database, config, userId] {
    return clearLocalAccountData(database, config, userId);
  };
  steps.resetForm = [this, ref] { resetForm(ref); };
  co_await signOutWithTimeouts(std::move(steps));
}

const NotifierProvider<AuthFormNotifier> authFormProvider("authForm");

}  // namespace vessa
