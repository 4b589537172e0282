/*
 * Keeps one landing row per user in step between the local database and the account. Going up, the
 * watch set by resume() sees a pending row, and start(), push() and drain() send it until nothing
 * is pending; a failure passes through recordFailure() and a timer back to start(). Coming down,
 * reconcileForRound() pulls pages into applyRemoteRows(), opens or reseals what it can, then joins
 * the same push. userId_ is the shared switch: follow() sets or clears it, and drain() asks
 * serves() between its steps, so a change of user ends the work without cancelling it.
 */
#include "state/browser/browser_navigation_sync.h"

#include <functional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/devices/device_envelope.h"
#include "services/browser/browser_record_seals.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/browser/browser_record_errors.h"
#include "state/device_envelopes/device_envelope_sync.h"
#include "state/navigation/nav_outbox.h"
#include "state/settings/device_preferences.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "browser navigation sync";

std::vector<std::string> keyColumns() { return {"user_id"}; }

TableSelect accountLandingOf(const std::string& userId) {
  TableSelect select;
  select.table = BrowserNavigationSync::kTable;
  select.columns = {"user_id", "content_sealed", "version", "recipient_epoch", "origin_installation_id", "updated_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// The envelope stored as text, or none when the text is no envelope.
std::optional<DeviceEnvelope> envelopeOfText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return DeviceEnvelopeSeal::parseEnvelope(parseJson(*text));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The version and user are the values the seal was made with; pushRow() seals with the version the
// row will have once accepted.
std::optional<WebLanding> openWith(const DeviceEnvelope& envelope, std::int64_t version, const std::string& userId,
                                   const DeviceSealContext& context) {
  return unsealBrowserNavigation(envelope, version, userId, context.keyPair(), context.recipientId());
}

}  // namespace

BrowserNavigationSync::BrowserNavigationSync(Ref ref)
    : ref_(std::move(ref)),
      database_(ref_.read(databaseProvider)),
      backend_(ref_.read(backendClientProvider)),
      envelopes_(ref_.read(deviceEnvelopeSyncProvider.notifier())) {}

void BrowserNavigationSync::followSignedInUser(const Ref& ref) {
  // The listeners hold weak pointers, so a callback that outlives this object does nothing.
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  ref.listen(
      authUserProvider,
      [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>&,
             const AsyncValue<std::optional<AuthUser>>& next) {
        auto self = weak.lock();
        const auto* known = next.valueOrNull();
        // While the sign-in state loads or failed, the last known user counts.
        if (!self || known == nullptr) return;
        self->signedInUserId_ = *known ? std::optional<std::string>((*known)->id) : std::nullopt;
        self->follow();
      },
      true);
  std::function<void(const std::optional<bool>&, const bool&)> switched = [weak](const std::optional<bool>&,
                                                                                   const bool& enabled) {
    auto self = weak.lock();
    if (!self) return;
    self->syncEnabled_ = enabled;
    self->follow();
  };
  ref.listen(devicePreferencesProvider.select([](const auto& prefs) { return prefs->webAddressSyncEnabled; }),
             std::move(switched), true);
}

// Both listeners end here, so the order in which the user and the preference arrive does not
// matter.
void BrowserNavigationSync::follow() {
  if (!signedInUserId_ || !syncEnabled_) {
    suspend();
    return;
  }
  resume(*signedInUserId_);
}

void BrowserNavigationSync::resume(const std::string& userId) {
  if (disposed_) return;
  // A repeated call for the same user keeps the subscription. If the watch has ended, the code
  // below subscribes again.
  if (userId_ == userId && row_.isListening()) {
    retryNow();
    return;
  }
  // suspend() resets userId_ before the argument is copied, so `userId` must not refer to that
  // field; follow() passes signedInUserId_.
  suspend();
  userId_ = userId;
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  row_ = database_->watchBrowserNavigationState(userId).listen(
      [weak, userId](const std::optional<BrowserNavigationState>& row) {
        auto self = weak.lock();
        // Rows that are not pending are ignored, so storing an acknowledged or pulled landing does
        // not set off another push.
        if (self && self->serves(userId) && row && row->localPendingSync) self->start();
      },
      [](std::exception_ptr error) {
        // The next retryNow or round reads the row again.
        logFailure(kArea, "watching the landing failed", error);
      });
}

// A drain already running is not stopped here. It finds at its next serves() check that its user
// is gone and ends as if drained.
void BrowserNavigationSync::suspend() {
  userId_.reset();
  row_.cancel();
  retryTimer_.cancel();
  failures_ = 0;
}

void BrowserNavigationSync::dispose() {
  // Set for good: from here on serves() is false for any user, and resume(), start() and
  // scheduleRetry() return early.
  disposed_ = true;
  suspend();
}

void BrowserNavigationSync::retryNow() {
  if (!userId_ || disposed_) return;
  // The timer has to go first, because start() does nothing while a retry is pending.
  retryTimer_.cancel();
  failures_ = 0;
  start();
}

void BrowserNavigationSync::start() {
  // A pending retry keeps the back-off: only its timer or retryNow pushes.
  if (retryTimer_.isActive() || !userId_ || disposed_) return;
  // This may be a drain that was already running. Several callbacks can then see the same failure,
  // but scheduleRetry() sets one timer for them.
  Future<bool> drained = push();
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  drained.onCompleteWith([weak](const Future<bool>& done) {
    auto self = weak.lock();
    if (self && (done.hasError() || !done.value())) self->scheduleRetry();
  });
}

Future<bool> BrowserNavigationSync::push() {
  if (inFlight_ && !inFlight_->isCompleted()) return *inFlight_;
  // Needs userId_ to be set; start() and reconcileForRound() both make sure of it before calling.
  Future<bool> drained = drain(*userId_).start();
  inFlight_ = drained;
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  drained.onCompleteWith([weak](const Future<bool>& done) {
    auto self = weak.lock();
    // The futures are compared so that a late callback of an older drain cannot clear the mark of
    // a newer one.
    if (self && self->inFlight_ && *self->inFlight_ == done) self->inFlight_.reset();
  });
  return drained;
}

void BrowserNavigationSync::scheduleRetry() {
  if (retryTimer_.isActive() || !userId_ || disposed_) return;
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  // drain() has already counted the failure: after the first one failures_ is 1, so the wait is
  // navigationRetryDelay(1).
  retryTimer_ = Timer::oneShot(navigationRetryDelay(failures_), [weak] {
    // Relies on a one-shot timer being inactive by the time its callback runs, as start() returns
    // while it is active.
    if (auto self = weak.lock()) self->start();
  });
}

std::shared_ptr<const DeviceSealContext> BrowserNavigationSync::sealContextFor(const std::string& userId) const {
  auto context = envelopes_->sealContext();
  // The seal context may belong to another account than the row's. None is returned then, so
  // nothing is sealed for or opened with the wrong account's keys.
  if (!context || context->userId() != userId) return nullptr;
  return context;
}

// True means there is nothing left to do for this user, false that a retry is due. The id is taken
// by value because userId_ can be reset during a wait.
Task<bool> BrowserNavigationSync::drain(std::string userId) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    // Each turn reads the row afresh. If the user browses on during a push, the row is still
    // pending on the next turn and goes up after the pause; otherwise that turn ends the loop.
    for (int turn = 0;; ++turn) {
      if (!serves(userId)) co_return true;
      if (turn > 0) {
        co_await sleep(kTurnPause);
        if (!serves(userId)) co_return true;
      }
      const auto row = co_await database_->browserNavigationState(userId);
      if (!row || !row->localPendingSync) co_return true;
      co_await pushRow(*row);
      failures_ = 0;
    }
  } catch (const std::exception&) {
    // A handler cannot contain co_await, so the error is kept and recorded after the block.
    failure = std::current_exception();
  }
  co_await recordFailure(userId, failure);
  // A failure for a user no longer served does not count against the next.
  if (!serves(userId)) co_return true;
  ++failures_;
  // A conflict ends here too. Its retry finds the row no longer pending and finishes, unless a new
  // landing was written meanwhile.
  co_return false;
}

// Each refusal or error below is thrown to drain(), which records it and leaves the next attempt
// to the retry timer.
Task<void> BrowserNavigationSync::pushRow(BrowserNavigationState row) {
  // A locked row is one whose address was not opened on this device, so there is no address to
  // seal.
  if (!row.localUnlocked) throw StateError("Browser address is locked");
  const auto context = sealContextFor(row.userId);
  if (!context) throw StateError("Device seal context unavailable");
  // A landing is always sealed anew, never rewrapped: the address changes
  // far more often than the recipients.
  const DeviceEnvelope envelope = sealBrowserNavigation(WebLanding{row.localHostId, row.localUrl},
                                                        context->recipientEpoch(), context->recipients(),
                                                        row.version + 1, row.userId);
  const Json sealed = envelope.toJson();
  const std::string installationId = co_await database_->installationId();
  std::shared_ptr<BackendClient> client = co_await backend_->ready();
  // A push with another account's token would file this landing there.
  const auto session = client->currentSession();
  // Checked after both waits above, since the account can change during them; nothing else is
  // awaited before the call.
  if (!session || session->userId != row.userId) throw StateError("Signed in as another account");
  Json params = Json::object();
  params["p_content_sealed"] = sealed;
  params["p_expected_version"] = row.version;
  params["p_recipient_epoch"] = context->recipientEpoch();
  params["p_origin_installation_id"] = installationId;
  const Json reply = co_await client->rpc(kRpc, std::move(params));
  const SealedRecordReply accepted = readBrowserNavigationReply(reply);
  BrowserNavigationAcknowledgement acknowledgement;
  acknowledgement.userId = row.userId;
  // The revision that was sealed, not the one the row may have reached during the call; a newer
  // landing is thereby not taken for sent.
  acknowledgement.revision = row.localRevision;
  acknowledgement.contentSealed = toJsonText(sealed);
  acknowledgement.originInstallationId = accepted.originInstallationId;
  acknowledgement.recipientEpoch = accepted.recipientEpoch;
  acknowledgement.updatedAt = accepted.updatedAt;
  // The next push builds on the version the backend returned, not on one counted here.
  acknowledgement.version = accepted.version;
  co_await database_->acknowledgeBrowserNavigation(std::move(acknowledgement));
}

Task<void> BrowserNavigationSync::recordFailure(std::string userId, std::exception_ptr failure) {
  auto self = shared_from_this();
  // Told from the error itself, before the database calls, which may fail on their own.
  const bool conflict = isBrowserNavigationConflict(failure);
  try {
    co_await database_->recordBrowserNavigationSyncError(userId, syncErrorText(failure));
    if (conflict) {
      // Another device wrote first: its landing replaces this one after a
      // pass that reads the dataset from the start.
      co_await database_->discardBrowserNavigationPending(userId);
      co_await database_->clearDownlinkCursor(std::string(enumName(DownlinkDataset::browserNavigation)), userId);
      // Spawned rather than awaited, because a round may itself be waiting for this drain in
      // reconcileForRound(). The provider is not read after disposal.
      if (!disposed_) spawn(ref_.read(downlinkSyncProvider)->request(DownlinkReason::hint), "browser landing hint");
    }
  } catch (const std::exception&) {
    // The row keeps its pending mark; the next push tries again.
    logFailure(kArea, "recording a failed push failed", std::current_exception());
  }
}

// Runs pull, open, reseal and push in that order, and stops early when the pull did not succeed or
// the round or its user is no longer current.
Task<DownlinkDatasetStatus> BrowserNavigationSync::reconcileForRound(DownlinkRound round) {
  auto self = shared_from_this();
  if (!syncEnabled_ || !serves(round.profileId())) co_return DownlinkDatasetStatus::ok;
  const std::string userId = round.profileId();
  const DownlinkDatasetStatus pulled = co_await pull(round);
  if (pulled != DownlinkDatasetStatus::ok || !round.isCurrent() || !serves(userId)) co_return pulled;
  try {
    // Opening comes first because queueReseal() skips locked rows; a landing opened here can be
    // resealed and pushed in the same round.
    co_await hydrateLocked(userId);
    co_await queueReseal(userId);
  } catch (const std::exception&) {
    // A locked landing stays locked and an old seal stays until a later round.
    logFailure(kArea, "opening or resealing the landing failed", std::current_exception());
  }
  if (!serves(userId)) co_return DownlinkDatasetStatus::ok;
  // Goes straight to push(), so a round tries at once even while a retry is waiting. If it fails,
  // a timer that is already active keeps its time.
  Future<bool> pushing = push();
  const bool drained = co_await pushing;
  if (!drained) scheduleRetry();
  co_return drained ? DownlinkDatasetStatus::ok : DownlinkDatasetStatus::failed;
}

Task<DownlinkDatasetStatus> BrowserNavigationSync::pull(DownlinkRound round) {
  std::weak_ptr<BrowserNavigationSync> weak = weak_from_this();
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [weak, round](std::optional<std::string> filter) {
        auto self = weak.lock();
        // Once the object is gone, paging is ended as cancelled instead of being reported as a
        // failed fetch.
        if (!self) throw DownlinkCancelled();
        return self->fetchPage(round, std::move(filter));
      };
  std::function<Task<void>(Json)> apply = [weak, round](Json rows) {
    auto self = weak.lock();
    if (!self) throw DownlinkCancelled();
    return self->applyRemoteRows(round, std::move(rows));
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  // Both callbacks hold their own copy of the round, so it can be moved away here.
  Task<DownlinkDatasetStatus> pulling = downlink->pullPages<Json>(
      std::move(apply), DownlinkDataset::browserNavigation, std::move(fetch), keyColumns(), std::move(round));
  co_return co_await std::move(pulling);
}

Task<DownlinkPage<Json>> BrowserNavigationSync::fetchPage(DownlinkRound round, std::optional<std::string> filter) {
  // The fetch callback's own pointer ends when it returns, so the coroutine holds one for its
  // waits.
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await backend_->ready();
  TableSelect select =
      downlinkPageSelect(accountLandingOf(round.profileId()), keyColumns(), filter, round.serverTime());
  co_return co_await fetchDownlinkPage(std::move(client), std::move(select), keyColumns());
}

// One page of the account's landing rows (a single row, keyed by the user):
// each opened where this device is among its recipients, then merged.
Task<void> BrowserNavigationSync::applyRemoteRows(DownlinkRound round, Json rows) {
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  const auto context = sealContextFor(userId);
  for (const auto& row : rows) {
    // Asked again for each row, since storing the previous one waits and the user or round can
    // change meanwhile.
    if (!round.isCurrent() || !serves(userId)) throw DownlinkCancelled();
    const JsonObjectReader reader(row, kTable);
    RemoteBrowserNavigation remote;
    remote.userId = reader.requireString("user_id");
    if (remote.userId != userId) continue;
    remote.version = reader.requireInt("version");
    // A row without an epoch counts as epoch 0.
    remote.recipientEpoch = reader.optionalInt("recipient_epoch").value_or(0);
    remote.originInstallationId = reader.optionalString("origin_installation_id");
    const std::string updatedAt = reader.requireString("updated_at");
    const auto stamp = Instant::parseIso8601(updatedAt);
    // An unreadable time fails the page rather than storing the row with a made-up one.
    if (!stamp) throw FormatError(std::string(kTable) + ".updated_at is not a timestamp: " + updatedAt);
    remote.updatedAt = stamp->toUtc();
    const auto sealed = row.find("content_sealed");
    // A row without a sealed object is still merged, but with no content, address or host set.
    if (sealed != row.end() && sealed->is_object()) {
      remote.contentSealed = toJsonText(*sealed);
      const auto envelope = DeviceEnvelopeSeal::parseEnvelope(*sealed);
      // Without a seal context, or when the envelope does not open, the row is stored as locked.
      // Its sealed text is kept, which lets hydrateLocked() try again in a later round.
      const auto opened = envelope && context ? openWith(*envelope, remote.version, userId, *context)
                                              : std::optional<WebLanding>();
      remote.unlocked = opened.has_value();
      if (opened) {
        remote.url = opened->url;
        remote.hostId = opened->hostId;
      }
    }
    co_await database_->applyRemoteBrowserNavigation(std::move(remote));
  }
}

// Opens a stored landing that could not be read when it arrived, for example because the seal
// context was not there yet. It works from the local row and fetches nothing.
Task<void> BrowserNavigationSync::hydrateLocked(std::string userId) {
  auto self = shared_from_this();
  const auto row = co_await database_->browserNavigationState(userId);
  const auto context = sealContextFor(userId);
  if (!row || row->localUnlocked || !context) co_return;
  const auto envelope = envelopeOfText(row->contentSealed);
  if (!envelope) co_return;
  const auto opened = openWith(*envelope, row->version, userId, *context);
  // The user is checked again after the wait, so an address opened for one account is not stored
  // once another is served.
  if (!opened || !serves(userId)) co_return;
  // The sealed text goes along with the address, naming the content it was opened from.
  co_await database_->hydrateBrowserNavigation(userId, *row->contentSealed, opened->hostId, opened->url);
}

Task<void> BrowserNavigationSync::queueReseal(std::string userId) {
  auto self = shared_from_this();
  const auto row = co_await database_->browserNavigationState(userId);
  const auto context = sealContextFor(userId);
  // A pending row needs no reseal, since its push seals it for the current recipients anyway. A
  // locked one cannot be sealed anew.
  if (!row || !row->localUnlocked || row->localPendingSync || !context) co_return;
  const auto envelope = envelopeOfText(row->contentSealed);
  if (!envelope || !serves(userId)) co_return;
  // Whatever action other than none is advised, the answer is the same: the row is queued and
  // pushRow() seals it afresh.
  if (decideDeviceEnvelopeAction(*envelope, context->recipients(), false) == DeviceEnvelopeAction::none) co_return;
  // This marks the row; the push at the end of the round does the sealing.
  co_await database_->enqueueBrowserNavigationReseal(userId);
}

const Provider<BrowserNavigationSync> browserNavigationSyncProvider("browserNavigationSync", [](Ref ref) {
  auto sync = std::make_shared<BrowserNavigationSync>(ref);
  // Called after make_shared and not from the constructor, because weak_from_this() yields an
  // empty pointer until a shared_ptr owns the object.
  sync->followSignedInUser(ref);
  // The callback shares ownership, so the object is still there to be shut down when the provider
  // is disposed.
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
