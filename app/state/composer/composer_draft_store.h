#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "database/composer/composer_draft_queries.h"
#include "domain/composer/composer_draft.h"
#include "domain/composer/composer_draft_reconcile.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// One local edit not yet written to the database.
struct ComposerDraftChange {
  ComposerDraftTarget target;
  std::string text;
  std::int64_t updatedAt = 0;
};

// A draft that another device changed while this one did too.
struct ComposerDraftConflict {
  std::string candidateText;
  std::int64_t candidateVersion = 0;
  std::string localText;

  bool operator==(const ComposerDraftConflict&) const = default;
};

// The composers' unsent drafts of one account profile ("local" while signed
// out): in memory for instant reads, written to the account draft rows after
// a pause in typing, merged with what other devices typed. Uploading is the
// draft outbox's work; the store only nudges it through `retry`.
// Draft keys may be given raw ("new:<host>:<project>"); every operation uses
// their storage form, except isDirty. Main loop only.
class ComposerDraftStore : public std::enable_shared_from_this<ComposerDraftStore> {
 public:
  using KeyLookup = std::function<Task<std::optional<SemanticKey>>(std::string machineId)>;
  using Retry = std::function<void()>;

  static constexpr Duration kPersistPause = milliseconds(400);
  static constexpr Duration kLoadBound = seconds(3);

  ComposerDraftStore(std::shared_ptr<AppDatabase> database, Retry retry);
  ComposerDraftStore(const ComposerDraftStore&) = delete;
  ComposerDraftStore& operator=(const ComposerDraftStore&) = delete;

  // Writes the old profile's unsaved edits under it, then loads `profileId`.
  // None: edits are ignored and reads answer none.
  void useProfile(std::optional<std::string> profileId);
  const std::optional<std::string>& profileId() const { return profileId_; }

  // A composer's text changed by typing; `machineId` is the host of the
  // draft's project ("local" for this computer).
  void schedule(const std::string& draftKey, std::string text, std::string machineId, const std::string& projectId);
  std::optional<std::string> peek(const std::string& draftKey) const;
  // As peek, once the profile's drafts are loaded.
  Task<std::optional<std::string>> load(std::string draftKey);
  // Whether an edit of exactly this key is not yet written.
  bool isDirty(const std::string& key) const { return pending_.contains(key); }
  // After a send: empties the draft everywhere unless an edit came meanwhile.
  Task<void> clear(std::string draftKey);
  // Writes pending edits at once and nudges the upload, waiting at most
  // `timeout`; never throws.
  Task<void> flush(Duration timeout = seconds(3));

  void updateEditingLease(const std::string& draftKey, bool composing, bool hasFocus);
  // True while the user works on the draft on this device.
  bool isLeased(const std::string& draftKey) const;

  // Storage keys whose text changed by anything but the composer's typing.
  Stream<std::string> remoteChanges() const { return remoteChanges_.stream(); }

  // Another device's draft. False, writing nothing, for another profile, or
  // when the row is newer and the remote does not win. A newer draft that
  // meets an edit in progress or an unsent one waits as a candidate.
  Task<bool> applyRemote(RemoteComposerDraft draft);
  // The backend's text after a refused upload; none while the user edits.
  Task<std::optional<ComposerDraftReconcileDecision>> applyConflictRemote(std::string draftKey, std::string machineId,
                                                                          std::string profileId, std::string text,
                                                                          std::int64_t version);
  // "Use": takes the other device's text, once the user stops editing.
  Task<void> acceptRemote(std::string draftKey);
  // "Keep mine": this device's text goes up over the other's version.
  Task<void> dismissRemote(std::string draftKey);
  // The draft's conflict, none when there is none.
  Stream<std::optional<ComposerDraftConflict>> watchConflict(std::string draftKey);

  // Opens the profile's drafts that arrived sealed under a key this device
  // did not have, with the machines' keys `lookup` gives now.
  Task<void> rehydrateLocked(KeyLookup lookup);

 private:
  struct PendingChange {
    ComposerDraftChange change;
    std::uint64_t serial = 0;
  };
  using PendingChanges = std::map<std::string, PendingChange>;

  Task<void> loadProfile(std::string profileId, std::uint64_t generation);
  Future<void> queuePersist(bool nudge);
  Future<void> appendToChain(Task<void> step);
  Task<void> persist(bool nudge);
  Task<void> persistChanges(std::string profileId, PendingChanges changes, bool nudge);
  void noteUserEdit(const std::string& key);
  void scheduleLeaseRelease(const std::string& key);
  void finishLease(const std::string& key);
  Task<std::optional<ComposerDraftReconcileDecision>> reconcileCandidate(std::string key);
  // The row of a recorded draft under the current profile, this computer's
  // "local" resolved to the installation id.
  Task<std::optional<ComposerDraftKey>> rowKeyOf(std::string key);
  void recordTargetOnce(const std::string& key, const std::string& machineId);
  bool isCurrent(const std::string& profileId, std::uint64_t generation) const {
    return profileId_ == profileId && generation_ == generation;
  }

  std::shared_ptr<AppDatabase> database_;
  Retry retry_;
  std::optional<std::string> profileId_;
  std::uint64_t generation_ = 0;
  std::uint64_t nextSerial_ = 0;
  ComposerDraftBook book_;
  std::map<std::string, ComposerDraftTarget> targets_;
  PendingChanges pending_;
  std::map<std::string, std::int64_t> editCounters_;
  StreamController<std::string> remoteChanges_ = StreamController<std::string>::broadcast();
  std::map<std::string, ComposerDraftEditingLease> leases_;
  std::map<std::string, Timer> leaseTimers_;
  std::set<std::string> deferredAccepts_;
  Future<void> ready_ = Future<void>::fromValue();
  // Never fails: each step waits for the one before it to settle.
  Future<void> persistChain_ = Future<void>::fromValue();
  Timer debounce_;
};

// The application's one draft store; it follows the account profile scope.
extern const Provider<ComposerDraftStore> composerDraftStoreProvider;

// The conflict of one draft key, for the conflict hint.
extern const ProviderFamily<StreamProvider<std::optional<ComposerDraftConflict>>, std::string>
    composerDraftConflictProvider;

}  // namespace vessa
