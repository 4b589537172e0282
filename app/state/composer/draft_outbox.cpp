/*
 * Moves pending draft rows from the database to the backend, one running drain per draft. The
 * watched list starts a quiet-time timer for each new revision, the timer starts a drain, and the
 * drain uploads until the row is no longer pending, a conflict is answered or a failure sets a
 * retry timer. The maps share one key format. Coroutines are not cancelled on a profile change:
 * they compare `profile_` with their own profile after waits and stop when it differs.
 */
#include "state/composer/draft_outbox.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft_payload.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/composer/composer_draft_store.h"
#include "state/diagnostics/client_events.h"
#include "state/navigation/nav_outbox.h"
#include "state/sync/in_flight_key.h"

namespace vessa {
namespace {

constexpr const char* kArea = "draft outbox";

// The line breaks keep the three ids apart, so that "a" with "bc" and "ab" with "c" do not give
// the same key. The upload hook receives this string too.
std::string outboxKey(const std::string& profileId, const std::string& machineId, const std::string& draftKey) {
  return profileId + "\n" + machineId + "\n" + draftKey;
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }


// The backend's text of a refused upload: empty for no content, else what
// opens with this device's key of the same version.
std::string conflictText(const Json& answer, const SemanticKey& key) {
  const auto content = answer.find("content_sealed");
  if (content == answer.end() || content->is_null()) return "";
  // Stays empty when the version is absent or not an integer; opening the content then decides
  // what to do without one.
  std::optional<std::int64_t> keyVersion;
  if (const auto found = answer.find("sealed_key_version"); found != answer.end() && found->is_number_integer()) {
    keyVersion = found->get<std::int64_t>();
  }
  auto text = openComposerDraftContent(*content, keyVersion, key);
  // Thrown before the store is given anything, so a text that does not open leaves the draft as it
  // is and drain sets a retry.
  if (!text) throw InvalidDataError("Composer draft conflict could not be opened");
  return std::move(*text);
}

// Holds the event queue until the event is in it; nobody waits for that.
Task<void> logCompareAndSwap(std::shared_ptr<ClientEvents> events, std::string status, bool leaseBlocked) {
  Json props{{"status", std::move(status)}, {"lease_blocked", leaseBlocked}};
  co_await events->log("draft_cas", std::move(props));
}

}  // namespace

Json composerDraftUploadParams(const ComposerDraftRow& row, const SemanticKey& key) {
  // Content and key version go null together. An emptied draft is thus uploaded as a real state,
  // the same one conflictText reads back as an empty text.
  const bool empty = row.draftText.empty();
  return Json{{"p_machine_id", row.machineId},
              {"p_draft_key", row.draftKey},
              {"p_content_sealed", empty ? Json(nullptr) : sealComposerDraftText(row.draftText, key)},
              {"p_sealed_key_version", empty ? Json(nullptr) : Json(key.version)},
              {"p_origin_installation_id", textOrNull(row.originInstallationId)},
              {"p_expected_version", row.version},
              {"p_mutation_id", row.localMutationId.value_or("")}};
}

DraftOutbox::DraftOutbox(Ref ref) : ref_(std::move(ref)) {}

void DraftOutbox::resume(std::string profileId) {
  // A profile whose subscription has ended does not take this branch; it is set up again from the
  // start.
  if (profile_ == profileId && pending_.isListening()) {
    retryNow();
    return;
  }
  // Clears `profile_` as well, which is harmless to `profileId` because the parameter is a copy.
  suspend();
  profile_ = profileId;
  std::weak_ptr<DraftOutbox> weak = weak_from_this();
  pending_ = ref_.read(databaseProvider)
                 ->watchPendingComposerDrafts(profileId)
                 .listen([weak, profileId](const std::vector<ComposerDraftRow>& rows) {
                   if (auto self = weak.lock()) self->onPendingRows(profileId, rows);
                 });
}

void DraftOutbox::suspend() {
  // Running drains see this at their next check. `inFlight_` is left alone, since its entries
  // belong to those drains and not to the timers stopped here.
  profile_.reset();
  pending_.cancel();
  uploadTimers_.clear();
  retryTimers_.clear();
  attempts_.clear();
  // Forgotten so that a later resume treats each pending row as new and gives it a quiet wait.
  seenRevisions_.clear();
}

void DraftOutbox::retryNow() {
  if (!profile_) return;
  uploadTimers_.clear();
  // Needed before draining: drain turns away a draft that still has a retry timer.
  retryTimers_.clear();
  attempts_.clear();
  spawn(drainAllPending(*profile_), "draft upload");
}

void DraftOutbox::onPendingRows(const std::string& profileId, const std::vector<ComposerDraftRow>& rows) {
  // A list delivered for a profile no longer followed must not start timers.
  if (profile_ != profileId) return;
  for (const auto& row : rows) {
    const std::string key = outboxKey(row.profileId, row.machineId, row.draftKey);
    // A list sent again for another row's change does not restart this wait.
    if (const auto seen = seenRevisions_.find(key); seen != seenRevisions_.end() && seen->second == row.localRevision) {
      continue;
    }
    seenRevisions_[key] = row.localRevision;
    std::weak_ptr<DraftOutbox> weak = weak_from_this();
    // Replacing the timer restarts the wait. With revision 5 listed at 0 s and revision 6 at 3 s,
    // the upload starts at 10 s and sends the newer text.
    uploadTimers_.insert_or_assign(
        key, Timer::oneShot(kQuietTime, [weak, key, profileId = row.profileId, machineId = row.machineId,
                                         draftKey = row.draftKey] {
          auto self = weak.lock();
          if (!self) return;
          // Erasing the timer destroys this callback: copy what it holds first.
          const std::string k = key, p = profileId, m = machineId, d = draftKey;
          self->uploadTimers_.erase(k);
          self->startDrain(p, m, d);
        }));
  }
}

Task<void> DraftOutbox::drainAllPending(std::string profileId) {
  auto self = shared_from_this();
  const Stream<std::vector<ComposerDraftRow>> pending =
      ref_.read(databaseProvider)->watchPendingComposerDrafts(profileId);
  // One list is enough here; later changes come through the subscription made in resume.
  const auto rows = co_await pending.first();
  if (profile_ != profileId) co_return;
  for (const auto& row : rows) startDrain(row.profileId, row.machineId, row.draftKey);
}

void DraftOutbox::startDrain(const std::string& profileId, const std::string& machineId, const std::string& draftKey) {
  spawn(drain(profileId, machineId, draftKey), "draft upload");
}

Task<void> DraftOutbox::drain(std::string profileId, std::string machineId, std::string draftKey) {
  auto self = shared_from_this();
  const std::string key = outboxKey(profileId, machineId, draftKey);
  // Turning the call away loses no edit: the running loop, or the drain the retry timer starts,
  // reads the row again and finds the latest text.
  if (retryTimers_.contains(key) || inFlight_.contains(key)) co_return;
  InFlightKey running(inFlight_, key);
  auto database = ref_.read(databaseProvider);
  const ComposerDraftKey rowKey{profileId, machineId, draftKey};
  // Each pass reads the row anew. After an accepted upload the next pass ends if nothing is
  // pending, or sends the revision written while the request was under way.
  while (profile_ == profileId) {
    const auto row = co_await database->composerDraftRow(rowKey);
    if (!row || row->profileId != profileId || !row->localPendingSync) co_return;
    const auto semanticKey = co_await machineSemanticKey(ref_, machineId);
    if (profile_ != profileId) co_return;
    // Without the machine's key nothing can be sealed, so the draft waits as after a failed upload
    // and counts as an attempt.
    if (!semanticKey) {
      scheduleRetry(profileId, machineId, draftKey);
      co_return;
    }
    bool again = false;
    std::exception_ptr failure;
    try {
      again = co_await uploadOnce(profileId, machineId, draftKey, *semanticKey);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Only what failed is logged: the draft's text never reaches the log.
      logFailure(kArea, "upload of a draft failed", failure);
      if (profile_ == profileId) scheduleRetry(profileId, machineId, draftKey);
      co_return;
    }
    if (!again) co_return;
  }
}

Task<bool> DraftOutbox::uploadOnce(std::string profileId, std::string machineId, std::string draftKey,
                                   SemanticKey semanticKey) {
  auto self = shared_from_this();
  auto database = ref_.read(databaseProvider);
  const ComposerDraftKey rowKey{profileId, machineId, draftKey};
  // Read again because the row may have changed since drain looked at it. Everything below uses
  // this one row.
  const auto row = co_await database->ensureComposerDraftMutation(rowKey);
  if (!row || !row->localPendingSync) co_return false;
  Json params = composerDraftUploadParams(*row, semanticKey);
  std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
  const Json answer = co_await client->rpc("put_composer_draft", std::move(params));
  // Checked before any local write: a malformed answer throws, the row stays pending and drain
  // retries it.
  if (!answer.is_object() || !answer.contains("status") || !answer["status"].is_string() ||
      !answer.contains("version") || !answer["version"].is_number_integer()) {
    throw InvalidDataError("Composer draft update returned invalid data");
  }
  // The answer belongs to a profile that is no longer followed, so neither the row nor the store
  // is touched.
  if (profile_ != row->profileId) co_return false;
  const std::string status = answer["status"].get<std::string>();
  const std::int64_t version = answer["version"].get<std::int64_t>();
  bool leaseBlocked = false;
  if (status == "applied" || status == "idempotent") {
    // Passes the revision and text that were sent, not the current ones, so the database can tell
    // an edit made during the request from the acknowledged one.
    co_await database->acknowledgeComposerDraft(rowKey, row->localRevision, row->draftText, version);
  } else if (status == "conflict") {
    std::string text = conflictText(answer, semanticKey);
    std::shared_ptr<ComposerDraftStore> store = ref_.read(composerDraftStoreProvider);
    // Asked before the wait below, during which the lease could change; the event reports the
    // state the conflict met.
    leaseBlocked = store->isLeased(draftKey);
    co_await store->applyConflictRemote(draftKey, machineId, profileId, std::move(text), version);
  } else {
    throw InvalidDataError("Unknown composer draft status");
  }
  spawn(logCompareAndSwap(ref_.read(clientEventsProvider), status, leaseBlocked), "draft upload event");
  // A conflict is also an orderly answer, so it resets the count as an accepted upload does.
  attempts_.erase(outboxKey(profileId, machineId, draftKey));
  // Ends the drain without a retry timer; a later revision of the row starts a new one through the
  // watched list.
  if (status == "conflict") co_return false;
  if (uploadHook_) {
    // Copied so that onAcknowledged can replace the hook during the wait. An exception from it
    // reaches drain's catch and sets a retry.
    UploadHook hook = uploadHook_;
    co_await callKeepingAlive(std::move(hook), outboxKey(profileId, machineId, draftKey));
  }
  co_return true;
}

void DraftOutbox::scheduleRetry(const std::string& profileId, const std::string& machineId,
                                const std::string& draftKey) {
  const std::string key = outboxKey(profileId, machineId, draftKey);
  // Takes the count before raising it: the first failure asks for the delay of attempt 0, the
  // second for that of attempt 1.
  const int attempts = attempts_[key]++;
  std::weak_ptr<DraftOutbox> weak = weak_from_this();
  retryTimers_.insert_or_assign(
      key, Timer::oneShot(navigationRetryDelay(attempts), [weak, key, profileId, machineId, draftKey] {
        auto self = weak.lock();
        if (!self) return;
        // Erasing the timer destroys this callback: copy what it holds first.
        const std::string k = key, p = profileId, m = machineId, d = draftKey;
        self->retryTimers_.erase(k);
        self->startDrain(p, m, d);
      }));
}

const Provider<DraftOutbox> draftOutboxProvider("draftOutbox", [](Ref ref) {
  auto outbox = std::make_shared<DraftOutbox>(ref);
  // Drains hold the outbox by shared pointer and can outlive the container's use of it; suspending
  // makes them stop at their next check.
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
