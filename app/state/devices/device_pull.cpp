/*
 * Takes one sync round through a fixed order of steps, in which the later ones work on the device
 * list fetched and adjusted by the earlier ones. Since a round can be overtaken while it waits,
 * isCurrent is asked again between steps, and an outdated round stops before it stores the list.
 * An incomplete list, or one without this device, also ends the round with false. A failed fetch
 * is thrown to the caller, while envelope failures are only logged. Records held between rounds
 * are the base for the next delta, so they are dropped when the account changes or the list has
 * gaps.
 */
#include "state/devices/device_pull.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/auth/jwt_claims.h"
#include "domain/devices/device_downlink.h"
#include "domain/virtual_display/screen_access_defaults.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_envelopes/device_envelope_sync.h"
#include "state/device_keys/device_key_providers.h"
#include "state/devices/own_device_report.h"
#include "state/hosts/registered_host_state.h"
#include "state/sign_in/auth_form.h"
#include "state/sync/downlink_log.h"

namespace vessa {
namespace {

// A network step within its own limit, named in its timeout.
template <class T>
Task<T> step(const char* name, Duration limit, Task<T> work) {
  // Only a timeout is renamed: fetchSnapshot running out of time throws "devices.fetchSnapshot".
  // Other errors pass through unchanged.
  try {
    co_return co_await withTimeout(std::move(work), limit, name);
  } catch (const TimeoutError&) {
    throw TimeoutError(std::string("devices.") + name);
  }
}

// A missing, null, non-string or unparsable member gives nullopt, so callers need no checks of
// their own.
std::optional<Instant> timeMember(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  auto parsed = Instant::parseIso8601(found->get<std::string>());
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// Older builds kept each device's screen-access default on this computer;
// the account keeps it per device now. An entry whose device the account no
// longer lists, or whose upload failed, stays for a later round.
Task<void> migrateLegacyScreenAccessDefaults(DownlinkRound round, std::vector<Json> devices,
                                             std::string installationId, std::shared_ptr<AppDatabase> database,
                                             std::shared_ptr<SupabaseRuntime> backend) {
  const auto row = co_await database->devicePreferencesRow();
  const auto defaults = decodeScreenAccessDefaults(row ? row->screenAccessDefaultsJson : std::nullopt);
  if (defaults.empty() || !round.isCurrent()) co_return;
  // The pointers lead into devices, which is this coroutine's own copy and must not grow while
  // they are in use. If an id appears twice, the first record is kept.
  std::map<std::string, Json*> byId;
  for (auto& device : devices) {
    if (auto id = deviceInstallationId(device)) byId.emplace(std::move(*id), &device);
  }
  std::set<std::string> migrated;
  for (const auto& [key, enabled] : defaults) {
    // The key "local" means this computer and is looked up under its installation id. migrated
    // collects the original key, because the stored map is cleaned by that key.
    const std::string target = key == "local" ? installationId : key;
    const auto found = byId.find(target);
    if (found == byId.end()) continue;
    Json& record = *found->second;
    // A value the account already has wins over the old local one; the old entry then counts as
    // migrated without an upload.
    if (const auto stored = record.find("screen_access_default"); stored != record.end() && !stored->is_null()) {
      migrated.insert(key);
      continue;
    }
    try {
      std::shared_ptr<BackendClient> client = co_await backend->ready();
      Json params{{"p_machine_installation_id", target}, {"p_enabled", enabled}};
      co_await client->rpc("set_screen_access_default", std::move(params));
    } catch (...) {
      // One failed upload skips only its own entry. The key does not reach migrated, so the entry
      // survives the clean-up below.
      logLine("Screen access default migration deferred: " + downlinkErrorText(std::current_exception()));
      continue;
    }
    if (!round.isCurrent()) co_return;
    record["screen_access_default"] = enabled;
    // pull has stored the device rows before this migration runs, so the uploaded value has to be
    // written to the local row separately.
    co_await database->setDeviceScreenAccessDefault(target, enabled);
    migrated.insert(key);
  }
  if (migrated.empty() || !round.isCurrent()) co_return;
  // Read again because the row may have changed during the uploads. Only migrated keys are
  // removed: with "local" and A stored and only "local" migrated, A is written back.
  const auto again = co_await database->devicePreferencesRow();
  auto left = decodeScreenAccessDefaults(again ? again->screenAccessDefaultsJson : std::nullopt);
  std::erase_if(left, [&](const auto& entry) { return migrated.contains(entry.first); });
  std::optional<std::string> rest;
  if (!left.empty()) {
    Json object = Json::object();
    for (const auto& [key, enabled] : left) object[key] = enabled;
    rest = toJsonText(object);
  }
  co_await database->setScreenAccessDefaultsJson(std::move(rest));
}

std::string accessToken(BackendClient& client) {
  const auto session = client.currentSession();
  return session ? session->accessToken : std::string();
}

}  // namespace

DevicePull::DevicePull(Ref ref) : ref_(std::move(ref)) {}

void DevicePull::forgetAccount() {
  heldRecords_.clear();
  knownDevices_.clear();
  known_ = false;
  previouslyRevoked_.clear();
  cacheOwner_.reset();
}

std::optional<std::set<std::string>> DevicePull::knownDevices() const {
  // nullopt says that no complete list has arrived yet, which differs from a known but empty set.
  if (!known_) return std::nullopt;
  return knownDevices_;
}

Task<bool> DevicePull::pull(DownlinkRound round, std::optional<std::string> since) {
  // Keeps this object alive while the coroutine is suspended, even if its owner lets go. It
  // requires the object to be owned by a shared_ptr.
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  // Records of another profile must not serve as the base for this one's delta.
  if (cacheOwner_ != userId) {
    heldRecords_.clear();
    knownDevices_.clear();
    known_ = false;
    cacheOwner_ = userId;
  }
  std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
  auto database = ref_.read(databaseProvider);
  const std::string installationId = co_await database->installationId();
  auto reporter = ref_.read(ownDeviceReporterProvider);
  auto envelopes = ref_.read(deviceEnvelopeSyncProvider.notifier());

  auto awaitReport = [](Future<void> report) -> Task<void> { co_await report; };
  // Comes before the fetch because a list without this device leads to a sign-out further down.
  co_await step("initialReport", kInitialReportLimit, awaitReport(reporter->ensureOwnDeviceReported(userId)));
  if (!round.isCurrent()) co_return false;

  try {
    auto hydrate = [](std::shared_ptr<AppDatabase> database, std::shared_ptr<DeviceEnvelopeSync> envelopes,
                      std::string installationId, std::string userId) -> Task<void> {
      auto rows = co_await database->currentDevices();
      co_await envelopes->hydrateFromLocal(std::move(installationId), std::move(rows), std::move(userId));
    };
    co_await withTimeout(hydrate(database, envelopes, installationId, userId), kEnvelopeLimit,
                         "local device envelope hydration");
  } catch (...) {
    logLine("Local device envelope hydration failed: " + downlinkErrorText(std::current_exception()));
  }

  // Read once, so the session id given to the error handling and the verification time used for
  // the revocation come from the same token.
  const std::string token = accessToken(*client);
  const std::string sessionId = jwtSessionId(token).value_or("");
  Json params = Json::object();
  // A delta needs records to apply to. With a stored cursor but no held records, as on the first
  // pull of a new object, null is sent instead of the cursor.
  params["p_since"] = heldRecords_.empty() || !since ? Json(nullptr) : Json(*since);
  Json answer;
  std::exception_ptr failure;
  try {
    answer = co_await step("fetchSnapshot", kStepLimit, client->rpc("list_account_devices_downlink", std::move(params)));
  } catch (...) {
    failure = std::current_exception();
  }
  // Handled out here because co_await is not allowed inside a catch block. The error is still
  // passed on afterwards.
  if (failure) {
    co_await reporter->handleSessionError(failure, userId, installationId, sessionId);
    std::rethrow_exception(failure);
  }
  if (!round.isCurrent()) co_return false;

  DeviceDownlinkList list = assembleDeviceDownlinkList(answer, heldRecords_);
  if (list.incomplete) {
    // With nothing held, the next round sends a null p_since. knownDevices_ keeps the ids of the
    // last complete list.
    heldRecords_.clear();
    co_return false;
  }
  std::vector<Json>& devices = list.devices;
  const bool listsThisDevice = std::any_of(devices.begin(), devices.end(), [&](const Json& device) {
    return deviceInstallationId(device) == installationId;
  });
  if (!listsThisDevice) {
    // Spawned so that the round can end without waiting for the sign-out. The future is a
    // parameter, not a capture, so it lives in the coroutine's frame after the lambda is gone.
    spawn(
        [](Future<void> signOut) -> Task<void> { co_await signOut; }(reporter->signOutRetiredSession(userId)),
        "retired device sign-out");
    co_return false;
  }
  if (!round.isCurrent()) co_return false;

  knownDevices_.clear();
  for (const auto& device : devices) {
    if (auto id = deviceInstallationId(device)) knownDevices_.insert(std::move(*id));
  }
  known_ = true;
  ref_.read(registeredHostStateProvider.notifier())->resolveSnapshot(userId, devices);

  for (auto& device : devices) {
    if (deviceInstallationId(device) != installationId || !deviceRevoked(device)) continue;
    const bool stale = revocationIsStale(timeMember(device, "revoked_at"), jwtOtpVerifiedAt(token));
    std::function<Task<void>()> refresh = [envelopes]() -> Task<void> { co_await envelopes->refreshSealMode(); };
    std::function<Task<void>()> report = [reporter] { return reporter->reportOwnDevice(); };
    std::function<Task<void>()> signOut = [form = ref_.read(authFormProvider.notifier())] { return form->signOut(); };
    if (co_await handleOwnDeviceRevocation(stale, std::move(refresh), std::move(report), std::move(signOut))) {
      // Clearing the mark in the list itself makes the later steps, from the revoked ids to the
      // stored rows and the authorized keys, treat this device as active. The revoked ids are
      // therefore collected after this loop.
      device["revoked_at"] = nullptr;
    }
  }
  const std::set<std::string> revoked = revokedDeviceIds(devices);

  try {
    std::function<Task<void>()> refresh = [envelopes]() -> Task<void> { co_await envelopes->refreshSealMode(); };
    std::function<Task<void>()> ensure = [round, reporter, userId]() -> Task<void> {
      // A callback cannot end pull by returning, so it throws to stop the envelope step. The catch
      // below logs it, and the isCurrent check that follows ends the round.
      if (!round.isCurrent()) throw DownlinkCancelled();
      co_await reporter->ensureOwnDeviceReported(userId);
    };
    std::function<Task<void>()> synchronize = [round, reporter, envelopes, installationId, userId, devices,
                                               identity = ref_.read(localDeviceIdentityProvider)]() -> Task<void> {
      if (!round.isCurrent()) throw DownlinkCancelled();
      DeviceEnvelopeSync::Report reportAgain = [round, reporter, userId]() -> Task<void> {
        if (!round.isCurrent()) throw DownlinkCancelled();
        co_await reporter->reportOwnDevice(userId);
        // Asked a second time because the round may have ended while the report was under way.
        if (!round.isCurrent()) throw DownlinkCancelled();
      };
      co_await envelopes->synchronize(installationId, identity->semantics, std::move(reportAgain), devices, userId);
    };
    co_await synchronizeDeviceEnvelopeAfterOwnReport(std::move(refresh), std::move(ensure), std::move(synchronize),
                                                     kEnvelopeLimit);
  } catch (...) {
    logLine("Device envelope sync failed: " + downlinkErrorText(std::current_exception()));
  }
  if (!round.isCurrent()) co_return false;

  std::vector<Json> rows = deviceTableRows(devices);
  std::set<std::string> keep;
  for (const auto& row : rows) {
    if (auto id = deviceInstallationId(row)) keep.insert(std::move(*id));
  }
  // True when an id is revoked now that was not in the remembered set: A before and A with B now
  // gives true, A alone gives false. With an empty remembered set, one revoked device is enough.
  const bool clearFirst = std::any_of(revoked.begin(), revoked.end(),
                                      [&](const std::string& id) { return !previouslyRevoked_.contains(id); });
  co_await database->reconcileDevices(std::move(keep), std::move(rows), clearFirst);
  if (!round.isCurrent()) co_return false;
  co_await migrateLegacyScreenAccessDefaults(round, devices, installationId, database,
                                             ref_.read(backendClientProvider));
  // Updated only after the rows are stored. A round that stops earlier leaves the old set, so the
  // next one still sees the revocation as new.
  previouslyRevoked_ = revoked;

  if (round.isCurrent()) {
    auto keys = ref_.read(authorizedKeysFileProvider);
    // Lets the key file work ask for itself whether the round still counts. A timeout here is
    // thrown from pull although the list is already stored.
    AuthorizedKeysProceed proceed = [round] { return round.isCurrent(); };
    co_await step("authorizedKeys", kStepLimit, keys->syncAuthorizedKeysFromDevices(devices, std::move(proceed)));
  }
  co_return true;
}

}  // namespace vessa
