/*
 * Gathers what the backend should know about this installation, sends it with report_device and
 * acts on a terminal refusal. reportOwnDevice() awaits its sources one after another and checks
 * between them that the user and sign-in are still those it started with. A failed send passes
 * through handleSessionError(), which may sign out and replace the installation id, before the
 * error reaches the caller. ensureOwnDeviceReported() and signOutRetiredSession() keep their
 * futures in maps by user id, so that callers share one run. handleOwnDeviceRevocation() stands
 * apart and works only through the functions passed to it.
 */
#include "state/devices/own_device_report.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/supabase_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/auth/jwt_claims.h"
#include "domain/devices/own_device_report.h"
#include "domain/sync/downlink_round.h"
#include "platform/login_name.h"
#include "state/app_core/core_providers.h"
#include "state/app_core/push_token.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_envelopes/device_envelope_sync.h"
#include "state/device_keys/device_key_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/diagnostics/client_events.h"
#include "state/diagnostics/host_connection_health.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/hosts/hosts_provider.h"
#include "state/routes/device_routes.h"
#include "state/sign_in/auth_form.h"
#include "state/sync/downlink_log.h"

namespace vessa {
namespace {

// Empty both without a session and when the token yields no id, so callers compare it together
// with the user id, never alone.
std::string sessionIdOf(const std::optional<AuthSession>& session) {
  if (!session) return {};
  return jwtSessionId(session->accessToken).value_or("");
}

}  // namespace

LocalDeviceIdentity localDeviceIdentityFromEnvironment() {
  std::array<char, 256> buffer{};
  std::optional<std::string> hostName;
  // The buffer starts zeroed and its last byte is withheld from the call, so even a name cut to
  // fit ends in a zero. On failure hostName stays empty.
  if (gethostname(buffer.data(), buffer.size() - 1) == 0) hostName = std::string(buffer.data());
  const std::string displayName = deviceDisplayName(hostName);
  // Without a user name the device could never be sealed for the account.
  return LocalDeviceIdentity{displayName, localDeviceSemantics(displayName, loginName())};
}

bool isRetiredDeviceError(const std::exception_ptr& error) {
  return backendRefusalOf(error) == BackendRefusal::deviceRetired;
}

// The retired case belongs here too: it signs out like the others, and isRetiredDeviceError() then
// decides about the new installation id.
bool isTerminalDeviceSessionError(const std::exception_ptr& error) {
  switch (backendRefusalOf(error)) {
    case BackendRefusal::deviceRetired:
    case BackendRefusal::sessionRevoked:
    case BackendRefusal::sessionSuperseded:
    case BackendRefusal::sessionInstallationConflict:
      return true;
    default:
      return false;
  }
}

OwnDeviceReporter::OwnDeviceReporter(Ref ref) : ref_(std::move(ref)) {}

Task<void> OwnDeviceReporter::reportOwnDevice(std::optional<std::string> expectedUserId,
                                              std::function<bool()> proceed) {
  // Keeps the reporter alive across the awaits; isCurrent below captures a plain this and relies
  // on it.
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
  const auto session = client->currentSession();
  if (!session) throw StateError("No authenticated user");
  const std::string userId = session->userId;
  if (expectedUserId && *expectedUserId != userId) throw StateError("Authenticated account changed");
  const std::string sessionId = sessionIdOf(session);
  // Reads the session afresh at each call. If the same user signs out and in again under another
  // session id, the user ids match but the session ids differ, and the report is abandoned. An
  // empty proceed adds no condition.
  auto isCurrent = [this, client, userId, sessionId, proceed] {
    const auto now = client->currentSession();
    return !disposed_ && ref_.mounted() && now && now->userId == userId && sessionIdOf(now) == sessionId &&
           (!proceed || proceed());
  };

  auto database = ref_.read(databaseProvider);
  const std::string installationId = co_await database->installationId();
  if (!isCurrent()) throw DownlinkCancelled();
  const std::string publicKey =
      co_await withTimeout(ref_.read(devicePublicKeyProvider.future()), kReportLimit, "device public key");
  if (!isCurrent()) throw DownlinkCancelled();
  auto checks = ref_.read(hostSetupChecksProvider.notifier());
  // Stays empty when the refresh fails or exceeds 5 s, and the SSH fingerprint is then not read
  // either.
  std::optional<Json> hostSetupState;
  try {
    co_await withTimeout(checks->refreshAll(), kSetupChecksLimit, "host setup checks");
    hostSetupState = hostSetupStateForHeartbeat(checks->state());
  } catch (const std::exception& error) {
    // Checks that did not finish count as not ready; the report goes on.
    logLine(std::string("Host setup checks not refreshed: ") + error.what());
  }
  if (!isCurrent()) throw DownlinkCancelled();
  // Taken before the remaining awaits but used only once the backend has accepted the report.
  const bool hostReady = hostChecksReady(checks->state());
  std::optional<std::string> hostKeyMd5;
  if (hostSetupState) {
    try {
      hostKeyMd5 = co_await prebootSshHostKeyMd5(ref_.read(hostKeyscanProvider));
    } catch (const std::exception& error) {
      logLine(std::string("SSH host key fingerprint not read: ") + error.what());
    }
  }
  // May be null: the network profile is then not refreshed, an empty object stands in for the host
  // profile, and health collection is not allowed.
  const auto consent = ref_.read(connectionTelemetryConsentProvider);
  if (consent) {
    try {
      co_await withTimeout(consent->refreshNetworkProfile(), kSetupChecksLimit, "network profile");
    } catch (const std::exception& error) {
      // The profile of the last observation serves.
      logLine(std::string("Network profile not refreshed: ") + error.what());
    }
  }
  if (!isCurrent()) throw DownlinkCancelled();
  // Copied once, so the token sent and the one remembered after success are the same even if it
  // changes meanwhile.
  const auto pushToken = *ref_.read(pushTokenProvider);
  const auto identity = ref_.read(localDeviceIdentityProvider);
  auto envelopes = ref_.read(deviceEnvelopeSyncProvider.notifier());
  // A failure here is not caught, so it ends the report before anything is sent and no seal mode
  // is assumed.
  const bool sealedOnly = co_await withTimeout(envelopes->reportSealedOnly(), kReportLimit, "report sealed only");
  const DeviceReportSemantics semantics =
      deviceReportSemantics(identity->displayName, identity->semantics, sealedOnly);
  // Asks at the time of the call, so consent withdrawn during the report still counts.
  std::function<bool()> allowed = [consent] { return consent && consent->allowed(); };
  // A lambda coroutine reads its captures from the function object, not from its own frame, so
  // that object has to live until the task ends.
  std::function<Task<std::optional<Json>>()> collect = [database, semantics, userId,
                                                       runtime = ref_.read(hostConnectionRuntimeHealthProvider),
                                                       keyscan = ref_.read(hostKeyscanProvider)]()
      -> Task<std::optional<Json>> {
    std::map<std::string, std::string> devicePublicKeys;
    const auto rows = co_await database->currentDevices();
    for (const auto& row : rows) {
      // Keeps only keyed, unrevoked devices of this user. Of three rows, one valid, one revoked
      // and one of another account, a single key is passed on.
      if (row.userId != userId || row.revokedAt || !row.publicKey) continue;
      devicePublicKeys[row.installationId] = *row.publicKey;
    }
    HostConnectionHealthSources sources;
    sources.hostKeyMd5 = [keyscan] { return prebootSshHostKeyMd5(keyscan); };
    Json health = co_await collectHostConnectionHealth(semantics.sshPort, semantics.sshUsername,
                                                       std::move(devicePublicKeys), *runtime, std::move(sources));
    co_return health;
  };
  const std::optional<Json> health = co_await hostConnectionHealthForHeartbeat(allowed, collect, isCurrent);
  const std::optional<Json> setupState =
      deviceSetupState(hostSetupState, hostKeyMd5, consent ? consent->hostProfile() : Json::object(), health);
  Json params = ownDeviceReportParams(installationId, semantics, publicKey, setupState, pushToken);
  if (!isCurrent()) throw DownlinkCancelled();

  // The check sits inside the function so that it is repeated for every call made through it, and
  // the 15 s limit applies to each call separately.
  std::function<Task<void>(Json)> send = [client, isCurrent](Json sent) -> Task<void> {
    if (!isCurrent()) throw DownlinkCancelled();
    co_await withTimeout(client->rpc("report_device", std::move(sent)), kReportLimit, "report_device");
  };
  // Held outside the handler because co_await is not allowed inside a catch block.
  std::exception_ptr failure;
  try {
    co_await reportDeviceWithOptionalHealth(isCurrent, std::move(params), std::move(send));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Any sign-out finishes before the caller sees the original error.
    co_await handleSessionError(failure, userId, installationId, sessionId);
    std::rethrow_exception(failure);
  }
  // If the sign-in changed while the answer was on its way, the events and markers below are
  // skipped.
  if (!isCurrent()) throw DownlinkCancelled();
  auto events = ref_.read(clientEventsProvider);
  // Token A is logged once, a second report with A is silent, and a later token B is logged again.
  // The token is remembered before the await, so an overlapping report does not log it twice.
  if (pushToken && pushToken != lastUploadedPushToken_) {
    lastUploadedPushToken_ = pushToken;
    co_await events->log("push_token_uploaded");
  }
  if (hostReady) {
    const auto preferences = co_await database->devicePreferencesRow();
    // The marker is in the database and so survives a restart. It is written after the event, so a
    // log call that throws leaves it unset for the next report to try again.
    if (!preferences || !preferences->hostReadyReportedAt) {
      co_await events->log("host_ready");
      co_await database->setHostReadyReportedAt(EventLoop::current().clock().now());
    }
  }
  if (!ref_.mounted()) co_return;
  ref_.read(deviceRoutesProvider.notifier())->refresh();
}

// An entry is kept while its report runs and after success; a failed one is removed, so the next
// call starts anew.
Future<void> OwnDeviceReporter::ensureOwnDeviceReported(const std::string& userId) {
  if (const auto found = initialReports_.find(userId); found != initialReports_.end()) return found->second.future;
  // Shared by the report and the completion callback, since the report can go on running after the
  // timeout has ended the future.
  auto settled = std::make_shared<bool>(false);
  std::function<bool()> proceed = [settled] { return !*settled; };
  Future<void> report = withTimeout(reportOwnDevice(userId, std::move(proceed)), kInitialReportLimit,
                                    "initial device report")
                            .start();
  // Tells apart runs for the same user. If run 1 is forgotten through forgetInitialReports() and
  // run 2 takes its place, a late failure of run 1 finds id 2 and leaves that entry alone.
  const std::uint64_t id = ++nextId_;
  initialReports_[userId] = Tracked{report, id};
  // Weak, so a pending callback does not keep the reporter alive. The settled flag is set even
  // when the reporter is gone.
  std::weak_ptr<OwnDeviceReporter> weak = weak_from_this();
  report.onComplete([weak, settled, report, userId, id] {
    // A report still running after its time is up stops at its next check.
    *settled = true;
    auto self = weak.lock();
    if (!self || !report.hasError()) return;
    const auto found = self->initialReports_.find(userId);
    if (found != self->initialReports_.end() && found->second.id == id) self->initialReports_.erase(found);
  });
  return report;
}

Future<void> OwnDeviceReporter::signOutRetiredSession(const std::string& userId) {
  if (const auto found = retiredSignOuts_.find(userId); found != retiredSignOuts_.end()) return found->second;
  // Receives the form as a parameter, not a capture, so the coroutine frame owns it until the
  // sign-out ends.
  auto signOut = [](std::shared_ptr<AuthFormNotifier> form) -> Task<void> { co_await form->signOut(); };
  Future<void> running = signOut(ref_.read(authFormProvider.notifier())).start();
  retiredSignOuts_[userId] = running;
  std::weak_ptr<OwnDeviceReporter> weak = weak_from_this();
  // Runs on success and failure alike. Dropping the first report too lets the account report again
  // after its next sign-in.
  running.onComplete([weak, userId] {
    auto self = weak.lock();
    if (!self) return;
    self->retiredSignOuts_.erase(userId);
    self->initialReports_.erase(userId);
  });
  return running;
}

Task<void> OwnDeviceReporter::handleSessionError(std::exception_ptr error, std::string userId,
                                                 std::string installationId, std::string sessionId) {
  if (!isTerminalDeviceSessionError(error)) co_return;
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
  auto database = ref_.read(databaseProvider);
  const std::string installationNow = co_await database->installationId();
  // Read after the last await, so the comparison below sees the sign-in as it is when the sign-out
  // starts.
  const auto session = client->currentSession();
  // An answer about an older identity or sign-in must not end the current one.
  if (disposed_ || !ref_.mounted() || installationNow != installationId || !session || session->userId != userId ||
      sessionIdOf(session) != sessionId) {
    co_return;
  }
  // If this throws, the steps below do not run and the installation id stays.
  co_await signOutRetiredSession(userId);
  // Revoked, superseded and conflicting sessions end here and keep their installation id.
  if (!isRetiredDeviceError(error)) co_return;
  co_await database->rotateInstallationId(installationId);
  // The new installation announces its push token afresh.
  lastUploadedPushToken_.reset();
  if (ref_.mounted()) ref_.invalidate(installationIdProvider);
}

Task<bool> handleOwnDeviceRevocation(bool restore, std::function<Task<void>()> refreshSealMode,
                                     std::function<Task<void>()> report, std::function<Task<void>()> signOut) {
  if (restore) {
    // Takes both functions as parameters so that they live in the coroutine frame. The report
    // starts only after the refresh succeeded.
    auto restoreSteps = [](std::function<Task<void>()> refresh, std::function<Task<void>()> reportAgain) -> Task<void> {
      co_await refresh();
      co_await reportAgain();
    };
    try {
      Task<void> steps = restoreSteps(std::move(refreshSealMode), std::move(report));
      // One limit covers both steps: a refresh of 10 s leaves 5 s for the report.
      co_await withTimeout(std::move(steps), seconds(15), "revoked device restore");
      co_return true;
    } catch (...) {
      logLine("Revoked device resurrection failed: " + downlinkErrorText(std::current_exception()));
    }
    // A failed restore does not go on to sign out; the caller learns of it only through false.
    co_return false;
  }
  try {
    co_await withTimeout(signOut(), seconds(10), "revoked device sign-out");
  } catch (...) {
    logLine("Revoked device sign-out failed: " + downlinkErrorText(std::current_exception()));
  }
  co_return false;
}

const Provider<const LocalDeviceIdentity> localDeviceIdentityProvider("localDeviceIdentity", [](Ref) {
  return std::make_shared<const LocalDeviceIdentity>(localDeviceIdentityFromEnvironment());
});
const Provider<OwnDeviceReporter> ownDeviceReporterProvider("ownDeviceReporter", [](Ref ref) {
  auto reporter = std::make_shared<OwnDeviceReporter>(ref);
  // Holds the reporter until disposal, when dispose() makes running reports stop at their next
  // isCurrent check.
  ref.onDispose([reporter] { reporter->dispose(); });
  return reporter;
});

}  // namespace vessa
