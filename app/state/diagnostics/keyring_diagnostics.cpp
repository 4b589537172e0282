/*
 * Keeps the latest keyring failures in memory and uploads a failure's code at most once per run
 * when the user permits it. A capture records the failure at once, then starts a background chain
 * that waits for the user and the backend client, builds the base fields and hands over to the
 * notifier's report. That report collects the environment and uploads. Since the user can sign out
 * or withdraw consent during any of these waits, permission is checked again after them, against
 * the user the payload names.
 */
#include "state/diagnostics/keyring_diagnostics.h"

#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/diagnostics/keyring_diagnostics_io.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/connection_telemetry_consent.h"

namespace vessa {
namespace {

// Copies just the four named base fields, so anything else in them stays out of the upload. A
// missing one is sent as null, not left out.
Json keyringDiagnosticPayload(const Json& baseFields, const KeyringEnvironment& environment, const std::string& code,
                              const std::string& message) {
  Json payload = Json::object();
  for (const char* key : {"user_id", "installation_id", "app_build", "platform"}) {
    payload[key] = baseFields.value(key, Json());
  }
  payload["desktop"] = environment.desktop;
  payload["session_type"] = environment.sessionType;
  // Null means the check gave no answer, which is different from false.
  payload["gnome_keyring_running"] =
      environment.gnomeKeyringRunning ? Json(*environment.gnomeKeyringRunning) : Json();
  payload["secret_service_present"] =
      environment.secretServicePresent ? Json(*environment.secretServicePresent) : Json();
  payload["code"] = keyringDiagnosticLine(code, kKeyringCodeLimit);
  payload["detail"] = keyringDiagnosticLine(message, kKeyringDetailLimit);
  return payload;
}

bool betaTesterSignedIn(const Ref& ref) { return *ref.read(connectionTelemetryBetaProvider); }

// Refuses when there is no consent object, when its function is unset (calling an empty
// std::function would throw) and when the function says no.
bool consentAllows(const std::shared_ptr<const KeyringTelemetryConsent>& consent) {
  return consent && consent->allowed && consent->allowed();
}

// Everything the capture decides: reads only, sends nothing itself.
bool stillAllowed(const Ref& ref, const std::shared_ptr<BackendClient>& client, const std::string& userId) {
  // Mounted comes first: the reads after it need a provider that still lives.
  if (!ref.mounted() || !betaTesterSignedIn(ref)) return false;
  // The auth state, the client's session and the consent must each name the user the payload was
  // built for. After an account switch one user's diagnostic would otherwise go out under
  // another's session.
  if (signedInUserIdOf(ref.read(authUserProvider)) != userId) return false;
  const auto session = client->currentSession();
  if (!session || session->userId != userId) return false;
  const auto consent = ref.read(keyringTelemetryConsentProvider);
  return consent && consent->userId == userId && consentAllows(consent);
}

// Holds the client by value so that it lives until the call ends. The call's answer is not used.
Task<void> uploadKeyringDiagnostic(std::shared_ptr<BackendClient> client, Json payload) {
  Json params = Json::object();
  params["payload"] = std::move(payload);
  Task<Json> call = client->rpc("submit_keyring_diagnostic", std::move(params));
  co_await withTimeout(std::move(call), kKeyringUploadLimit, "submit_keyring_diagnostic");
}

Task<void> captureInBackground(Ref ref, std::string code, std::string message) {
  if (!ref.mounted()) co_return;
  // A cheap early exit, before anything is awaited. The consent is read anew below because it may
  // change during the waits.
  if (!consentAllows(ref.read(keyringTelemetryConsentProvider))) co_return;
  // The beta flag needs the signed-in user, which may still be loading.
  const Future<std::optional<AuthUser>> user = ref.read(authUserProvider.future());
  co_await user;
  if (!ref.mounted()) co_return;
  const Future<std::shared_ptr<BackendClient>> ready = ref.read(backendClientProvider)->ready();
  std::shared_ptr<BackendClient> client = co_await ready;
  if (!ref.mounted() || !betaTesterSignedIn(ref)) co_return;
  const auto consent = ref.read(keyringTelemetryConsentProvider);
  if (!consentAllows(consent)) co_return;

  Json baseFields = Json::object();
  baseFields["user_id"] = consent->userId;
  baseFields["installation_id"] = consent->installationId;
  baseFields["app_build"] = appBuildNumber;
  baseFields["platform"] = "linux";
  // The user id is copied, not read from the consent later, so a consent that moves on to another
  // user fails the check instead of being followed.
  std::function<bool()> allowed = [ref, client, userId = consent->userId] {
    return stillAllowed(ref, client, userId);
  };
  // Uses the same client whose session `allowed` checks.
  KeyringDiagnostics::Upload upload = [client](Json payload) {
    return uploadKeyringDiagnostic(client, std::move(payload));
  };
  // The reported codes outlive a provider that goes while the report runs.
  std::shared_ptr<KeyringDiagnostics> diagnostics = ref.read(keyringDiagnosticsProvider.notifier());
  Task<void> report =
      diagnostics->report(std::move(allowed), std::move(code), std::move(message), std::move(baseFields), upload);
  co_await std::move(report);
}

Task<void> captureSwallowingFailures(Ref ref, std::string code, std::string message) {
  try {
    Task<void> capture = captureInBackground(std::move(ref), std::move(code), std::move(message));
    co_await std::move(capture);
  } catch (...) {
    // A diagnostic must never fail the sign-in or the setup check behind it.
    logLine("Keyring diagnostics hook failed (" + errorTypeName(std::current_exception()) + ").");
  }
}

}  // namespace

void KeyringDiagnostics::record(KeyringDiagnostic failure) {
  auto kept = state();
  kept.push_back(std::move(failure));
  // Trims from the front, where the oldest are: a push onto 20 entries makes 21, so 21 - 20 = 1 is
  // erased.
  if (kept.size() > kKept) kept.erase(kept.begin(), std::next(kept.begin(), static_cast<long>(kept.size() - kKept)));
  setState(std::move(kept));
}

Task<void> KeyringDiagnostics::report(std::function<bool()> allowed, std::string code, std::string message,
                                      Json baseFields, Upload upload) {
  try {
    // Comes before the code is marked, so a code refused here can still be reported later in the
    // run.
    if (!allowed()) co_return;
    // Marked before the first suspension, so a second report of the same code that arrives while
    // this one waits stops here.
    if (!reportedCodes_.insert(code).second) co_return;
    Task<KeyringEnvironment> collect = collectKeyringEnvironment();
    const KeyringEnvironment environment = co_await std::move(collect);
    // Collecting the environment suspends, so permission may be gone by now. The code stays marked
    // all the same.
    if (!allowed()) co_return;
    Task<void> sent = upload(keyringDiagnosticPayload(baseFields, environment, code, message));
    co_await std::move(sent);
  } catch (...) {
    // Not retried: the code stays reported for this run.
    logLine("Keyring diagnostics failed (" + errorTypeName(std::current_exception()) + ").");
  }
}

Future<void> captureKeyringDiagnostic(const Ref& ref, std::string code, std::string message) {
  // Takes copies of the code and message, since the originals are moved into the background task
  // below.
  KeyringDiagnostic failure{code, message, EventLoop::current().clock().now().toUtc()};
  // Recording does not depend on consent: the list stays in memory, and only the upload is gated.
  // It is done before the task starts, so the failure is listed when this returns.
  ref.read(keyringDiagnosticsProvider.notifier())->record(std::move(failure));
  return captureSwallowingFailures(ref, std::move(code), std::move(message)).start();
}

const NotifierProvider<KeyringDiagnostics> keyringDiagnosticsProvider("keyringDiagnostics");

// Gives a null pointer, which consentAllows takes as a refusal, so nothing is sent until an
// override supplies a consent.
const Provider<const KeyringTelemetryConsent> keyringTelemetryConsentProvider(
    "keyringTelemetryConsent", [](Ref) { return std::shared_ptr<const KeyringTelemetryConsent>(); });

}  // namespace vessa
