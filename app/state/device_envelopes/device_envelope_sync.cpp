/*
 * Keeps each device's semantics readable to the account's devices through sealed envelopes, and
 * publishes what this device can open as notifier state. A synchronize pass registers this
 * device's key, loads the recipient list, then opens, creates or reseals the envelope of each
 * usable row, and afterwards starts the move to sealed-only mode in the background.
 * hydrateFromLocal fills the same state from local rows without calling the backend. All of them
 * share a generation counter that clear() raises: work that resumes after an await compares it and
 * stops rather than write into the state of the next account.
 */
#include "state/device_envelopes/device_envelope_sync.h"

#include <algorithm>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/backend_refusal.h"
#include "config/backend_client/supabase_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/devices/device_downlink.h"
#include "domain/devices/device_keys.h"
#include "domain/devices/device_seal_manifest.h"
#include "domain/sync/downlink_round.h"
#include "services/devices/device_key_storage.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/sync/downlink_log.h"

namespace vessa {
namespace {

// Sent as the target mode and compared with the mode the backend answers, so it has to match the
// backend's spelling.
constexpr char kSealedOnly[] = "sealed_only";

// An answer that is not a string, null for example, reads as "dual" and therefore never counts as
// sealed-only.
std::string modeText(const Json& mode) { return mode.is_string() ? mode.get<std::string>() : std::string("dual"); }

X25519KeyPair x25519Of(const DeviceSealKeyPair& pair) { return X25519KeyPair{pair.privateKey(), pair.publicKey()}; }

// A missing key, a null or a number sent as a string all give nullopt, so the caller can skip the
// row instead of failing the whole pass.
std::optional<std::int64_t> integerMember(const Json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// Only a boolean true counts; a missing or differently typed member reads as false.
bool flagMember(const Json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_boolean() && found->get<bool>();
}

bool nullOrAbsent(const Json& row, const char* key) {
  const auto found = row.find(key);
  return found == row.end() || found->is_null();
}

// The own semantics fit a row only when they carry a login exactly when the
// row can host.
bool semanticsFit(const DeviceSemantics& semantics, bool canHost) { return semantics.ssh.has_value() == canHost; }

}  // namespace

// loadSealMode may be empty; refreshSealModeOnce then asks the backend itself. The timeout applies
// either way.
DeviceEnvelopeSync::DeviceEnvelopeSync(SealModeLoad loadSealMode, Duration sealModeTimeout)
    : loadSealMode_(std::move(loadSealMode)), sealModeTimeout_(sealModeTimeout) {}

// Callers take generation_ before an await and check it after. Work begun under 4 sees 5 after a
// clear() and stops; a disposed ref stops it as well.
bool DeviceEnvelopeSync::current(std::uint64_t generation) const {
  return generation == generation_ && ref().mounted();
}

void DeviceEnvelopeSync::storeEntry(const std::string& installationId, std::optional<DeviceSemantics> semantics) {
  if (!ref().mounted()) return;
  const auto& states = state();
  const auto found = states.find(installationId);
  // An unchanged entry is not set again, which spares listeners a pointless update. An id not yet
  // in the map is still added with empty semantics, so "seen but not readable" differs from "not
  // seen".
  if (found != states.end() && found->second.semantics == semantics) return;
  // The map is copied, changed and set as a whole; the current state is never edited in place.
  DeviceSemanticsStates next = states;
  next[installationId] = DeviceSemanticsState{std::move(semantics)};
  setState(std::move(next));
}

void DeviceEnvelopeSync::observeSealMode(const Json& mode) {
  sealMode_ = modeText(mode);
  sealedOnly_ = *sealMode_ == kSealedOnly;
  // Lets callers waiting in reportSealedOnly go on. The answer settles once, while sealedOnly_
  // follows each later observation, which is why reportSealedOnly checks the flag first.
  sealModeAnswer_.tryComplete(sealedOnly_);
}

Task<void> DeviceEnvelopeSync::refreshSealModeOnce(std::uint64_t generation) {
  auto self = shared_from_this();
  // The runtime is a parameter rather than a capture, so the coroutine frame owns it; captures
  // would be gone once the lambda object is destroyed.
  auto load = [](std::shared_ptr<SupabaseRuntime> backend) -> Task<Json> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    co_return co_await client->rpc("get_device_seal_mode", Json::object());
  };
  Task<Json> call = loadSealMode_ ? loadSealMode_() : load(ref().read(backendClientProvider));
  const Json mode = co_await withTimeout(std::move(call), sealModeTimeout_, "device seal mode load");
  // A mode that arrives after clear() belongs to the previous account and is dropped.
  if (current(generation)) observeSealMode(mode);
}

Future<void> DeviceEnvelopeSync::refreshSealMode() {
  // Callers share a load that is still running; a finished one, failed or not, leads to a new
  // load.
  if (refreshInFlight_ && !refreshInFlight_->isCompleted()) return *refreshInFlight_;
  Future<void> refresh = refreshSealModeOnce(generation_).start();
  refreshInFlight_ = refresh;
  return refresh;
}

// Gives true at once when sealed-only is known, otherwise the first settled answer or a timeout
// error. With "dual" already observed it returns false without waiting, while the refresh started
// here can turn the flag for the next call.
Task<bool> DeviceEnvelopeSync::reportSealedOnly() {
  auto self = shared_from_this();
  if (sealedOnly_) co_return true;
  if (!refreshInFlight_ || refreshInFlight_->isCompleted()) {
    // A failed refresh is only logged, because the wait below is on the answer, which
    // upgradeToSealedOnly can settle too.
    spawn(
        [](Future<void> refresh) -> Task<void> {
          try {
            co_await refresh;
          } catch (...) {
            logLine("Device seal mode refresh failed: " + downlinkErrorText(std::current_exception()));
          }
        }(refreshSealMode()),
        "device seal mode refresh");
  }
  co_return co_await withTimeout(sealModeAnswer_.future(), kSealModeTimeout, "device seal mode");
}

void DeviceEnvelopeSync::clear() {
  // Makes all work under way stale before the fields are reset. syncing_ and upgrading_ are left
  // alone: the tasks that set them are still running and reset them at their end.
  ++generation_;
  registered_ = false;
  registeredKeyId_.reset();
  registeredPersistence_.reset();
  registeredUser_.reset();
  recipientId_.reset();
  sealContext_.reset();
  sealMode_.reset();
  sealedOnly_ = false;
  refreshInFlight_.reset();
  // A new completer, so the next account waits for its own mode instead of getting the answer of
  // the last one.
  sealModeAnswer_ = Completer<bool>();
  if (ref().mounted()) setState(DeviceSemanticsStates{});
}

Task<DeviceEnvelopeSync::Registration> DeviceEnvelopeSync::registerRecipient(bool force, std::string installationId,
                                                                             std::string userId) {
  auto self = shared_from_this();
  if (registeredUser_ && *registeredUser_ != userId) clear();
  // Taken after the possible clear() above, which changes the counter; taken earlier, it would
  // cancel this very registration.
  const std::uint64_t generation = generation_;
  const StoredDeviceSealKey key = co_await ref().read(deviceSealKeyStoreProvider)->loadOrCreate();
  // The caller expects a Registration, so a stale run has to end with an exception here, where
  // innerPass simply returns.
  if (!current(generation)) throw DownlinkCancelled();
  const std::string recipientId = recipientId_.value_or(installationId);
  Registration registration{false, x25519Of(key.keyPair), recipientId};
  // The earlier registration is reused only while user, recipient id, key id and persistence are
  // all the same. A replaced key, or one that went from session to persistent, is registered
  // again.
  if (!force && registered_ && registeredUser_ == userId && recipientId_ == recipientId &&
      registeredKeyId_ == key.keyPair.keyId() && registeredPersistence_ == key.persisted) {
    registration.fromCache = true;
    co_return registration;
  }
  std::shared_ptr<BackendClient> client = co_await ref().read(backendClientProvider)->ready();
  Json params = Json::object();
  params["device_installation_id"] = installationId;
  params["seal_recipient_id"] = recipientId;
  params["seal_public_key_b64"] = key.keyPair.publicKeyBase64();
  params["seal_persistence"] = key.persisted ? "persistent" : "session";
  const Json answer = co_await client->rpc("register_device_seal_recipient", std::move(params));
  if (!current(generation)) throw DownlinkCancelled();
  // The answer must repeat the recipient id and key id that were sent and carry an integer epoch.
  const bool echoed = answer.is_object() && answer.value("recipient_id", Json()) == Json(recipientId) &&
                      answer.value("key_id", Json()) == Json(key.keyPair.keyId()) &&
                      answer.contains("recipient_epoch") && answer.at("recipient_epoch").is_number_integer();
  if (!echoed) throw FormatError("Invalid seal registration response");
  // Remembered only after the answer was checked, so a failed registration is sent again next
  // time.
  registered_ = true;
  registeredKeyId_ = key.keyPair.keyId();
  registeredPersistence_ = key.persisted;
  registeredUser_ = userId;
  recipientId_ = recipientId;
  co_return registration;
}

Task<DeviceEnvelopeSync::Registration> DeviceEnvelopeSync::registerAfterReportRetry(std::string installationId,
                                                                                    std::string userId,
                                                                                    Report report) {
  auto self = shared_from_this();
  try {
    co_return co_await registerRecipient(false, installationId, userId);
  } catch (...) {
    // Only a session mismatch is worth a new report; other errors pass through. The retry stands
    // outside the handler because co_await is not allowed in it, and it runs once.
    if (backendRefusalOf(std::current_exception()) != BackendRefusal::deviceSessionMismatch) throw;
  }
  // The backend knows this installation under another sign-in until it
  // reports again.
  co_await report();
  co_return co_await registerRecipient(true, installationId, userId);
}

Task<std::vector<DeviceSealRecipient>> DeviceEnvelopeSync::loadManifest() {
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await ref().read(backendClientProvider)->ready();
  co_return readDeviceSealManifest(co_await client->rpc("list_device_seal_recipients", Json::object()));
}

Task<void> DeviceEnvelopeSync::synchronize(std::string installationId, std::optional<DeviceSemantics> ownSemantics,
                                           Report report, std::vector<Json> rows, std::string userId) {
  auto self = shared_from_this();
  // A call during a running pass returns at once and is not queued, so its rows are not processed.
  if (syncing_) co_return;
  syncing_ = true;
  const std::uint64_t generation = generation_;
  std::exception_ptr failure;
  try {
    co_await innerPass(generation, true, installationId, ownSemantics, report, rows, userId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached after success and failure alike; left set, the flag would turn every later call into a
  // no-op.
  syncing_ = false;
  if (failure) std::rethrow_exception(failure);
  // Runs only after a pass that did not throw, and in the background, so the caller waits neither
  // for the mode change nor for the wipe.
  if (current(generation)) spawn(upgradeToSealedOnly(std::move(rows)), "device seal auto-upgrade");
}

Task<void> DeviceEnvelopeSync::innerPass(std::uint64_t generation, bool conflictRetry, std::string installationId,
                                         std::optional<DeviceSemantics> ownSemantics, Report report,
                                         std::vector<Json> rows, std::string userId) {
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await ref().read(backendClientProvider)->ready();
  if (!current(generation)) co_return;
  Registration registration = co_await registerAfterReportRetry(installationId, userId, report);
  if (!current(generation)) co_return;
  // Captures registration by reference, so the check after a forced registration uses the new
  // value.
  auto covers = [&](const std::vector<DeviceSealRecipient>& manifest) {
    return std::any_of(manifest.begin(), manifest.end(),
                       [&](const auto& entry) { return entry.recipientId == registration.recipientId; });
  };
  std::vector<DeviceSealRecipient> manifest = co_await loadManifest();
  if (!current(generation)) co_return;
  // The cached registration says this device is known, but the backend's list lacks it: register
  // by force once and read the list again. A registration just sent is not repeated.
  if (!covers(manifest) && registration.fromCache) {
    registration = co_await registerRecipient(true, installationId, userId);
    if (!current(generation)) co_return;
    manifest = co_await loadManifest();
    if (!current(generation)) co_return;
  }
  // Still not listed: without a place among the recipients no row is opened or written in this
  // pass.
  if (!covers(manifest)) co_return;
  auto context = std::make_shared<const DeviceSealContext>(userId, registration.recipientId, registration.keyPair,
                                                           std::move(manifest));
  sealContext_ = context;
  std::exception_ptr failure;
  try {
    co_await processRows(generation, installationId, ownSemantics, rows, context);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // conflictRetry is true only for the first pass, so a second conflict in a row reaches the
  // caller instead of looping.
  if (!conflictRetry || backendRefusalOf(failure) != BackendRefusal::sealConflict) std::rethrow_exception(failure);
  if (!current(generation)) co_return;
  // Another device resealed meanwhile: read the rows again and try once more.
  const Json fresh = co_await client->rpc("list_account_devices", Json::object());
  if (!current(generation)) co_return;
  std::vector<Json> freshRows;
  if (fresh.is_array()) freshRows.assign(fresh.begin(), fresh.end());
  // The retry goes through registration and the recipient list again, so it also seals for
  // recipients added since the first try.
  co_await innerPass(generation, false, std::move(installationId), std::move(ownSemantics), std::move(report),
                     std::move(freshRows), std::move(userId));
}

Task<void> DeviceEnvelopeSync::reseal(const std::string& target, std::int64_t revision,
                                      const DeviceEnvelope& envelope, const DeviceSealContext& context) {
  std::shared_ptr<BackendClient> client = co_await ref().read(backendClientProvider)->ready();
  Json params = Json::object();
  params["target_installation_id"] = target;
  params["caller_recipient_id"] = context.recipientId();
  // The revision the row had when it was read, while callers build the envelope for the next one:
  // for a row at 7 this sends 7 with an envelope made for 8.
  params["expected_revision"] = revision;
  params["expected_recipient_epoch"] = context.recipientEpoch();
  params["new_envelope"] = envelope.toJson();
  co_await client->rpc("reseal_device_semantics", std::move(params));
}

Task<void> DeviceEnvelopeSync::processRows(std::uint64_t generation, const std::string& installationId,
                                           const std::optional<DeviceSemantics>& ownSemantics,
                                           const std::vector<Json>& rows,
                                           std::shared_ptr<const DeviceSealContext> context) {
  auto self = shared_from_this();
  for (const auto& row : rows) {
    if (!current(generation)) co_return;
    // Revoked devices are left out, and so are rows below that lack a string id or an integer
    // revision; one odd row does not stop the others.
    if (!row.is_object() || !nullOrAbsent(row, "revoked_at")) continue;
    const auto idValue = row.find("installation_id");
    const auto revision = integerMember(row, "device_semantics_revision");
    if (idValue == row.end() || !idValue->is_string() || !revision) continue;
    const std::string id = idValue->get<std::string>();
    const bool canHost = flagMember(row, "can_host");
    std::optional<DeviceEnvelope> envelope;
    if (const auto sealed = row.find("device_semantics_sealed"); sealed != row.end()) {
      envelope = DeviceEnvelopeSeal::parseEnvelope(*sealed);
    }
    std::optional<DeviceSemantics> own;
    // Set only for this device's own row. While can_host and the presence of a login disagree, own
    // stays empty and nothing is written from it.
    if (id == installationId && ownSemantics && semanticsFit(*ownSemantics, canHost)) own = ownSemantics;
    if (!envelope) {
      // Only the device itself can supply semantics that were never sealed. For other rows an
      // empty entry is all that can be published.
      if (!own) {
        storeEntry(id, std::nullopt);
        continue;
      }
      const DeviceEnvelope created = DeviceEnvelopeSeal::createEnvelope(
          id, context->recipientEpoch(), context->recipients(), *revision + 1, *own, context->userId());
      co_await reseal(id, *revision, created, *context);
      // After a clear the state is the next account's; this entry is not.
      if (current(generation)) storeEntry(id, own);
      continue;
    }
    const auto opened = DeviceEnvelopeSeal::unsealEnvelope(*envelope, id, *revision, context->userId(), canHost,
                                                           context->keyPair(), context->recipientId());
    if (!opened) {
      // Another recipient that can open it keeps it current.
      storeEntry(id, std::nullopt);
      continue;
    }
    // Published before any write below, so a failing reseal does not withhold what could already
    // be read.
    storeEntry(id, opened);
    // This device's own current semantics win over what its envelope holds: a difference, such as
    // a changed login, forces a new envelope.
    const bool force = own && *own != *opened;
    switch (decideDeviceEnvelopeAction(*envelope, context->recipients(), force)) {
      case DeviceEnvelopeAction::none:
        break;
      case DeviceEnvelopeAction::reencrypt: {
        // Seals anew for the whole recipient list, with the own semantics if there are any and
        // otherwise with the content just opened.
        const DeviceEnvelope created = DeviceEnvelopeSeal::createEnvelope(
            id, context->recipientEpoch(), context->recipients(), *revision + 1, own ? *own : *opened,
            context->userId());
        co_await reseal(id, *revision, created, *context);
        break;
      }
      case DeviceEnvelopeAction::addRecipients: {
        // Extends the existing envelope with this device's key pair, so no semantics are passed
        // in; the revision still goes up by one.
        const DeviceEnvelope extended =
            DeviceEnvelopeSeal::addRecipients(*envelope, context->keyPair(), *revision + 1, context->recipientEpoch(),
                                              context->recipientId(), context->recipients());
        co_await reseal(id, *revision, extended, *context);
        break;
      }
    }
  }
}

Task<void> DeviceEnvelopeSync::upgradeToSealedOnly(std::vector<Json> rows) {
  auto self = shared_from_this();
  if (upgrading_) co_return;
  // Nothing to do once the mode is sealed-only and the rows hold no plaintext.
  if (sealedOnly_ && !deviceRowsHavePlaintextLeftovers(rows)) co_return;
  upgrading_ = true;
  try {
    std::shared_ptr<BackendClient> client = co_await ref().read(backendClientProvider)->ready();
    const std::uint64_t generation = generation_;
    // Asks only while the mode is unknown; a mode observed earlier for this account is used as it
    // is.
    if (!sealMode_) {
      const Json mode = co_await client->rpc("get_device_seal_mode", Json::object());
      if (current(generation)) observeSealMode(mode);
    }
    bool proceed = current(generation);
    const bool wasSealedOnly = proceed && !shouldAttemptDeviceSealUpgrade(sealMode_.value_or("dual"));
    if (proceed && !wasSealedOnly) {
      Json params = Json::object();
      params["target_mode"] = kSealedOnly;
      const Json answer = co_await client->rpc("set_device_seal_mode", std::move(params));
      // The change counts only when the answer names the new mode; anything else ends the attempt
      // without a wipe.
      proceed = current(generation) && answer.is_object() && answer.value("mode", Json()) == Json(kSealedOnly);
    }
    if (proceed) observeSealMode(Json(kSealedOnly));
    // The wipe comes only after sealed-only is established. Coming from "dual" it runs whatever
    // the rows hold; when the mode was sealed-only before, it runs only if they still hold
    // plaintext.
    if (proceed && !(wasSealedOnly && !deviceRowsHavePlaintextLeftovers(rows)) && current(generation)) {
      co_await client->rpc("wipe_device_plaintext_semantics", Json::object());
    }
  } catch (...) {
    const auto error = std::current_exception();
    // A refusal for unmet prerequisites settles the question as "not sealed-only", so
    // reportSealedOnly need not wait for its timeout. Other errors leave the answer open.
    if (backendRefusalOf(error) == BackendRefusal::sealedOnlyPrerequisitesNotMet) sealModeAnswer_.tryComplete(false);
    logLine("Device seal auto-upgrade failed: " + downlinkErrorText(error));
  }
  upgrading_ = false;
}

Task<void> DeviceEnvelopeSync::hydrateFromLocal(std::string installationId, std::vector<AccountDeviceRow> rows,
                                                std::string userId) {
  auto self = shared_from_this();
  if (rows.empty()) co_return;
  const std::uint64_t generation = generation_;
  std::optional<StoredDeviceSealKey> key;
  try {
    key = co_await ref().read(deviceSealKeyStoreProvider)->loadOrCreate();
  } catch (...) {
    // Without the key nothing opens; the network pass tries again.
    logLine("Local device envelope hydration skipped: " + downlinkErrorText(std::current_exception()));
    co_return;
  }
  // One check is enough, since the loop below never suspends and no clear() can come in between.
  if (!current(generation)) co_return;
  const X25519KeyPair pair = x25519Of(key->keyPair);
  // Before the first registration the recipient id is the installation id, the same fallback
  // registerRecipient uses.
  const std::string recipientId = recipientId_.value_or(installationId);
  for (const auto& row : rows) {
    if (row.revokedAt || !row.deviceSemanticsSealed || row.deviceSemanticsSealed->empty()) continue;
    // Read afresh for each row, because storeEntry replaces the map. Entries that already have
    // semantics are kept, so older local rows do not overwrite a network result.
    const auto& states = state();
    if (const auto found = states.find(row.installationId); found != states.end() && found->second.semantics) {
      continue;
    }
    std::optional<DeviceEnvelope> envelope;
    try {
      envelope = DeviceEnvelopeSeal::parseEnvelope(parseJson(*row.deviceSemanticsSealed));
    } catch (const FormatError&) {
      continue;
    }
    if (!envelope) continue;
    auto opened = DeviceEnvelopeSeal::unsealEnvelope(*envelope, row.installationId, row.deviceSemanticsRevision,
                                                     userId, row.canHost, pair, recipientId);
    // An envelope that does not open leaves no empty entry here, unlike in processRows; that
    // verdict is left to the network pass.
    if (opened) storeEntry(row.installationId, std::move(opened));
  }
}

// Any mode other than sealed-only, an unknown name included, is worth an attempt.
bool shouldAttemptDeviceSealUpgrade(const std::string& mode) { return mode != kSealedOnly; }

Task<void> synchronizeDeviceEnvelopeAfterOwnReport(std::function<Task<void>()> refreshSealMode,
                                                   std::function<Task<void>()> ensureReported,
                                                   std::function<Task<void>()> synchronize, Duration limit) {
  // The steps are parameters so that the coroutine frame owns them. Each starts only after the one
  // before succeeded; a failure skips the rest and reaches the caller.
  auto steps = [](std::function<Task<void>()> refresh, std::function<Task<void>()> ensure,
                  std::function<Task<void>()> sync) -> Task<void> {
    co_await refresh();
    co_await ensure();
    co_await sync();
  };
  Task<void> sequence = steps(std::move(refreshSealMode), std::move(ensureReported), std::move(synchronize));
  // One limit covers all three steps: of 30 seconds, a refresh that takes 20 leaves 10 for the
  // report and the synchronisation together.
  co_await withTimeout(std::move(sequence), limit, "device envelope sync");
}

const NotifierProvider<DeviceEnvelopeSync> deviceEnvelopeSyncProvider("deviceEnvelopeSync");

}  // namespace vessa
