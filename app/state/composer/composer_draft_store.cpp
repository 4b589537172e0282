/*
 * Keeps the active profile's drafts in memory, writes them to the database and merges in text from
 * other devices. Edits change book_ at once and are recorded in pending_; a debounce timer or a
 * flush then sends them through persistChain_, where writes run one after another. Remote text
 * goes into the row, or is stored beside it as a candidate that is reconciled when the key's
 * editing lease is over. useProfile has to name a profile before edits are kept, and it raises
 * generation_ so that coroutines resuming after a wait can tell that their profile is gone.
 */
#include "state/composer/composer_draft_store.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft_payload.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/composer/draft_outbox.h"

namespace vessa {
namespace {

constexpr const char* kArea = "composer drafts";
constexpr const char* kThisComputer = "local";

Instant now() { return EventLoop::current().clock().now(); }
std::int64_t nowMs() { return now().millisecondsSinceEpoch(); }

// Each step waits for the previous one to settle, whatever its outcome.
Task<void> afterSettled(Future<void> previous, Task<void> step) {
  co_await previous.settled();
  co_await std::move(step);
}

}  // namespace

ComposerDraftStore::ComposerDraftStore(std::shared_ptr<AppDatabase> database, Retry retry)
    : database_(std::move(database)), retry_(std::move(retry)) {}

void ComposerDraftStore::useProfile(std::optional<std::string> profileId) {
  // generation_ is 0 until the first call, so that call runs through even when there is no
  // profile.
  if (profileId == profileId_ && generation_ != 0) return;
  // The write gets its own copy of pending_, which is cleared further down, so unsaved edits
  // outlive the switch.
  if (profileId_ && !pending_.empty()) {
    // Lands after a write in progress, under the profile the edits belong to.
    (void)appendToChain(persistChanges(*profileId_, pending_, false));
  }
  // Collected before book_ is emptied; announced at the end so that listeners look again at drafts
  // that may now be gone.
  std::vector<std::string> shown;
  for (const auto& [key, draft] : book_.entries()) shown.push_back(key);

  // Has to change before the new load starts, because the load carries this number and compares it
  // after its read.
  ++generation_;
  profileId_ = std::move(profileId);
  debounce_.cancel();
  book_ = ComposerDraftBook();
  targets_.clear();
  pending_.clear();
  editCounters_.clear();
  leases_.clear();
  deferredAccepts_.clear();
  leaseTimers_.clear();
  // Without a profile there is nothing to read, so ready_ is already complete and those who wait
  // on it go straight on.
  ready_ = profileId_ ? loadProfile(*profileId_, generation_).start() : Future<void>::fromValue();
  for (const auto& key : shown) remoteChanges_.add(key);
}

Task<void> ComposerDraftStore::loadProfile(std::string profileId, std::uint64_t generation) {
  auto self = shared_from_this();
  std::vector<ComposerDraftRow> rows;
  try {
    rows = co_await database_->composerDraftRows(profileId);
  } catch (const std::exception& error) {
    // Composers start empty; what they type is still written.
    logFailure(kArea, "could not load the drafts", error.what());
  }
  // After a switch during the read, these rows belong to the profile that was left and must not
  // reach the new one's book.
  if (!isCurrent(profileId, generation)) co_return;
  ComposerDraftBook loaded;
  for (const auto& row : rows) {
    loaded = loaded.put(row.draftKey, row.draftText, row.updatedAt);
    // try_emplace keeps a target that an edit recorded during the read. A row without a machine id
    // gets a target that does not sync.
    targets_.try_emplace(row.draftKey, ComposerDraftTarget{row.draftKey, row.machineId, !row.machineId.empty()});
  }
  // Text typed while the rows were read wins over the stored one.
  book_ = loaded;
  for (const auto& [key, pending] : pending_) {
    // An empty pending text stands for a cleared draft, so the key is removed and does not come
    // back from its row.
    book_ = pending.change.text.empty() ? book_.remove(key) : book_.put(key, pending.change.text, pending.change.updatedAt);
  }
  for (const auto& [key, draft] : loaded.entries()) remoteChanges_.add(key);
}

void ComposerDraftStore::schedule(const std::string& draftKey, std::string text, std::string machineId,
                                  const std::string& projectId) {
  if (!profileId_) return;
  ComposerDraftTarget target = composerDraftTarget(draftKey, std::move(machineId), projectId);
  const std::string key = target.draftKey;
  // Typing withdraws an earlier wish to take the other device's text, which was still waiting for
  // the lease to end.
  deferredAccepts_.erase(key);
  noteUserEdit(key);
  const std::int64_t at = nowMs();
  // Lets a clear that is still waiting see that a newer edit has taken over the draft.
  ++editCounters_[key];
  targets_.insert_or_assign(key, target);
  book_ = book_.put(key, text, at);
  // The new serial marks this entry as newer than one a running write may hold for the same key.
  pending_.insert_or_assign(key, PendingChange{ComposerDraftChange{std::move(target), std::move(text), at}, ++nextSerial_});
  std::weak_ptr<ComposerDraftStore> weak = weak_from_this();
  // One timer serves all drafts, and each edit replaces it, so the write comes only after a pause
  // in typing. The weak pointer keeps the timer from holding the store alive.
  debounce_ = Timer::oneShot(kPersistPause, [weak] {
    if (auto self = weak.lock()) (void)self->queuePersist(false);
  });
}

std::optional<std::string> ComposerDraftStore::peek(const std::string& draftKey) const {
  if (!profileId_) return std::nullopt;
  return book_.get(composerDraftStorageKey(draftKey));
}

Task<std::optional<std::string>> ComposerDraftStore::load(std::string draftKey) {
  auto self = shared_from_this();
  // A copy, because useProfile can replace ready_ during the wait. The peek afterwards reads
  // whichever profile is active by then.
  Future<void> ready = ready_;
  co_await ready;
  co_return peek(draftKey);
}

Task<void> ComposerDraftStore::clear(std::string draftKey) {
  auto self = shared_from_this();
  const std::string key = composerDraftStorageKey(draftKey);
  const std::uint64_t generation = generation_;
  // If this takes the counter to 4 and an edit during the wait makes it 5, the check after the
  // wait ends the clear and the edit stays.
  const std::int64_t counter = ++editCounters_[key];
  book_ = book_.remove(key);
  debounce_.cancel();
  // Text sent before the rows were read must not come back with them.
  if (const auto found = pending_.find(key); found != pending_.end()) found->second.change.text.clear();
  Future<void> ready = ready_;
  co_await ready;
  // An edit (or another clear) since then owns the draft now.
  if (generation_ != generation || editCounters_[key] != counter) co_return;
  // Removed a second time because loadProfile may have rebuilt book_ in the meantime from a row
  // that still holds the text.
  book_ = book_.remove(key);
  std::optional<ComposerDraftTarget> target;
  // A pending edit names the newest target; otherwise the one recorded from a row or an earlier
  // write is used. With neither, no stored draft is known and nothing is written.
  if (const auto found = pending_.find(key); found != pending_.end()) {
    target = found->second.change.target;
  } else if (const auto recorded = targets_.find(key); recorded != targets_.end()) {
    target = recorded->second;
  }
  if (!target) co_return;
  // The clear is saved as a change to empty text, so it takes the same path through the chain as
  // an edit.
  pending_.insert_or_assign(key, PendingChange{ComposerDraftChange{*target, "", nowMs()}, ++nextSerial_});
  co_await flush();
}

Task<void> ComposerDraftStore::flush(Duration timeout) {
  auto self = shared_from_this();
  // Unlike the debounced write, this one asks for the nudge, so retry_ runs once the rows are
  // saved.
  Future<void> written = queuePersist(true);
  try {
    co_await withTimeout(written, timeout, "draft flush");
  } catch (const std::exception& error) {
    // The edits stay pending and go with the next write.
    logFailure(kArea, "flush did not finish", error.what());
  }
}

Future<void> ComposerDraftStore::queuePersist(bool nudge) { return appendToChain(persist(nudge)); }

Future<void> ComposerDraftStore::appendToChain(Task<void> step) {
  // The caller gets this future with its error. The chain gets another one, completed after
  // success and failure alike, so one failed write does not block those behind it.
  Future<void> outcome = afterSettled(persistChain_, std::move(step)).start();
  Completer<void> settled;
  outcome.onCompleteWith([settled](const FutureBase& done) {
    if (const auto error = done.error()) logFailure(kArea, "write failed", error);
    settled.tryComplete();
  });
  persistChain_ = settled.future();
  return outcome;
}

Task<void> ComposerDraftStore::persist(bool nudge) {
  auto self = shared_from_this();
  // This write takes all that is pending, so the debounce timer has nothing left to do.
  debounce_.cancel();
  if (pending_.empty()) co_return;
  try {
    // Bounded, because a read that hangs would otherwise hold up each write queued behind this
    // one.
    co_await withTimeout(ready_, kLoadBound, "draft load");
  } catch (const TimeoutError&) {
    // Nothing is lost here: the edits stay in pending_ for the next write.
    co_return;
  }
  if (!profileId_) co_return;
  // pending_ is copied after the wait, so edits made during the load are included.
  co_await persistChanges(*profileId_, pending_, nudge);
}

Task<void> ComposerDraftStore::persistChanges(std::string profileId, PendingChanges changes, bool nudge) {
  auto self = shared_from_this();
  std::optional<std::string> installationId;
  // The id is needed in two cases: as the origin of a row that syncs, and in place of "local" as
  // the machine id. The dereference below relies on the second.
  const bool needsInstallation = std::any_of(changes.begin(), changes.end(), [](const auto& entry) {
    return entry.second.change.target.syncable || entry.second.change.target.machineId == kThisComputer;
  });
  if (needsInstallation) installationId = co_await database_->installationId();
  for (const auto& [key, pending] : changes) {
    ComposerDraftTarget target = pending.change.target;
    if (target.machineId == kThisComputer) target.machineId = *installationId;
    // Under the "local" profile no draft syncs, whatever its target says.
    const bool syncable = profileId != kThisComputer && target.syncable;
    // A write queued by useProfile runs for the profile that was left, and its targets must not
    // mix with the new one's.
    if (profileId_ == profileId) targets_.insert_or_assign(key, target);
    ComposerDraftKey row{profileId, target.machineId, target.draftKey};
    // Named: g++ 12 destroys a temporary inside the await twice.
    std::optional<std::string> origin = syncable ? installationId : std::nullopt;
    co_await database_->setComposerDraft(std::move(row), pending.change.text, pending.change.updatedAt,
                                         std::move(origin), syncable);
    // Looked up again because pending_ can change during the write. If serial 7 was written while
    // an edit put serial 8 in its place, 8 stays pending for the next write.
    const auto still = pending_.find(key);
    if (profileId_ == profileId && still != pending_.end() && still->second.serial == pending.serial) {
      pending_.erase(still);
    }
  }
  // Once after the whole batch; a write that throws skips it, and the unwritten entries stay
  // pending.
  if (nudge && retry_) retry_();
}

void ComposerDraftStore::noteUserEdit(const std::string& key) {
  leases_[key].lastEdit = now();
  scheduleLeaseRelease(key);
}

void ComposerDraftStore::updateEditingLease(const std::string& draftKey, bool composing, bool hasFocus) {
  const std::string key = composerDraftStorageKey(draftKey);
  auto& lease = leases_[key];
  lease.composing = composing;
  lease.hasFocus = hasFocus;
  scheduleLeaseRelease(key);
}

bool ComposerDraftStore::isLeased(const std::string& draftKey) const {
  const auto lease = leases_.find(composerDraftStorageKey(draftKey));
  return lease != leases_.end() && composerDraftLeaseActive(lease->second, now());
}

void ComposerDraftStore::scheduleLeaseRelease(const std::string& key) {
  // A key has at most one timer, and this call decides afresh whether it still needs one.
  leaseTimers_.erase(key);
  const ComposerDraftEditingLease& lease = leases_[key];
  const Instant at = now();
  if (!composerDraftLeaseActive(lease, at)) {
    finishLease(key);
    return;
  }
  // A flag keeps the lease until the composer reports again.
  if (lease.composing || lease.hasFocus) return;
  // With neither flag set, the lease rests on the last edit, so lastEdit must hold a value here.
  // An edit 2 seconds ago leaves the full span less 2 seconds, and never less than zero.
  const Duration left = std::max<Duration>(Duration(0), kComposerDraftLeaseAfterEdit - (at - *lease.lastEdit));
  std::weak_ptr<ComposerDraftStore> weak = weak_from_this();
  leaseTimers_.insert_or_assign(key, Timer::oneShot(left, [weak, key] {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  // Erasing the timer destroys this callback: copy the key first.
                                  const std::string ended = key;
                                  self->leaseTimers_.erase(ended);
                                  self->finishLease(ended);
                                }));
}

// Runs on its own, as the callers do not wait. reconcileCandidate tests the lease again, so a
// lease renewed before it starts is respected.
void ComposerDraftStore::finishLease(const std::string& key) { spawn(reconcileCandidate(key), "draft reconcile"); }

Task<std::optional<ComposerDraftKey>> ComposerDraftStore::rowKeyOf(std::string key) {
  auto self = shared_from_this();
  if (!profileId_) co_return std::nullopt;
  const std::string profileId = *profileId_;
  if (!targets_.contains(key)) {
    // The hint reads the database itself and can be pressed before the rows
    // naming the draft's host are loaded here.
    Future<void> ready = ready_;
    co_await ready;
    // After a switch, targets_ describes another profile's drafts, so the key cannot be built from
    // it.
    if (profileId_ != profileId) co_return std::nullopt;
  }
  const auto target = targets_.find(key);
  if (target == targets_.end()) co_return std::nullopt;
  // Copied out before the next wait, during which targets_ may change and leave the iterator
  // invalid.
  std::string machineId = target->second.machineId;
  // persistChanges replaces "local" in the same way, so this key finds the row it wrote.
  if (machineId == kThisComputer) machineId = co_await database_->installationId();
  if (profileId_ != profileId) co_return std::nullopt;
  co_return ComposerDraftKey{profileId, std::move(machineId), std::move(key)};
}

void ComposerDraftStore::recordTargetOnce(const std::string& key, const std::string& machineId) {
  targets_.try_emplace(key, ComposerDraftTarget{key, machineId, !machineId.empty()});
}

Task<std::optional<ComposerDraftReconcileDecision>> ComposerDraftStore::reconcileCandidate(std::string key) {
  auto self = shared_from_this();
  // No candidate is settled under the user's hands; the end of the lease calls this again.
  if (isLeased(key)) co_return std::nullopt;
  const auto row = co_await rowKeyOf(key);
  if (!row) co_return std::nullopt;
  const std::uint64_t generation = generation_;
  // Erasing both tests for a postponed acceptance and uses it up. The user's choice goes ahead of
  // the database's own decision.
  if (deferredAccepts_.erase(key) > 0) {
    co_await acceptRemote(key);
    co_return ComposerDraftReconcileDecision::acceptRemote;
  }
  const auto decision = co_await database_->reconcileComposerDraftCandidate(*row);
  if (!decision || !isCurrent(row->profileId, generation)) co_return decision;
  if (*decision == ComposerDraftReconcileDecision::acceptRemote) {
    // The decision carries no text, so the row is read back to learn what the composer should now
    // show.
    const auto taken = co_await database_->composerDraftRow(*row);
    if (taken && isCurrent(row->profileId, generation)) {
      book_ = book_.put(key, taken->draftText, taken->updatedAt);
      remoteChanges_.add(key);
    }
  } else if (*decision == ComposerDraftReconcileDecision::retryLocal && retry_) {
    retry_();
  }
  co_return decision;
}

Task<bool> ComposerDraftStore::applyRemote(RemoteComposerDraft draft) {
  auto self = shared_from_this();
  Future<void> ready = ready_;
  co_await ready;
  const std::string profileId = draft.key.profileId;
  if (profileId_ != profileId) co_return false;
  const std::uint64_t generation = generation_;
  const std::string key = draft.key.draftKey;
  // An unsaved edit is written first, so that the row read below already reflects it.
  if (isDirty(key)) {
    Future<void> written = queuePersist(false);
    co_await written;
  }
  const auto local = co_await database_->composerDraftRow(draft.key);
  if (!isCurrent(profileId, generation)) co_return false;
  // With the row at version 5, an incoming 5 or 4 goes to the database, which reports whether it
  // took it. An incoming 6 goes in only if nobody is editing and no local change waits to sync;
  // otherwise it is stored as a candidate.
  const bool applyWay =
      !local || local->version >= draft.version || (!isLeased(key) && !local->localPendingSync);
  if (applyWay) {
    // Copied out now because the draft is moved into the database call.
    const std::string machineId = draft.key.machineId;
    const auto updatedAt = draft.updatedAtMs;
    const auto text = draft.text;
    if (!co_await database_->applyRemoteComposerDraft(std::move(draft))) co_return false;
    // Text typed during the write stays in the composer, although the row has been updated.
    if (isDirty(key) || !isCurrent(profileId, generation)) co_return true;
    targets_.insert_or_assign(key, ComposerDraftTarget{key, machineId, !machineId.empty()});
    // Sealed content that could not be opened leaves the row locked and
    // the composer's text as it was.
    if (text) {
      book_ = book_.put(key, *text, updatedAt);
      remoteChanges_.add(key);
    }
    co_return true;
  }
  // Without a target, rowKeyOf could not find this row when the candidate is reconciled.
  recordTargetOnce(key, draft.key.machineId);
  co_await database_->storeComposerDraftCandidate(draft.key, std::move(draft.text), draft.version,
                                                  std::move(draft.contentSealed), draft.sealedKeyVersion);
  // A leased draft is left for the end of its lease, which reconciles it then.
  if (isCurrent(profileId, generation) && !isLeased(key)) co_await reconcileCandidate(key);
  co_return true;
}

Task<std::optional<ComposerDraftReconcileDecision>> ComposerDraftStore::applyConflictRemote(
    std::string draftKey, std::string machineId, std::string profileId, std::string text, std::int64_t version) {
  auto self = shared_from_this();
  const std::string key = composerDraftStorageKey(draftKey);
  ComposerDraftKey row{profileId, machineId, key};
  // The backend's text arrives opened: the row keeps no sealed copy of it.
  std::optional<std::string> candidate = std::move(text);
  std::optional<std::string> noSealedContent;
  std::optional<std::int64_t> noKeyVersion;
  co_await database_->storeComposerDraftCandidate(std::move(row), std::move(candidate), version,
                                                  std::move(noSealedContent), noKeyVersion);
  // The candidate is stored by now, so returning early loses nothing: for a leased draft the end
  // of the lease takes it up.
  if (profileId_ != profileId || isLeased(key)) co_return std::nullopt;
  recordTargetOnce(key, machineId);
  co_return co_await reconcileCandidate(key);
}

Task<void> ComposerDraftStore::acceptRemote(std::string draftKey) {
  auto self = shared_from_this();
  const std::string key = composerDraftStorageKey(draftKey);
  if (!profileId_) co_return;
  // The target may only become known with the rows, so an early call waits for them before giving
  // up.
  if (!targets_.contains(key)) {
    Future<void> ready = ready_;
    co_await ready;
    if (!profileId_ || !targets_.contains(key)) co_return;
  }
  if (isLeased(key)) {
    // reconcileCandidate picks this up when the lease ends, unless a new edit or a dismissal
    // removes it first.
    deferredAccepts_.insert(key);
    co_return;
  }
  const std::uint64_t generation = generation_;
  const auto rowKey = co_await rowKeyOf(key);
  if (!rowKey) co_return;
  const auto row = co_await database_->composerDraftRow(*rowKey);
  // A candidate without text, such as one still sealed, cannot be taken over.
  if (!row || !row->localCandidateText || !row->localCandidateVersion) co_return;
  RemoteComposerDraft taken;
  taken.key = *rowKey;
  taken.text = row->localCandidateText;
  // Dated by the moment of acceptance, not by the time of the other device's edit.
  taken.updatedAtMs = nowMs();
  taken.version = *row->localCandidateVersion;
  taken.remoteWins = true;
  // Kept for book_, as the struct that holds it is moved away below.
  const std::string text = *row->localCandidateText;
  const auto at = taken.updatedAtMs;
  co_await database_->applyRemoteComposerDraft(std::move(taken));
  if (!isCurrent(rowKey->profileId, generation)) co_return;
  book_ = book_.put(key, text, at);
  remoteChanges_.add(key);
}

Task<void> ComposerDraftStore::dismissRemote(std::string draftKey) {
  auto self = shared_from_this();
  const std::string key = composerDraftStorageKey(draftKey);
  // Otherwise an acceptance postponed earlier would still bring in the text just turned down.
  deferredAccepts_.erase(key);
  const auto rowKey = co_await rowKeyOf(key);
  if (!rowKey) co_return;
  co_await database_->dismissComposerDraftCandidate(*rowKey);
  // With the candidate gone, the outbox is nudged so that the local text can go up.
  if (retry_) retry_();
}

Stream<std::optional<ComposerDraftConflict>> ComposerDraftStore::watchConflict(std::string draftKey) {
  std::weak_ptr<ComposerDraftStore> weak = weak_from_this();
  const std::string key = composerDraftStorageKey(draftKey);
  using Value = std::optional<ComposerDraftConflict>;
  return Stream<Value>::generate([weak, key](StreamEmitter<Value> out) -> Task<void> {
    std::optional<ComposerDraftKey> row;
    Stream<std::optional<ComposerDraftRow>> rows;
    {
      // The strong reference ends with this block, so a watcher that lives long does not keep the
      // store alive.
      auto self = weak.lock();
      if (!self) co_return;
      Future<void> ready = self->ready_;
      co_await ready;
      row = co_await self->rowKeyOf(key);
      if (row) rows = self->database_->watchComposerDraftRow(*row);
    }
    if (!row) {
      // Without a row key there is nothing to follow: the listener gets one empty value and the
      // stream ends.
      out.emit(std::nullopt);
      co_return;
    }
    auto conflicts = rows.map([](const std::optional<ComposerDraftRow>& stored) -> Value {
      // A conflict is reported only when its text can be shown; a candidate that is still sealed
      // counts as none.
      if (!stored || !stored->localConflict || !stored->localCandidateText || !stored->localCandidateVersion) {
        return std::nullopt;
      }
      return ComposerDraftConflict{*stored->localCandidateText, *stored->localCandidateVersion, stored->draftText};
    });
    StreamSubscription following = conflicts.listen([out](const Value& value) { out.emit(value); },
                                                    [out](std::exception_ptr error) { out.emitError(error); });
    // The wait keeps the subscription in scope until the listener stops.
    Future<void> stopped = out.stop().whenCancelled();
    co_await stopped;
  });
}

Task<void> ComposerDraftStore::rehydrateLocked(KeyLookup lookup) {
  auto self = shared_from_this();
  Future<void> ready = ready_;
  co_await ready;
  if (!profileId_) co_return;
  const std::string profileId = *profileId_;
  const std::uint64_t generation = generation_;
  const auto rows = co_await database_->lockedComposerDrafts(profileId);
  for (const auto& row : rows) {
    if (!isCurrent(profileId, generation)) co_return;
    // A draft with an unsaved edit is passed over, so that opened text does not replace what was
    // just typed.
    if (pending_.contains(row.draftKey) || !row.contentSealed) continue;
    const auto key = co_await lookup(row.machineId);
    if (!isCurrent(profileId, generation)) co_return;
    // Only the key version the content was sealed with is tried; a row sealed under another one is
    // skipped.
    if (!key || key->version != row.sealedKeyVersion) continue;
    std::optional<std::string> text;
    try {
      text = openComposerDraftContent(parseJson(*row.contentSealed), row.sealedKeyVersion, *key);
    } catch (const FormatError& error) {
      // Logged and passed over, so one malformed draft does not keep the rest from being opened.
      logFailure(kArea, "a sealed draft stays locked", error.what());
      continue;
    }
    // A draft that does not open stays locked; it is never shown sealed.
    if (!text || text->empty()) continue;
    ComposerDraftKey draftKey{profileId, row.machineId, row.draftKey};
    recordTargetOnce(row.draftKey, row.machineId);
    // A candidate still sealed means the sealed content is the candidate's,
    // not the row's own text.
    if (!row.localCandidateVersion || row.localCandidateText) {
      co_await database_->unlockComposerDraftText(std::move(draftKey), *text);
      // Checked again because the user may have started typing while the row was being unlocked.
      if (isCurrent(profileId, generation) && !pending_.contains(row.draftKey)) {
        book_ = book_.put(row.draftKey, *text, row.updatedAt);
        remoteChanges_.add(row.draftKey);
      }
    } else {
      co_await database_->unlockComposerDraftCandidateText(std::move(draftKey), std::move(*text));
      // The candidate can be compared now that it is readable, so it is settled at once unless the
      // draft is leased.
      if (isCurrent(profileId, generation)) co_await reconcileCandidate(row.draftKey);
    }
  }
}

const Provider<ComposerDraftStore> composerDraftStoreProvider("composerDraftStore", [](Ref ref) {
  const Ref outboxRef = ref;
  // Read when a change must go up, not now: the outbox reads this store.
  ComposerDraftStore::Retry retry = [outboxRef] {
    if (outboxRef.mounted()) outboxRef.read(draftOutboxProvider)->retryNow();
  };
  auto store = std::make_shared<ComposerDraftStore>(ref.read(databaseProvider), std::move(retry));
  // The profile is set before the store is handed out, so its first user already finds a load
  // under way.
  store->useProfile(*ref.read(projectScopeProfileIdProvider));
  // Weak, so that the listener does not keep the store alive.
  std::weak_ptr<ComposerDraftStore> weak = store;
  ref.listen(projectScopeProfileIdProvider, [weak](const auto&, const auto& profile) {
    if (auto live = weak.lock()) live->useProfile(*profile);
  });
  return store;
});

// One watch per draft key, dropped once nobody listens to it any more.
const ProviderFamily<StreamProvider<std::optional<ComposerDraftConflict>>, std::string> composerDraftConflictProvider(
    "composerDraftConflict",
    [](Ref ref, const std::string& draftKey) { return ref.read(composerDraftStoreProvider)->watchConflict(draftKey); },
    ProviderOptions{.autoDispose = true});

}  // namespace vessa
