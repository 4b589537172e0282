/*
 * Keeps one user's telemetry choice for this installation and lets it decide whether connection
 * reports are collected, queued and uploaded. The database's choice stream feeds observeChoice,
 * which updates the cached choice and either refreshes the network profile or stops reporting. An
 * attempt gets a collector whose finished report passes through finishAttempt and enqueue to the
 * uploader. Work that spans a wait carries the choice's time or the egress generation, so a result
 * from an earlier choice or network can be told apart. The providers at the end build the object
 * for a known user and installation and dispose of it with them.
 */
#include "state/connection/telemetry_consent.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/worker_pool.h"
#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/c_handle.h"
#include "database/app_database.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/diagnostics/connection_health.h"
#include "domain/ssh/openssh_key.h"
#include "services/connection/host_connection.h"
#include "services/diagnostics/telemetry_egress_lookup.h"
#include "services/reachable/network_probes.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/connection/connection_manager.h"
#include "state/connection/telemetry_upload.h"
#include "state/diagnostics/connection_telemetry_consent.h"
#include "state/diagnostics/keyring_diagnostics.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {

namespace {

// A listing is reused for ten minutes of monotonic time, so wall clock changes do not age it.
constexpr Duration kLanProfileLifetime = seconds(600);
constexpr Duration kLanListingLimit = seconds(3);

Instant utcNow() { return EventLoop::current().clock().now().toUtc(); }

bool isChoiceWord(const std::string& word) { return word == "allow" || word == "decline" || word == "dismissed"; }

void logFailure(const std::string& what, std::exception_ptr error) {
  // The log gets the error's type name and not its message.
  logLine("Connection telemetry " + what + " failed (" + errorTypeName(error) + ").");
}

// "en_US.UTF-8" as "en-US"; the C locale has no language.
std::string platformLocaleTag() {
  const gchar* const* names = g_get_language_names();
  std::string name = names && names[0] ? names[0] : "";
  // "de_DE@euro" is cut to "de_DE" and becomes "de-DE" below; a name with neither mark is kept
  // whole, as find_first_of then returns npos.
  name = name.substr(0, name.find_first_of(".@"));
  std::replace(name.begin(), name.end(), '_', '-');
  if (name.empty() || name == "C" || name == "POSIX") return "und";
  return name;
}

std::string platformTimezoneWord() {
  const std::unique_ptr<GTimeZone, ReleaseWith<g_time_zone_unref>> zone(g_time_zone_new_local());
  const std::unique_ptr<GDateTime, ReleaseWith<g_date_time_unref>> now(g_date_time_new_now(zone.get()));
  const char* identifier = g_time_zone_get_identifier(zone.get());
  std::string name = identifier ? identifier : "";
  // A zone read from /etc/localtime names no region; its abbreviation does.
  if (name.empty() || name == "Local" || name == ":/etc/localtime") {
    const char* abbreviation = g_date_time_get_timezone_abbreviation(now.get());
    name = abbreviation ? abbreviation : "UTC";
  }
  // GLib gives the offset in microseconds, for this moment and so with daylight saving:
  // 7,200,000,000 becomes 7200 seconds.
  const auto offset = std::chrono::seconds(g_date_time_get_utc_offset(now.get()) / G_USEC_PER_SEC);
  return telemetryTimezone(name, offset);
}

}  // namespace

// What is known of the current network. networkChanged clears all of it together, so facts of two
// networks do not mix.
struct StoredTelemetryConsent::ProfileState {
  TelemetryLanProfile lan;
  // Set when a LAN listing succeeds. Addresses from presence fill `lan` without setting it, so the
  // next refresh still makes a listing.
  std::optional<MonoTime> lanAt;
  std::optional<std::string> presenceKey;
  // The refresh now running, which later callers join instead of starting another.
  std::optional<Future<std::optional<ConnectionTelemetryEgress>>> inFlight;
};

// Construction has two steps because start() hands out weak_from_this(), which yields nothing
// until a shared_ptr owns the object.
std::shared_ptr<StoredTelemetryConsent> StoredTelemetryConsent::create(
    std::shared_ptr<AppDatabase> database, std::shared_ptr<SupabaseRuntime> backend, std::string backendOrigin,
    std::string publishableKey, std::string userId, std::string installationId,
    TelemetryConsentOperations operations) {
  std::shared_ptr<StoredTelemetryConsent> consent(new StoredTelemetryConsent(
      std::move(database), std::move(userId), std::move(installationId), std::move(operations)));
  consent->start(std::move(backend), std::move(backendOrigin), std::move(publishableKey));
  return consent;
}

StoredTelemetryConsent::StoredTelemetryConsent(std::shared_ptr<AppDatabase> database, std::string userId,
                                               std::string installationId, TelemetryConsentOperations operations)
    : database_(std::move(database)),
      userId_(std::move(userId)),
      installationId_(std::move(installationId)),
      operations_(std::move(operations)),
      profile_(std::make_shared<ProfileState>()),
      subscription_(std::make_shared<bool>(true)) {}

StoredTelemetryConsent::~StoredTelemetryConsent() { dispose(); }

// Builds the egress cache, then the uploader, and subscribes to the choice last, because
// observeChoice uses the cache. The callbacks hold weak pointers: the parts they go to belong to
// this object, and strong ones would keep it alive for ever.
void StoredTelemetryConsent::start(std::shared_ptr<SupabaseRuntime> backend, std::string backendOrigin,
                                   std::string publishableKey) {
  std::weak_ptr<StoredTelemetryConsent> weak = weak_from_this();
  ConnectionTelemetryEgressCache::MayObserve mayObserveNow = [weak] {
    auto self = weak.lock();
    return self && self->mayObserve();
  };
  egress_ = std::make_unique<ConnectionTelemetryEgressCache>(std::move(backendOrigin), std::move(publishableKey),
                                                             operations_.accessToken, mayObserveNow);

  TelemetryUploaderOperations upload;
  // Asks for less than blocked() does, neither beta membership nor "allow", since recordChoice
  // also calls the uploader after a decline or a dismissal.
  upload.mayRun = [weak] {
    auto self = weak.lock();
    return self && !self->disposed_ && self->operations_.signedIn && self->operations_.signedIn();
  };
  upload.mayUpload = [weak](ConnectionTelemetryReport row) -> Task<bool> {
    auto self = weak.lock();
    if (!self) co_return false;
    Task<bool> check = self->mayUpload(std::move(row));
    co_return co_await std::move(check);
  };
  upload.consentRequired = [weak]() -> Task<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // Set before the wait so that no new attempt starts while the rows are dropped. It holds
    // blocked() true until the user makes another choice through recordChoice.
    self->stoppedByBackend_ = true;
    Task<void> stop = self->stopReports();
    co_await std::move(stop);
  };
  upload.choiceCountry = [weak](ConnectionTelemetryChoice row) -> Task<std::optional<std::string>> {
    auto self = weak.lock();
    // A country is looked up just for an "allow" that is still the current choice. A row left from
    // an earlier choice has another time and gets none.
    if (!self || row.choice != "allow" || !self->choice_ ||
        !self->choice_->occurredAt.isAtSameMomentAs(row.occurredAt)) {
      co_return std::nullopt;
    }
    Task<std::optional<ConnectionTelemetryEgress>> refresh = self->refreshNetworkProfile();
    const auto egress = co_await std::move(refresh);
    if (!egress) co_return std::nullopt;
    co_return egress->country;
  };
  upload.selectRoute = operations_.selectUploadRoute;
  uploader_ = std::make_unique<ConnectionTelemetryUploader>(database_, std::move(backend), userId_, std::move(upload));

  // dispose() resets subscription_, which expires this token. Events that arrive afterwards are
  // ignored even if someone still holds the object.
  std::weak_ptr<bool> alive = subscription_;
  auto onChoice = [weak, alive](const std::optional<ConnectionTelemetryChoice>& value) {
    auto self = weak.lock();
    if (!self || alive.expired()) return;
    try {
      self->observeChoice(value);
    } catch (...) {
      logFailure("choice observer", std::current_exception());
    }
  };
  auto onError = [weak, alive](std::exception_ptr error) {
    auto self = weak.lock();
    if (!self || alive.expired()) return;
    logFailure("choice stream", error);
    // Without a readable choice nothing may be observed: an empty choice_ makes both mayObserve()
    // and allowed() false.
    self->choice_.reset();
  };
  choiceSubscription_ = watchChoice().listen(std::move(onChoice), std::move(onError));
  // Gives the uploader a first run without waiting for a new choice or report.
  uploader_->request();
}

// The gate under every consent check here. A callback that was not supplied counts as "no", and
// recording_ keeps the gate shut while a new choice is being written.
bool StoredTelemetryConsent::blocked() const {
  if (disposed_ || recording_ || stoppedByBackend_) return true;
  if (!operations_.signedIn || !operations_.signedIn()) return true;
  return !operations_.betaTester || !operations_.betaTester();
}

// The weaker of the two permissions: an "allow" is enough to look up the network profile, even
// before the choice has been uploaded. Reports need allowed().
bool StoredTelemetryConsent::mayObserve() const { return !blocked() && choice_ && choice_->choice == "allow"; }

bool StoredTelemetryConsent::allowed() const {
  // Both times must be present: the choice has to be uploaded and received before reports may
  // start.
  if (!mayObserve() || !choice_->localUploadedAt || !choice_->receivedAt) return false;
  // Consent runs out by age, counted from receivedAt; a choice exactly kTelemetryConsentDays old
  // no longer counts.
  return *choice_->receivedAt > utcNow() - std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::hours(24 * kTelemetryConsentDays));
}

// Decides on one queued report just before it is sent. It reads the choice from the database
// instead of trusting choice_, and tests blocked() again afterwards because the user may have
// signed out or chosen anew during the read.
Task<bool> StoredTelemetryConsent::mayUpload(ConnectionTelemetryReport row) {
  auto self = shared_from_this();
  if (blocked()) co_return false;
  if (row.appBuild != appBuildNumber || row.installationId != installationId_) co_return false;
  Task<std::optional<ConnectionTelemetryChoice>> read = database_->telemetryChoiceOf(userId_, installationId_);
  const auto stored = co_await std::move(read);
  if (blocked()) co_return false;
  if (!stored || stored->choice != "allow" || !stored->localUploadedAt) co_return false;
  // A report from before the choice is not covered by it: with an "allow" at 10:00, one from 09:59
  // is refused and one from 10:00 passes.
  co_return !(row.occurredAt < stored->occurredAt);
}

// An unknown word throws, while a signed-out user or an "allow" from outside the beta returns
// quietly with nothing stored. "decline" and "dismissed" need no beta membership.
Task<void> StoredTelemetryConsent::recordChoice(std::string choice) {
  auto self = shared_from_this();
  if (!isChoiceWord(choice)) throw ArgumentError("choice must be allow, decline or dismissed");
  if (disposed_ || !operations_.signedIn || !operations_.signedIn()) co_return;
  if (choice == "allow" && (!operations_.betaTester || !operations_.betaTester())) co_return;
  // A fresh choice lifts the backend's stop. What was gathered under the old choice is dropped
  // before the write, and recording_ stops anything new from starting until the row is stored.
  stoppedByBackend_ = false;
  recording_ = true;
  egress_->invalidate();
  forgetProfileRefresh();
  discardCollectors();
  std::optional<ConnectionTelemetryChoice> stored;
  try {
    Task<ConnectionTelemetryChoice> record =
        database_->recordTelemetryChoice(userId_, installationId_, std::move(choice), utcNow());
    stored = co_await std::move(record);
  } catch (...) {
    // Without this reset a failed write would leave blocked() true for good. choice_ is not
    // touched on this path.
    recording_ = false;
    throw;
  }
  // Puts the choice in force without waiting for the stream. When the stream brings the same row,
  // observeChoice finds an equal occurredAt and keeps the collectors started since.
  choice_ = std::move(stored);
  recording_ = false;
  if (!disposed_) uploader_->request(true);
}

void StoredTelemetryConsent::observeChoice(std::optional<ConnectionTelemetryChoice> value) {
  // The table speaks at every upload attempt; only a new value matters.
  if (observed_ && *observed_ == value) return;
  observed_ = value;
  // Running collectors survive only if this is the same "allow" with other fields changed. When
  // localUploadedAt is filled in, for example, occurredAt stays equal and they go on; a second
  // "allow" has a new time and drops them.
  if (!value || value->choice != "allow" || !choice_ || !choice_->occurredAt.isAtSameMomentAs(value->occurredAt)) {
    discardCollectors();
  }
  // Taken before choice_ is replaced, so that hosts are notified on the step from not allowed to
  // allowed and not at each later update of the row.
  const bool wasAllowed = allowed();
  choice_ = value;
  if (value && value->choice == "allow") {
    // An "allow" that is not yet uploaded and received stops here without a refresh; the row comes
    // through again once those times are set.
    if (allowed()) {
      if (!wasAllowed) notifyHostProfileChanged();
      spawn(refreshNetworkProfile(), "telemetry profile refresh");
    }
    return;
  }
  // No choice, "decline" and "dismissed" all end here. stopReports empties choice_ again, so a
  // refusal is not kept in it.
  spawn(stopReports(), "telemetry stop");
}

Task<void> StoredTelemetryConsent::stopReports() {
  auto self = shared_from_this();
  // Everything in memory is cleared before the database is touched, so reporting has ended even if
  // the delete fails. choice_ goes first, so that a listener that asks for hostProfile() during
  // the notification gets an empty object.
  choice_.reset();
  egress_->invalidate();
  forgetProfileRefresh();
  if (!disposed_) notifyHostProfileChanged();
  discardCollectors();
  try {
    Task<void> drop = database_->dropUnsentTelemetry(userId_);
    co_await std::move(drop);
  } catch (...) {
    // The next choice drops them again.
  }
}

// The build number is part of the key, so a new build has a key of its own and the prompt can come
// due again. User "u1", installation "i1" and build 42 give "u1/i1/42/linux".
std::string StoredTelemetryConsent::promptKey() const {
  return userId_ + "/" + installationId_ + "/" + std::to_string(appBuildNumber) + "/linux";
}

Task<bool> StoredTelemetryConsent::claimPrompt() {
  auto self = shared_from_this();
  const Future<void> ready = database_->ready();
  // Waits before the checks below, so that they judge the sign-in and beta state at the time of
  // the claim and not at the time of the call.
  co_await ready;
  if (disposed_ || !operations_.signedIn || !operations_.signedIn()) co_return false;
  if (!operations_.betaTester || !operations_.betaTester()) co_return false;
  Task<bool> claim = database_->claimTelemetryPrompt(userId_, installationId_, promptKey());
  co_return co_await std::move(claim);
}

Stream<std::optional<ConnectionTelemetryChoice>> StoredTelemetryConsent::watchChoice() {
  return database_->watchTelemetryChoice(userId_, installationId_);
}

void StoredTelemetryConsent::discardCollectors() {
  // Empties the set first, so that a change to collectors_ while discard() runs cannot upset the
  // loop.
  auto live = std::exchange(collectors_, {});
  for (const auto& collector : live) collector->discard();
}

// An exception from the listener is logged and goes no further; otherwise it would cut short
// callers such as stopReports, which still have collectors and rows to drop.
void StoredTelemetryConsent::notifyHostProfileChanged() {
  try {
    if (operations_.hostProfileChanged) operations_.hostProfileChanged();
  } catch (...) {
    logFailure("host notification", std::current_exception());
  }
}

// Does not cancel the refresh that is running; it only lets the next caller start one of its own
// instead of joining it.
void StoredTelemetryConsent::forgetProfileRefresh() { profile_->inFlight.reset(); }

// Returns null when reports are not allowed, so callers must cope with having no collector. The
// choice's time and the egress generation are noted at the start and follow the report to the end.
std::shared_ptr<ConnectionTelemetryCollector> StoredTelemetryConsent::startAttempt(TelemetryAttemptStart start) {
  if (!allowed()) return nullptr;
  std::optional<TelemetryRetryFacts> retry;
  // Read now, while the attempt starts, and carried along by value, because the report is finished
  // later from another task.
  if (const auto context = ConnectionRetryContext::current()) {
    retry = TelemetryRetryFacts{context->source, context->delayMs, context->newSeries, context->longRun};
  }
  const Instant stamp = choice_->occurredAt;
  const std::int64_t generation = egress_->generation();
  // This lookup and the key check run alongside the attempt; finishAttempt waits for both.
  Future<std::optional<ConnectionTelemetryEgress>> refresh = refreshNetworkProfile().start();
  Future<Json> keys = keyFields(std::move(start.privateKeyPem)).start();

  ConnectionTelemetryAttempt attempt;
  attempt.attemptId = std::move(start.attemptId);
  attempt.previousAttemptId = std::move(start.previousAttemptId);
  attempt.trigger = std::move(start.trigger);
  attempt.hostInstallationId = std::move(start.hostInstallationId);
  attempt.hostAppBuild = start.hostAppBuild;
  attempt.hostHealthSnapshot = sanitizeConnectionHealth(start.hostHealth);
  attempt.networkType = "unknown";

  std::weak_ptr<StoredTelemetryConsent> weak = weak_from_this();
  // Compares the time as well as the permission. If the user allows at 10:00, declines, and allows
  // again at 10:05 during one attempt, the 10:00 stamp no longer matches and the old attempt stays
  // out.
  ConnectionTelemetryCollector::StillAllowed stillAllowed = [weak, stamp] {
    auto self = weak.lock();
    return self && self->allowed() && self->choice_->occurredAt.isAtSameMomentAs(stamp);
  };
  // Anything but an object is replaced by an empty one, so that update() below has an object to
  // merge into.
  Json hostFields = start.hostTelemetryFields.is_object() ? start.hostTelemetryFields : Json::object();
  ConnectionTelemetryCollector::NetworkFieldsSource networkFields = [weak, hostFields, generation] {
    Json fields = hostFields;
    // The client's values win where a host field has the same name. If the consent is gone, the
    // host fields go out alone.
    if (auto self = weak.lock()) fields.update(self->clientFields(generation));
    return fields;
  };
  // The sink needs its collector but must exist before it, so it gets this box, filled after
  // construction. The pointer inside is weak; a strong one would make the collector own itself
  // through its sink.
  auto handle = std::make_shared<std::weak_ptr<ConnectionTelemetryCollector>>();
  ConnectionTelemetryCollector::Sink sink = [weak, handle, stamp, generation, hostFields, retry, refresh,
                                             keys](Json report) {
    auto self = weak.lock();
    if (!self) return;
    if (auto collector = handle->lock()) self->collectors_.erase(collector);
    spawn(self->finishAttempt(std::move(report), stamp, generation, hostFields, retry, refresh, keys),
          "telemetry report");
  };
  auto collector = std::make_shared<ConnectionTelemetryCollector>(EventLoop::current().clock(), std::move(attempt),
                                                                  std::move(stillAllowed), std::move(networkFields),
                                                                  std::move(sink));
  *handle = collector;
  collectors_.insert(collector);
  return collector;
}

Task<void> StoredTelemetryConsent::finishAttempt(Json report, Instant stamp, std::int64_t generation, Json hostFields,
                                                 std::optional<TelemetryRetryFacts> retry,
                                                 Future<std::optional<ConnectionTelemetryEgress>> refresh,
                                                 Future<Json> keys) {
  auto self = shared_from_this();
  try {
    // settled() waits without throwing, so a failed lookup does not lose the report. The value of
    // `refresh` is not read: clientFields takes the result from the egress cache, which is why
    // this wait comes first.
    co_await refresh.settled();
    co_await keys.settled();
    if (!keys.hasError()) report.update(keys.value());
    Json fields = hostFields;
    // Read again here, since the refresh may have filled the cache after the attempt began. If the
    // network has changed since, the old generation turns the network fields to unknown.
    fields.update(clientFields(generation));
    report.update(telemetryNetworkFields(fields));
    Task<bool> queue = enqueue(std::move(report), stamp, retry.value_or(TelemetryRetryFacts{}));
    co_await std::move(queue);
  } catch (...) {
    // Telemetry never fails the attempt it describes.
    logFailure("report", std::current_exception());
  }
}

Task<bool> StoredTelemetryConsent::enqueue(Json report, Instant choiceStamp, TelemetryRetryFacts retry) {
  auto self = shared_from_this();
  TelemetryQueueRequest request;
  request.userId = userId_;
  request.installationId = installationId_;
  request.report = std::move(report);
  request.choiceStamp = choiceStamp;
  request.retrySource = std::move(retry.source);
  request.retryDelayMs = retry.delayMs;
  request.newSeries = retry.newSeries;
  request.longRun = retry.longRun;
  if (operations_.knownHosts) request.accountMachines = operations_.knownHosts();
  std::weak_ptr<StoredTelemetryConsent> weak = weak_from_this();
  // Given as a callback and not as a value, so that consent can be asked for when the row is
  // handled and not just now. The time must still match the choice under which the attempt
  // started.
  request.allowed = [weak, choiceStamp] {
    auto consent = weak.lock();
    return consent && consent->allowed() && consent->choice_->occurredAt.isAtSameMomentAs(choiceStamp);
  };
  request.now = utcNow();
  Task<bool> queue = database_->queueTelemetryReport(std::move(request));
  const bool stored = co_await std::move(queue);
  // The uploader is called only for a report that was really stored, and not if this object was
  // disposed of during the wait.
  if (stored && !disposed_) uploader_->request();
  co_return stored;
}

// Describes the device key without revealing it: a short fingerprint of the public part, and
// whether it matches the key registered for this installation. With no key the object stays empty.
Task<Json> StoredTelemetryConsent::keyFields(std::optional<std::string> privateKeyPem) {
  auto self = shared_from_this();
  Json fields = Json::object();
  if (!privateKeyPem) co_return fields;
  try {
    auto key = readSshPrivateKey(*privateKeyPem);
    // Only the public blob is needed from here on, so the private seed is wiped at once.
    // sodium_memzero is used because a compiler may drop an ordinary clearing of memory that is
    // not read again.
    sodium_memzero(key.ed25519Seed.data(), key.ed25519Seed.size());
    const std::string blob = key.publicBlob;
    if (blob.empty()) throw FormatError("The device key has no public blob");
    fields["client_key_fp8"] = seal_crypto::sha256Hex(blob).substr(0, 8);
    Task<std::vector<AccountDeviceRow>> read = database_->currentDevices();
    const auto rows = co_await std::move(read);
    // Stays "unknown" if there is no current row for this installation, or if that row has no
    // public key; "no" means that a registered key was found and differs.
    std::string match = "unknown";
    for (const auto& row : rows) {
      if (row.userId != userId_ || row.installationId != installationId_ || row.revokedAt) continue;
      if (row.publicKey) match = sshPublicBlobMatchesAuthorizedLine(blob, *row.publicKey) ? "yes" : "no";
      // The first unrevoked row of this user and installation decides, even when it holds no key.
      break;
    }
    fields["registered_key_match"] = match;
  } catch (...) {
    // Starts over, so that a fingerprint written before the failure is not sent beside a match
    // that could not be checked.
    fields = Json::object();
    fields["registered_key_match"] = "unknown";
  }
  co_return fields;
}

Json StoredTelemetryConsent::clientFields(std::int64_t generation) const {
  // A different generation means that the network changed after the caller noted it. The cached
  // egress and LAN facts then describe another network and are left out, while time zone and
  // locale are still reported.
  const bool sameNetwork = egress_->generation() == generation;
  const auto egress = sameNetwork ? egress_->current() : std::nullopt;
  Json fields = egress ? egress->toReportFields("client") : Json::object();
  const std::string zone = operations_.timezoneWord ? operations_.timezoneWord() : platformTimezoneWord();
  fields["client_timezone"] = zone;
  fields["client_locale"] = operations_.localeTag ? operations_.localeTag() : platformLocaleTag();
  fields["client_lan_prefix_class"] = sameNetwork ? profile_->lan.prefixClass : "unknown";
  if (sameNetwork && profile_->lan.ipv6Gua != TelemetryIpv6Gua::unknown) {
    fields["client_ipv6_gua"] = profile_->lan.ipv6Gua == TelemetryIpv6Gua::yes;
  } else {
    // Null says "not known", which false would hide.
    fields["client_ipv6_gua"] = nullptr;
  }
  if (egress) {
    fields["proxy_suspected"] = telemetryProxySuspected(egress->asOrganization, egress->country, zone);
  } else {
    fields["proxy_suspected"] = nullptr;
  }
  return fields;
}

// Answers from what is cached and starts no lookup. The object is empty until reports are allowed
// and an egress is known.
Json StoredTelemetryConsent::hostProfile() const {
  if (!allowed()) return Json::object();
  const auto egress = egress_->current();
  if (!egress) return Json::object();
  Json profile = egress->toJson();
  profile["timezone"] = operations_.timezoneWord ? operations_.timezoneWord() : platformTimezoneWord();
  profile["lan_prefix_class"] = profile_->lan.prefixClass;
  return profile;
}

Task<std::optional<ConnectionTelemetryEgress>> StoredTelemetryConsent::refreshNetworkProfile() {
  auto self = shared_from_this();
  if (!mayObserve()) co_return std::nullopt;
  if (profile_->inFlight) {
    // Copied out of the shared state because inFlight may be reset during the wait. A failed
    // refresh gives its joined callers nullopt and no exception.
    const auto shared = *profile_->inFlight;
    co_await shared.settled();
    if (shared.hasError()) co_return std::nullopt;
    co_return shared.value();
  }
  auto profile = profile_;
  Future<std::optional<ConnectionTelemetryEgress>> running = runProfileRefresh().start();
  profile->inFlight = running;
  co_await running.settled();
  // Clears the slot only if it still holds this run. If A was forgotten and B started meanwhile,
  // A's end must not remove B, or a third caller would start yet another refresh.
  if (profile->inFlight && *profile->inFlight == running) profile->inFlight.reset();
  if (running.hasError()) co_return std::nullopt;
  co_return running.value();
}

Task<std::optional<ConnectionTelemetryEgress>> StoredTelemetryConsent::runProfileRefresh() {
  auto self = shared_from_this();
  try {
    // Generation and cached egress are noted before any wait; the end of the run compares against
    // both.
    const std::int64_t generation = egress_->generation();
    const auto noted = egress_->current();
    Future<std::optional<ConnectionTelemetryEgress>> lookup;
    if (operations_.connectedTelemetryHost && operations_.connectedTelemetryHost()) {
      // A connected machine would see the lookup as this client's; keep
      // what is cached.
      lookup = Future<std::optional<ConnectionTelemetryEgress>>::fromValue(noted);
    } else {
      // Started before the LAN listing and awaited after it, so the two overlap.
      lookup = egress_->refresh();
    }
    auto& clock = EventLoop::current().clock();
    const auto& lanAt = profile_->lanAt;
    // With a listing taken at 100 s, a refresh at 699 s reuses it and one at 700 s lists again.
    if (!lanAt || clock.monotonicNow() - *lanAt >= kLanProfileLifetime) {
      try {
        if (operations_.lanAddresses) {
          Task<std::vector<std::string>> listing =
              withTimeout(operations_.lanAddresses(), kLanListingLimit, "LAN addresses");
          const auto addresses = co_await std::move(listing);
          // The network or the consent may have changed while the addresses were listed; storing
          // them then would give the new network the old one's profile.
          if (mayObserve() && egress_->generation() == generation) {
            profile_->lan = telemetryLanProfile(addresses);
            profile_->lanAt = clock.monotonicNow();
          }
        }
      } catch (...) {
        // The previous LAN profile serves.
      }
    }
    std::optional<ConnectionTelemetryEgress> egress;
    co_await lookup.settled();
    if (lookup.hasError()) {
      logFailure("egress refresh", lookup.error());
    } else {
      egress = lookup.value();
    }
    // The same test for the whole run: a result for an earlier network, or one that came after
    // consent ended, is dropped and nobody is notified.
    if (!mayObserve() || egress_->generation() != generation) co_return std::nullopt;
    // Hosts hear of it only if the egress differs from the one noted at the start, so a refresh
    // that confirms it causes no work. A failed lookup counts as no egress.
    if (egress != noted) notifyHostProfileChanged();
    co_return egress;
  } catch (...) {
    logFailure("profile refresh", std::current_exception());
    co_return std::nullopt;
  }
}

void StoredTelemetryConsent::observePresenceAddresses(const std::vector<std::string>& addresses) {
  if (!mayObserve()) return;
  std::vector<std::string> distinct = addresses;
  // Sorting and removing duplicates makes the key independent of the order in which addresses are
  // reported: "b", "a", "b" and "a", "b" both give "a,b".
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::string key;
  for (const auto& address : distinct) key += (key.empty() ? "" : ",") + address;
  // The first observation has nothing to compare with and is not a change. The new key is stored
  // after this call, because networkChanged clears presenceKey.
  if (profile_->presenceKey && *profile_->presenceKey != key) networkChanged();
  profile_->presenceKey = key;
  // Presence addresses stand in until a real listing has been made; after that the listing is
  // kept.
  if (!profile_->lanAt) profile_->lan = telemetryLanProfile(addresses);
  spawn(refreshNetworkProfile(), "telemetry profile refresh");
}

// Forgets what belonged to the old network before notifying, so that a listener does not read
// stale facts. The refresh then fills the profile again if observing is permitted.
void StoredTelemetryConsent::networkChanged() {
  egress_->invalidate();
  profile_->inFlight.reset();
  profile_->lanAt.reset();
  profile_->presenceKey.reset();
  profile_->lan = TelemetryLanProfile{};
  if (!disposed_) notifyHostProfileChanged();
  if (mayObserve()) spawn(refreshNetworkProfile(), "telemetry profile refresh");
}

// May run more than once, as both the provider and the destructor call it. The flag is set first
// so that callbacks caused by the steps below see it, and the null checks cover an object whose
// start() did not finish.
void StoredTelemetryConsent::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (uploader_) uploader_->dispose();
  if (egress_) egress_->dispose();
  choiceSubscription_.cancel();
  subscription_.reset();
  discardCollectors();
}

// The providers.

namespace {

const Provider<ValueNotifier<std::int64_t>> telemetryHostRevisionCounterProvider(
    "telemetryHostRevisionCounter", [](Ref) { return std::make_shared<ValueNotifier<std::int64_t>>(0); });

const Provider<const std::optional<std::string>> telemetryUserIdProvider(
    "telemetryUserId", [](Ref ref) {
      return std::make_shared<const std::optional<std::string>>(signedInUserIdOf(ref.watch(authUserProvider)));
    });

const Provider<const std::optional<std::string>> telemetryInstallationIdProvider(
    "telemetryInstallationId", [](Ref ref) {
      const auto id = ref.watch(installationIdProvider);
      std::optional<std::string> known;
      // Loading, an error and an empty id all become "not known", for which buildConsent makes no
      // consent object.
      if (const auto* value = id.valueOrNull(); value && !value->empty()) known = *value;
      return std::make_shared<const std::optional<std::string>>(std::move(known));
    });

bool hasOpenHandle(const std::shared_ptr<ConnectionManager>& manager, const std::string& id) {
  const auto connection = manager->peek(id);
  return connection && connection->currentHandle() != nullptr;
}

// Returns null until both ids are known, so whoever watches the provider must handle null. The
// object belongs to one user; a change of either id leads to a new one.
std::shared_ptr<ConnectionTelemetryConsent> buildConsent(Ref ref) {
  const auto userId = *ref.watch(telemetryUserIdProvider);
  const auto installationId = *ref.watch(telemetryInstallationIdProvider);
  if (!userId || !installationId) return nullptr;
  auto database = ref.watch(databaseProvider);
  auto backend = ref.watch(backendClientProvider);
  const auto environment = supabaseClientConfigFromEnvironment();

  TelemetryConsentOperations operations;
  operations.signedIn = [ref, id = *userId] {
    // Compares with the user this consent was built for: after another sign-in the old object
    // counts as signed out.
    return ref.mounted() && signedInUserIdOf(ref.read(authUserProvider)) == id;
  };
  operations.betaTester = [ref] { return ref.mounted() && *ref.read(connectionTelemetryBetaProvider); };
  operations.hostProfileChanged = [ref] {
    if (!ref.mounted()) return;
    auto counter = ref.read(telemetryHostRevisionCounterProvider);
    // The number itself has no meaning; raising it is what wakes the revision provider.
    counter->setValue(counter->value() + 1);
  };
  operations.lanAddresses = []() -> Task<std::vector<std::string>> {
    // The interfaces are listed on a worker thread to keep the main loop free.
    return WorkerPool::shared().run([] { return listLanIps(true); });
  };
  operations.connectedTelemetryHost = [ref] {
    if (!ref.mounted()) return false;
    const auto hosts = ref.read(accountHostsProvider);
    const auto* machines = hosts.valueOrNull();
    // An account list that has not loaded counts as "no connected host", so the egress lookup goes
    // ahead.
    if (!machines) return false;
    const auto manager = ref.read(connectionManagerProvider);
    return std::any_of(machines->begin(), machines->end(),
                       [&](const AccountHost& host) { return host.canHost && hasOpenHandle(manager, host.id); });
  };
  operations.knownHosts = [ref] {
    std::set<std::string> ids;
    if (!ref.mounted()) return ids;
    const auto hosts = ref.read(accountHostsProvider);
    if (const auto* machines = hosts.valueOrNull()) {
      for (const auto& host : *machines) ids.insert(host.id);
    }
    return ids;
  };
  // The operations must exist before the consent they ask, so the route callback gets this box,
  // filled after create(). Until then it answers that observing is not permitted. The weak pointer
  // keeps the consent from owning itself through its operations.
  auto mayObserveBox = std::make_shared<std::weak_ptr<StoredTelemetryConsent>>();
  operations.selectUploadRoute = [ref, id = *userId, installation = *installationId,
                                  mayObserveBox]() -> Task<std::optional<TelemetryUploadRoute>> {
    std::function<bool()> mayObserve = [mayObserveBox] {
      auto consent = mayObserveBox->lock();
      return consent && consent->mayObserve();
    };
    return selectTelemetryUploadRoute(ref, id, installation, std::move(mayObserve));
  };
  // Reads the session at each call, so a renewed token is picked up; a missing client, session or
  // token gives none.
  operations.accessToken = [backend]() -> std::optional<std::string> {
    const auto client = backend->clientOrNull();
    if (!client) return std::nullopt;
    const auto session = client->currentSession();
    if (!session || session->accessToken.empty()) return std::nullopt;
    return session->accessToken;
  };
  operations.timezoneWord = platformTimezoneWord;
  operations.localeTag = platformLocaleTag;

  auto consent = StoredTelemetryConsent::create(std::move(database), std::move(backend), environment.projectUrl,
                                                environment.publishableKey, *userId, *installationId,
                                                std::move(operations));
  *mayObserveBox = consent;
  std::weak_ptr<StoredTelemetryConsent> weak = consent;
  // Leaving the beta ends reporting in the same way as a refusal, including the drop of unsent
  // rows.
  ref.listen(connectionTelemetryBetaProvider, [weak](const auto&, const auto& next) {
    auto target = weak.lock();
    if (target && !*next) spawn(target->stopReports(), "telemetry stop");
  });
  // This strong pointer keeps the consent alive as long as the provider, then shuts it down even
  // if others still hold it.
  ref.onDispose([consent] { consent->dispose(); });
  return consent;
}

}  // namespace

const Provider<ConnectionTelemetryConsent> connectionTelemetryConsentProvider("connectionTelemetryConsent",
                                                                              buildConsent);

const Provider<const std::int64_t> connectionTelemetryHostRevisionProvider(
    "connectionTelemetryHostRevision", [](Ref ref) {
      auto counter = ref.watch(telemetryHostRevisionCounterProvider);
      auto changed = counter->addListener([ref] {
        // A raised counter makes this provider build itself again with the new value. The listener
        // is removed on disposal, or each rebuild would leave one more behind.
        if (ref.mounted()) ref.invalidateSelf();
      });
      ref.onDispose([changed = std::move(changed)]() mutable { changed.remove(); });
      return std::make_shared<const std::int64_t>(counter->value());
    });

const StreamProvider<std::optional<ConnectionTelemetryChoice>> connectionTelemetryChoiceProvider(
    "connectionTelemetryChoice", [](Ref ref) {
      const auto consent = ref.watch(connectionTelemetryConsentProvider);
      // Without a consent object one empty choice is sent, so that watchers see "no choice" and do
      // not wait in the loading state.
      if (!consent) return Stream<std::optional<ConnectionTelemetryChoice>>::fromValues({std::nullopt});
      return consent->watchChoice();
    });

namespace {

// Doubt counts as claimed: state that cannot be parsed or is no object returns true, which keeps
// the prompt away. Only a missing row, missing state or an object without the key leaves it free.
bool promptKeyClaimed(const std::optional<DevicePreference>& row, const std::string& key) {
  if (!row || !row->connectionTelemetryPromptStateJson) return false;
  try {
    const Json state = Json::parse(*row->connectionTelemetryPromptStateJson);
    // A state that is no object cannot say the key is free.
    return !state.is_object() || state.contains(key);
  } catch (...) {
    return true;
  }
}

}  // namespace

const Provider<const bool> connectionTelemetryShouldPromptProvider(
    "connectionTelemetryShouldPrompt", [](Ref ref) {
      const auto consent = ref.watch(connectionTelemetryConsentProvider);
      const bool beta = *ref.watch(connectionTelemetryBetaProvider);
      const auto choice = ref.watch(connectionTelemetryChoiceProvider);
      const auto preferences = ref.watch(devicePreferencesRowProvider);
      // Every source must have settled without an error; while one is loading the answer is no, so
      // the prompt does not flash up for a user who has already chosen. This only reports that a
      // prompt is due, and claimPrompt does the claiming.
      bool due = consent && beta && !choice.isLoading() && !choice.hasError() && choice.hasValue() &&
                 !*choice.valueOrNull() && !preferences.isLoading() && !preferences.hasError() &&
                 preferences.hasValue() && !promptKeyClaimed(*preferences.valueOrNull(), consent->promptKey());
      return std::make_shared<const bool>(due);
    });

ProviderOverride keyringTelemetryConsentOverride() {
  return keyringTelemetryConsentProvider.overrideWith([](Ref ref) -> std::shared_ptr<const KeyringTelemetryConsent> {
    // The provider yields the interface, but the ids and allowed() are taken from the stored kind,
    // hence the cast; any other consent, or none, gives null.
    const auto consent = std::dynamic_pointer_cast<StoredTelemetryConsent>(ref.watch(connectionTelemetryConsentProvider));
    if (!consent) return nullptr;
    KeyringTelemetryConsent view;
    view.userId = consent->userId();
    view.installationId = consent->installationId();
    std::weak_ptr<StoredTelemetryConsent> weak = consent;
    // Asked anew at each call, so a withdrawn choice counts at once; the view does not keep the
    // consent alive.
    view.allowed = [weak] {
      auto target = weak.lock();
      return target && target->allowed();
    };
    return std::make_shared<const KeyringTelemetryConsent>(std::move(view));
  });
}

}  // namespace vessa
