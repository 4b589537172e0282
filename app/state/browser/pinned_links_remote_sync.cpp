/*
 * Keeps the local pinned links and the account's copy in step. Going up, the stream of waiting
 * rows, a retry or a round calls push, which holds at most one running drain per link; the drain
 * reads the row again each turn, sends it and stores the acknowledgement until the row no longer
 * waits. Going down, a round fetches pages, opens what this device can and merges the rows in the
 * page's transaction. The served user id ties these together: it is checked again after waits, so
 * work begun for one user stops once another is served or the sync is disposed.
 */
#include "state/browser/pinned_links_remote_sync.h"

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
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "pinned links sync";
// The page select, the fetch and the pull all get this same key, and have to agree on it.
const std::vector<std::string> kKeyColumns = {"id"};

TableSelect accountLinksOf(const std::string& userId) {
  TableSelect select;
  select.table = PinnedLinksRemoteSync::kTable;
  // remoteLinkOf reads its fields from these columns, so a field added there must be listed here
  // too. Deleted links are not filtered out: `deleted_at` is how a deletion arrives.
  select.columns = {"id",         "content_sealed", "version",   "recipient_epoch", "origin_installation_id",
                    "created_at", "updated_at",     "deleted_at"};
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// The envelope a row keeps as text; none when absent or not one.
std::optional<DeviceEnvelope> envelopeOfText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return DeviceEnvelopeSeal::parseEnvelope(parseJson(*text));
  } catch (const std::exception&) {
    // Stored text that does not parse is no envelope: the content is sealed anew.
    return std::nullopt;
  }
}

std::optional<PinnedLinkContent> openWith(const DeviceSealContext& context, const DeviceEnvelope& envelope,
                                          const std::string& linkId, std::int64_t version) {
  // The id and version must be those the content was sealed with. pushRow seals an edit of version
  // 4 as version 5, so it opens with 5, not with 4.
  return unsealPinnedLink(envelope, linkId, version, context.userId(), context.keyPair(), context.recipientId());
}

// An absent time is none, but one that does not parse throws, which makes applyPage skip the whole
// row.
std::optional<Instant> utcTime(const JsonObjectReader& row, std::string_view key) {
  const auto text = row.optionalString(key);
  if (!text) return std::nullopt;
  const auto parsed = Instant::parseIso8601(*text);
  if (!parsed) throw FormatError("Invalid pinned link time");
  return parsed->toUtc();
}

// A listed row as the database merges it; FormatError for a row that is
// not one.
RemotePinnedLink remoteLinkOf(const Json& row, const std::string& userId,
                              const std::map<std::string, std::optional<PinnedLinkContent>>& opened) {
  const JsonObjectReader fields(row, "pinned_links");
  RemotePinnedLink remote;
  remote.userId = userId;
  remote.id = fields.requireString("id");
  remote.version = fields.requireInt("version");
  remote.recipientEpoch = fields.optionalInt("recipient_epoch").value_or(0);
  remote.originInstallationId = fields.optionalString("origin_installation_id");
  const auto updatedAt = utcTime(fields, "updated_at");
  if (!updatedAt) throw FormatError("Pinned link without updated_at");
  remote.updatedAt = *updatedAt;
  // Only `updated_at` is required; a row without a creation time takes the update time for it.
  remote.createdAt = utcTime(fields, "created_at").value_or(remote.updatedAt);
  remote.deletedAt = utcTime(fields, "deleted_at");
  const auto sealed = row.find("content_sealed");
  if (sealed != row.end() && !sealed->is_null()) remote.contentSealed = toJsonText(*sealed);
  // A link that fetchPage did not open, or tried in vain, stays without content here. Its sealed
  // text still goes along, so that it can be opened later.
  if (const auto found = opened.find(remote.id); found != opened.end()) remote.opened = found->second;
  return remote;
}

}  // namespace

PinnedLinksRemoteSync::PinnedLinksRemoteSync(Ref ref)
    : ref_(std::move(ref)),
      database_(ref_.read(databaseProvider)),
      backend_(ref_.read(backendClientProvider)),
      envelopes_(ref_.read(deviceEnvelopeSyncProvider.notifier())) {}

// Kept out of the constructor because weak_from_this gives nothing until a shared_ptr owns the
// object. The listener holds it weakly, so listening does not keep the sync alive.
void PinnedLinksRemoteSync::followSignedInUser(const Ref& ref) {
  std::weak_ptr<PinnedLinksRemoteSync> weak = weak_from_this();
  ref.listen(
      authUserProvider,
      [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>&, const AsyncValue<std::optional<AuthUser>>& next) {
        auto self = weak.lock();
        const auto* known = next.valueOrNull();
        // While the sign-in state loads or failed, the last known user counts.
        if (!self || known == nullptr) return;
        if (*known) {
          self->resume((*known)->id);
        } else {
          self->suspend();
        }
      },
      true);
}

void PinnedLinksRemoteSync::resume(const std::string& userId) {
  if (disposed_) return;
  // The same user with a subscription that has ended does not return here but subscribes anew
  // below.
  if (userId_ == userId && pending_.isListening()) {
    retryNow();
    return;
  }
  // Clears the timers and failure counts of the user served before, so that none of them carries
  // over.
  suspend();
  userId_ = userId;
  std::weak_ptr<PinnedLinksRemoteSync> weak = weak_from_this();
  pending_ = database_->watchPendingPinnedLinks(userId).listen(
      [weak, userId](const std::vector<PinnedLink>& rows) {
        auto self = weak.lock();
        // Links with a retry timer are left out: recording a failure changes the waiting rows, and
        // this stream would otherwise push the failed link again without its delay.
        if (self && self->serves(userId)) self->pushAll(userId, rows, true);
      },
      [](std::exception_ptr error) {
        // The next retry or round reads the waiting links again.
        logFailure(kArea, "watching the links waiting for the account failed", error);
      });
}

// Running drains stay in `inFlight_`: they are not cancelled but find the user no longer served,
// and their completion removes them.
void PinnedLinksRemoteSync::suspend() {
  userId_.reset();
  pending_.cancel();
  retryTimers_.clear();
  failures_.clear();
}

void PinnedLinksRemoteSync::dispose() {
  // Set before suspending and never reset, so serves() is false from here on and a late sign-in
  // event cannot resume.
  disposed_ = true;
  suspend();
}

void PinnedLinksRemoteSync::retryNow() {
  if (!userId_ || disposed_) return;
  retryTimers_.clear();
  // With the counts gone, a link that fails again starts over at the first delay.
  failures_.clear();
  spawn(retryPending(*userId_), "pinned links retry");
}

Task<void> PinnedLinksRemoteSync::retryPending(std::string userId) {
  // Holds the object across the waits, since the coroutine itself keeps only a bare `this`. The
  // other member coroutines start the same way.
  auto self = shared_from_this();
  try {
    const auto rows = co_await database_->pendingPinnedLinks(userId);
    // The user may have changed during the read. Timers are not respected here, as a retry is
    // meant to reach every waiting link.
    if (serves(userId)) pushAll(userId, rows, false);
  } catch (const std::exception&) {
    // Left to the next change, retry or round.
    logFailure(kArea, "reading the links waiting for the account failed", std::current_exception());
  }
}

void PinnedLinksRemoteSync::pushAll(const std::string& userId, const std::vector<PinnedLink>& rows, bool skipWaiting) {
  for (const auto& row : rows) {
    if (skipWaiting && retryTimers_.contains(LinkKey{userId, row.id})) continue;
    (void)push(userId, row.id);
  }
}

std::shared_ptr<const DeviceSealContext> PinnedLinksRemoteSync::sealContextFor(const std::string& userId) const {
  auto context = envelopes_->sealContext();
  // A context that still belongs to another user counts as none, so nothing is sealed or opened
  // with the wrong keys.
  if (!context || context->userId() != userId) return nullptr;
  return context;
}

// Callers asking for the same link share one drain and its answer. An edit made while it runs
// needs no second drain, because the next turn reads the row again.
Future<bool> PinnedLinksRemoteSync::push(const std::string& userId, const std::string& linkId) {
  const LinkKey key{userId, linkId};
  if (const auto found = inFlight_.find(key); found != inFlight_.end()) {
    if (!found->second.isCompleted()) return found->second;
    inFlight_.erase(found);
  }
  Future<bool> draining = drain(userId, linkId).start();
  // A drain that ended without waiting is not listed, so `inFlight_` gets only drains that were
  // still running.
  if (draining.isCompleted()) return draining;
  inFlight_.emplace(key, draining);
  std::weak_ptr<PinnedLinksRemoteSync> weak = weak_from_this();
  draining.onCompleteWith([weak, key](const Future<bool>& done) {
    auto self = weak.lock();
    if (!self) return;
    const auto found = self->inFlight_.find(key);
    // The entry may by now hold a newer drain of the same link; only this drain's own entry is
    // removed.
    if (found != self->inFlight_.end() && found->second == done) self->inFlight_.erase(found);
  });
  return draining;
}

// The retry is set before the drain answers, so that the change its own
// error record makes to the waiting links does not start another at once.
Task<bool> PinnedLinksRemoteSync::drain(std::string userId, std::string linkId) {
  auto self = shared_from_this();
  const bool drained = co_await drainTurns(userId, linkId);
  // A drain that stopped because its user is no longer served answers true, so it leaves no retry
  // behind.
  if (!drained) scheduleRetry(LinkKey{userId, linkId});
  co_return drained;
}

Task<bool> PinnedLinksRemoteSync::drainTurns(std::string userId, std::string linkId) {
  auto self = shared_from_this();
  const LinkKey key{userId, linkId};
  // The first turn pushes at once, later ones after the spacing. If a link is edited during its
  // push and still waits, the second turn sends the newer edit a second later; if not, the second
  // turn finds it settled and ends.
  for (int turn = 0;; ++turn) {
    if (!serves(userId)) co_return true;
    if (turn > 0) {
      co_await sleep(kDrainSpacing);
      if (!serves(userId)) co_return true;
    }
    std::exception_ptr failure;
    bool settled = false;
    try {
      const auto row = co_await database_->pinnedLinkRow(userId, linkId);
      // A row that is gone has nothing to send and counts as settled.
      settled = !row || !row->localPendingSync;
      if (!settled) co_await pushRow(*row);
    } catch (...) {
      // Kept for after the handler, because C++ does not allow co_await inside a catch block.
      failure = std::current_exception();
    }
    if (failure) {
      // Awaited before answering false: drain then sets the timer from the count this raises.
      co_await recordFailure(userId, linkId, failure);
      co_return false;
    }
    if (settled) co_return true;
    // A push that went through ends the series, so a later failure counts as the first again.
    failures_.erase(key);
  }
}

Task<void> PinnedLinksRemoteSync::recordFailure(std::string userId, std::string linkId, std::exception_ptr error) {
  auto self = shared_from_this();
  const bool conflict = isPinnedLinkConflict(error);
  // Nothing of the push is logged: a device offline would fail every link,
  // and the row keeps the error text.
  try {
    co_await database_->recordPinnedLinkSyncError(userId, linkId, syncErrorText(error));
    // Without its cursor the next pull lists the dataset from the start and so meets the
    // conflicting link again. It is cleared before the pull is requested below, which would
    // otherwise begin from the old position.
    if (conflict) co_await database_->clearDownlinkCursor(enumText(DownlinkDataset::pinnedLinks), userId);
  } catch (const std::exception&) {
    logFailure(kArea, "recording a failed push failed", std::current_exception());
  }
  // The pass stores the account's version on the waiting link, so that its
  // retry pushes the same edit against it.
  if (conflict && !disposed_) spawn(ref_.read(downlinkSyncProvider)->request(DownlinkReason::hint), "pinned links hint");
  // Counted even when the error could not be recorded, so the delay still grows: the third failure
  // in a row gives 3.
  ++failures_[LinkKey{userId, linkId}];
}

void PinnedLinksRemoteSync::scheduleRetry(const LinkKey& key) {
  // A timer already set for the link stays as it is; a second failure neither replaces nor
  // prolongs it.
  if (retryTimers_.contains(key) || !serves(key.first)) return;
  const auto found = failures_.find(key);
  // A missing count, as after retryNow cleared it, is taken as the first failure.
  const int failures = found == failures_.end() ? 1 : found->second;
  std::weak_ptr<PinnedLinksRemoteSync> weak = weak_from_this();
  retryTimers_.emplace(key, Timer::oneShot(navigationRetryDelay(failures), [weak, key] {
                         auto self = weak.lock();
                         if (!self) return;
                         // Erasing the timer destroys this callback: copy what it holds first.
                         const LinkKey fired = key;
                         // Removed before the push: while this timer is listed, a drain that fails
                         // could not set the next one.
                         self->retryTimers_.erase(fired);
                         if (self->serves(fired.first)) (void)self->push(fired.first, fired.second);
                       }));
}

// Sends one waiting row as it was read and stores the account's answer. Whatever cannot be met
// here, from the seal context to the session, throws; drainTurns catches it, records it and
// answers false, and the row keeps waiting.
Task<void> PinnedLinksRemoteSync::pushRow(PinnedLink row) {
  auto self = shared_from_this();
  const auto context = sealContextFor(row.userId);
  if (!context) throw StateError("Device seal context unavailable");
  std::shared_ptr<BackendClient> client = co_await backend_->ready();
  // A push made with another account's token would file the link there.
  const auto session = client->currentSession();
  if (!session || session->userId != row.userId) throw StateError("Signed in as another user");
  const std::string installationId = co_await database_->installationId();
  const std::int64_t epoch = context->recipientEpoch();
  // The version this push would create: a row at version 4 is sealed for 5 and sent with 4 as the
  // expected one, a new row goes from 0 to 1.
  const std::int64_t next = row.version + 1;

  Json params = Json::object();
  params["p_id"] = row.id;
  std::optional<std::string> sealedText;
  // A deleted link keeps this function and sends no content, so it can go up even if its plaintext
  // was never opened here.
  std::string function = kDeleteRpc;
  if (!row.deletedAt) {
    // A link still locked on this device has no plaintext to seal.
    if (!row.url || !row.pinnedAtMs) throw StateError("Pinned link plaintext unavailable");
    const PinnedLinkContent content{row.url, row.title, row.pinnedAtMs, row.dialPinnedAtMs};
    const auto stored = envelopeOfText(row.contentSealed);
    // A local edit clears the stored envelope; one of the row's own version
    // is the account's, queued because its recipients changed.
    DeviceEnvelopeAction action = DeviceEnvelopeAction::reencrypt;
    // With the row at version 4, a stored envelope of revision 4 is examined for missing
    // recipients; one of another revision, or none, leaves the full re-encryption chosen above.
    if (stored && stored->rev == row.version) action = decideDeviceEnvelopeAction(*stored, context->recipients(), false);
    if (action == DeviceEnvelopeAction::none) {
      // The recipients are already right, so nothing is sent. The row's revision goes along to say
      // which state was judged; the drain's next turn then looks at the row again.
      co_await database_->dismissPinnedLinkReseal(row.userId, row.id, row.localRevision);
      co_return;
    }
    // `stored` can be dereferenced here: the action differs from reencrypt only when an envelope
    // was there to examine.
    const DeviceEnvelope envelope =
        action == DeviceEnvelopeAction::addRecipients
            ? DeviceEnvelopeSeal::addRecipients(*stored, context->keyPair(), next, epoch, context->recipientId(),
                                                context->recipients())
            : sealPinnedLink(content, row.id, epoch, context->recipients(), next, row.userId);
    params["p_content_sealed"] = envelope.toJson();
    // Taken before `params` is moved into the call, as the acknowledgement stores this same text.
    sealedText = toJsonText(params["p_content_sealed"]);
    function = kUpsertRpc;
  }
  params["p_expected_version"] = row.version;
  params["p_recipient_epoch"] = epoch;
  params["p_origin_installation_id"] = installationId;
  const Json answer = co_await client->rpc(function, std::move(params));
  const SealedRecordReply reply = readPinnedLinkReply(answer);

  PinnedLinkAcknowledgement acknowledgement;
  acknowledgement.userId = row.userId;
  acknowledgement.id = row.id;
  // The revision that was read before the call, not the current one: it tells the sent edit apart
  // from one made while the answer was under way.
  acknowledgement.revision = row.localRevision;
  acknowledgement.contentSealed = std::move(sealedText);
  acknowledgement.originInstallationId = reply.originInstallationId;
  acknowledgement.recipientEpoch = reply.recipientEpoch;
  acknowledgement.updatedAt = reply.updatedAt;
  acknowledgement.version = reply.version;
  co_await database_->acknowledgePinnedLink(std::move(acknowledgement));
}

Task<DownlinkPage<PinnedLinksPage>> PinnedLinksRemoteSync::fetchPage(std::string userId, DownlinkRound round,
                                                                     std::optional<std::string> filter) {
  auto self = shared_from_this();
  std::shared_ptr<BackendClient> client = co_await backend_->ready();
  TableSelect select = downlinkPageSelect(accountLinksOf(userId), kKeyColumns, filter, round.serverTime());
  DownlinkPage<Json> fetched = co_await fetchDownlinkPage(std::move(client), std::move(select), kKeyColumns);
  DownlinkPage<PinnedLinksPage> page;
  page.facts = std::move(fetched.facts);
  // Opened here, outside the page's transaction: the seal context is the
  // one of the moment the page arrived.
  if (const auto context = sealContextFor(userId)) {
    for (const auto& row : fetched.rows) {
      if (!row.is_object()) continue;
      const Json id = row.value("id", Json());
      const Json version = row.value("version", Json());
      const Json deleted = row.value("deleted_at", Json());
      // Deleted links have nothing to open. Rows with a wrong id or version are only passed over
      // here; they stay in the page, and applyPage decides on them and logs.
      if (!id.is_string() || !version.is_number_integer() || !deleted.is_null()) continue;
      std::optional<PinnedLinkContent> opened;
      if (const auto envelope = DeviceEnvelopeSeal::parseEnvelope(row.value("content_sealed", Json()))) {
        opened = openWith(*context, *envelope, id.get<std::string>(), version.get<std::int64_t>());
      }
      page.rows.opened.emplace(id.get<std::string>(), std::move(opened));
    }
  }
  // Moved last, since the loop above reads the rows.
  page.rows.rows = std::move(fetched.rows);
  co_return page;
}

namespace {

Task<DownlinkPage<PinnedLinksPage>> fetchPageOf(std::weak_ptr<PinnedLinksRemoteSync> weak, std::string userId,
                                                DownlinkRound round, std::optional<std::string> filter) {
  auto sync = weak.lock();
  // A sync that is gone cancels the pull; an empty page would look like a dataset without rows.
  if (!sync) throw DownlinkCancelled();
  co_return co_await sync->fetchPage(std::move(userId), std::move(round), std::move(filter));
}

// Runs inside the page's transaction.
Task<void> applyPage(std::shared_ptr<AppDatabase> database, std::string userId, DownlinkRound round,
                     PinnedLinksPage page) {
  // Checked before the first write and again after the last: a round overtaken while its rows were
  // being merged leaves by exception instead of finishing the page.
  if (!round.isCurrent()) throw DownlinkCancelled();
  for (const auto& row : page.rows) {
    std::optional<RemotePinnedLink> remote;
    try {
      remote = remoteLinkOf(row, userId, page.opened);
    } catch (const std::exception&) {
      // One malformed row must not hold back the rest of the dataset.
      logFailure(kArea, "skipped a pinned link row the account listed malformed", std::current_exception());
    }
    // Outside the try, so that a failing database stops the page rather than passing for a
    // malformed row.
    if (remote) co_await database->applyRemotePinnedLink(std::move(*remote));
  }
  if (!round.isCurrent()) throw DownlinkCancelled();
}

}  // namespace

Task<DownlinkDatasetStatus> PinnedLinksRemoteSync::reconcileForRound(DownlinkRound round) {
  auto self = shared_from_this();
  const std::string userId = round.profileId();
  std::weak_ptr<PinnedLinksRemoteSync> weak = weak_from_this();
  std::function<Task<DownlinkPage<PinnedLinksPage>>(std::optional<std::string>)> fetch =
      [weak, userId, round](std::optional<std::string> filter) {
        return fetchPageOf(weak, userId, round, std::move(filter));
      };
  std::shared_ptr<AppDatabase> database = database_;
  std::function<Task<void>(PinnedLinksPage)> apply = [database, userId, round](PinnedLinksPage page) {
    return applyPage(database, userId, round, std::move(page));
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  const DownlinkDatasetStatus status = co_await downlink->pullPages<PinnedLinksPage>(
      std::move(apply), DownlinkDataset::pinnedLinks, std::move(fetch), kKeyColumns, round);
  // Pushing goes ahead only after a complete pull; any other status is passed on as it is.
  if (status != DownlinkDatasetStatus::ok || !round.isCurrent() || disposed_) co_return status;
  try {
    // The order matters: links opened now can be re-sealed in the next step, and the re-seals
    // queued there are among the waiting links flushed below.
    co_await hydrateLockedRows();
    co_await queueReseals(userId);
  } catch (const std::exception&) {
    // The links stay as they are until a later round.
    logFailure(kArea, "opening or re-sealing links failed", std::current_exception());
  }
  if (!round.isCurrent()) co_return status;
  const bool flushed = co_await flushPending(userId);
  // A pull that worked still reports failed when a waiting link could not be pushed.
  co_return flushed ? DownlinkDatasetStatus::ok : DownlinkDatasetStatus::failed;
}

Task<void> PinnedLinksRemoteSync::hydrateLockedRows() {
  auto self = shared_from_this();
  if (!userId_) co_return;
  // Copied, because suspend may clear the member during the waits below.
  const std::string userId = *userId_;
  const auto context = sealContextFor(userId);
  if (!context) co_return;
  const auto rows = co_await database_->lockedPinnedLinks(userId);
  for (const auto& row : rows) {
    const auto envelope = envelopeOfText(row.contentSealed);
    if (!envelope) continue;
    auto content = openWith(*context, *envelope, row.id, row.version);
    // Still not readable on this device: the row stays locked and is tried again in a later round.
    if (!content) continue;
    // The sealed text goes along to name exactly what this content was opened from.
    co_await database_->hydratePinnedLink(userId, row.id, *row.contentSealed, std::move(*content));
  }
}

// Only marks the links; pushRow makes the new envelope and decides anew then, as the recipients
// may have changed in between.
Task<void> PinnedLinksRemoteSync::queueReseals(std::string userId) {
  auto self = shared_from_this();
  const auto context = sealContextFor(userId);
  if (!context) co_return;
  const auto rows = co_await database_->cloudPinnedLinks(userId);
  for (const auto& row : rows) {
    const auto envelope = envelopeOfText(row.contentSealed);
    // Only a device that can open a link can seal it for the others.
    if (!envelope || !openWith(*context, *envelope, row.id, row.version)) continue;
    if (decideDeviceEnvelopeAction(*envelope, context->recipients(), false) == DeviceEnvelopeAction::none) continue;
    co_await database_->enqueuePinnedLinkReseal(userId, row.id, *row.contentSealed);
  }
}

// Pushes one link at a time and stops at the first failure. With links a, b and c waiting and b
// failing, c is not tried in this flush and the answer is false; b has its own retry.
Task<bool> PinnedLinksRemoteSync::flushPending(std::string userId) {
  auto self = shared_from_this();
  std::vector<PinnedLink> rows;
  try {
    rows = co_await database_->pendingPinnedLinks(userId);
  } catch (const std::exception&) {
    logFailure(kArea, "reading the links waiting for the account failed", std::current_exception());
    co_return false;
  }
  for (const auto& row : rows) {
    // Links with a retry timer are pushed too, and a drain already running is joined, not doubled.
    Future<bool> pushing = push(userId, row.id);
    const bool pushed = co_await pushing;
    if (!pushed) co_return false;
  }
  co_return true;
}

const Provider<PinnedLinksRemoteSync> pinnedLinksRemoteSyncProvider("pinnedLinksRemoteSync", [](Ref ref) {
  auto sync = std::make_shared<PinnedLinksRemoteSync>(ref);
  // Only after make_shared, since following needs the owning pointer. The dispose callback holds
  // the sync strongly, so it is still there to be stopped when the provider goes.
  sync->followSignedInUser(ref);
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
});

}  // namespace vessa
