/*
 * Sends pending rows of the local ideas table to the server and records what it answers. Work
 * starts from the database watch set up by resume or from the single read behind retryNow; both
 * reach startDrain, which runs one coroutine per idea. A drain reads the row, seals it, sends it,
 * acknowledges the revision it sent and loops until nothing is pending. timers_ and inFlight_ keep
 * a second drain of the same id out, and profile_ doubles as the stop signal: a drain compares it
 * with its own profile after waiting, because suspend or resume may have run meanwhile.
 */
#include "state/projects/ideas_outbox.h"

#include <exception>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "domain/projects/idea_content.h"
#include "domain/sync/downlink_values.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/navigation/nav_outbox.h"
#include "state/sync/downlink_sync.h"
#include "state/sync/in_flight_key.h"

namespace vessa {
namespace {

constexpr const char* kArea = "ideas outbox";
constexpr const char* kRpc = "upsert_idea";
constexpr const char* kSignedOut = "local";

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }
Instant utcNow() { return EventLoop::current().clock().now().toUtc(); }

Json timeOrNull(const std::optional<Instant>& time) { return time ? Json(time->toUtc().toIso8601()) : Json(nullptr); }

// The sealed object as the local row keeps it and as it goes up, with the
// key version beside the seal.
struct SealedIdea {
  std::string stored;
  Json sent;
  std::int64_t keyVersion = 0;
};

// Expects a live row with a body, which drain checks first. `v` is set only on the parsed copy
// that is sent; `stored` stays as sealJson returned it, and the key version reaches the database
// as a field of its own in the acknowledgement.
SealedIdea sealIdea(const IdeaRow& row, const SemanticKey& key) {
  IdeaContent content{row.title, row.body, decodeIdeaStatusRaw(row.statusRaw ? Json(*row.statusRaw) : Json()),
                      row.pinnedAt};
  SealedIdea sealed{sealJson(encodeIdeaContent(content), key.key), Json(), key.version};
  sealed.sent = parseJson(sealed.stored);
  sealed.sent["v"] = key.version;
  return sealed;
}

// Without `sealed`, which is how a deletion goes up, content and key version are both null. The
// expected version is the one the local row is based on, and the same number goes into the
// conflict mark if the server refuses it.
Json upsertParams(const IdeaRow& row, const std::optional<SealedIdea>& sealed, const std::string& installationId) {
  return Json{{"p_id", row.id},
              {"p_project_id", row.projectId},
              {"p_key_machine_id", row.keyMachineId},
              {"p_content_sealed", sealed ? sealed->sent : Json(nullptr)},
              {"p_sealed_key_version", sealed ? Json(sealed->keyVersion) : Json(nullptr)},
              {"p_origin_installation_id", installationId},
              {"p_expected_version", row.version},
              {"p_created_at", row.createdAt.toUtc().toIso8601()},
              {"p_deleted_at", timeOrNull(row.deletedAt)}};
}

// A list of one object or the object itself.
std::pair<std::int64_t, Instant> acceptedVersion(const Json& answer) {
  // An empty list or one with several objects stays a list and fails the object check below. drain
  // treats that exception like a failed upload.
  const Json& written = answer.is_array() && answer.size() == 1 ? answer[0] : answer;
  if (!written.is_object()) throw InvalidDataError("Idea upsert returned invalid data");
  const std::int64_t version = JsonObjectReader(written, "the upserted idea").requireInt("version");
  // A missing or unreadable time falls back to this device's clock instead of failing: the server
  // has already taken the write, and an exception here would send the same revision again.
  std::optional<Instant> updatedAt;
  if (const auto text = written.find("updated_at"); text != written.end() && text->is_string()) {
    updatedAt = Instant::parseIso8601(text->get<std::string>());
  }
  return {version, updatedAt ? updatedAt->toUtc() : utcNow()};
}

// The backend's code and details count with the message: the refusals are
// told apart by either.
std::string errorText(const std::exception_ptr& failure) {
  std::string text = describeError(failure);
  if (const auto* api = errorAs<BackendApiError>(failure)) {
    text += " " + api->code();
    if (api->details()) text += " " + *api->details();
    if (api->hint()) text += " " + *api->hint();
  }
  return text;
}

}  // namespace

IdeasOutbox::IdeasOutbox(Ref ref) : ref_(std::move(ref)) {}

void IdeasOutbox::resume(std::string profileId) {
  // isListening is part of the test so that a watch that has ended is set up again even for the
  // same profile.
  if (profile_ == profileId && pending_.isListening()) {
    retryNow();
    return;
  }
  suspend();
  // suspend has already run, so resuming with the signed-out profile simply leaves the outbox
  // stopped.
  if (profileId == kSignedOut) return;
  profile_ = profileId;
  // pending_ belongs to this object; a strong pointer in its callback would let the outbox keep
  // itself alive.
  std::weak_ptr<IdeasOutbox> weak = weak_from_this();
  pending_ = ref_.read(databaseProvider)
                 ->watchPendingIdeas(profileId)
                 .listen(
                     [weak, profileId](const std::vector<IdeaRow>& rows) {
                       auto self = weak.lock();
                       if (!self || self->profile_ != profileId) return;
                       for (const auto& row : rows) self->startDrain(profileId, row.id);
                     },
                     [](std::exception_ptr error) {
                       // The next retry reads the pending ideas again.
                       logFailure(kArea, "watching the pending ideas failed", error);
                     });
}

// inFlight_ is left alone: its entries belong to drains that are still running. Clearing it would
// let a later resume start a second drain beside one that is waiting for its answer.
void IdeasOutbox::suspend() {
  profile_.reset();
  pending_.cancel();
  timers_.clear();
  attempts_.clear();
  conflicts_.clear();
  lastUploads_.clear();
}

// The timers must go first, since drain returns at once for an id that has one. lastUploads_
// stays, so even a forced retry keeps the upload spacing.
void IdeasOutbox::retryNow() {
  if (!profile_) return;
  timers_.clear();
  attempts_.clear();
  conflicts_.clear();
  spawn(drainAllPending(*profile_), "idea upload");
}

// Takes just the first list of a fresh watch, so that rows which have not changed are started
// again without waiting for pending_ to report something.
Task<void> IdeasOutbox::drainAllPending(std::string profileId) {
  auto self = shared_from_this();
  try {
    const Stream<std::vector<IdeaRow>> pending = ref_.read(databaseProvider)->watchPendingIdeas(profileId);
    const auto rows = co_await pending.first();
    if (profile_ != profileId) co_return;
    for (const auto& row : rows) startDrain(profileId, row.id);
  } catch (const std::exception&) {
    // The watch or the next retry starts them instead.
    logFailure(kArea, "reading the pending ideas failed", std::current_exception());
  }
}

// The references need to live only for this call: drain takes both strings by value and keeps them
// in its own frame.
void IdeasOutbox::startDrain(const std::string& profileId, const std::string& ideaId) {
  spawn(drain(profileId, ideaId), "idea upload");
}

Task<void> IdeasOutbox::drain(std::string profileId, std::string ideaId) {
  auto self = shared_from_this();
  // No co_await stands between this test and the InFlightKey, so two drains on the main loop
  // cannot both pass it.
  if (timers_.contains(ideaId) || inFlight_.contains(ideaId)) co_return;
  InFlightKey running(inFlight_, ideaId);
  auto database = ref_.read(databaseProvider);
  while (profile_ == profileId) {
    const auto row = co_await database->ideaRow(profileId, ideaId);
    if (profile_ != profileId || !row || !row->localPendingSync) co_return;
    const bool deleted = row->deletedAt.has_value();
    // A live idea without text has nothing to seal. A deletion carries no content and goes on.
    if (!deleted && !row->body) co_return;
    // The mark holds only while both numbers match. After a refusal at revision 7, version 3, a
    // row at {7, 3} stops here, while {8, 3} after an edit or {7, 4} after a fetch is sent.
    if (const auto mark = conflicts_.find(ideaId);
        mark != conflicts_.end() && mark->second == ConflictMark{row->localRevision, row->version}) {
      co_return;
    }
    std::optional<SealedIdea> sealed;
    // Deletions skip this block: they need no key and do not wait for the spacing.
    if (!deleted) {
      const auto key = co_await machineSemanticKey(ref_, row->keyMachineId);
      if (profile_ != profileId) co_return;
      if (!key) {
        scheduleRetry(profileId, ideaId);
        co_return;
      }
      sealed = sealIdea(*row, *key);
      if (const auto last = lastUploads_.find(ideaId); last != lastUploads_.end()) {
        // An upload started 1 s ago leaves 3 - 1 = 2 s to wait. The timer starts a new drain that
        // reads the row afresh, so edits made in the meantime go up together.
        const Duration since = monotonicNow() - last->second;
        if (since < kUploadSpacing) {
          drainAfter(profileId, ideaId, kUploadSpacing - since);
          co_return;
        }
      }
    }
    std::exception_ptr failure;
    std::pair<std::int64_t, Instant> accepted{0, utcNow()};
    MonoTime started{};
    try {
      const std::string installationId = co_await database->installationId();
      // Taken before waiting for client and answer, so the spacing runs from start to start: if
      // the call took 4 s, the next change may go at once.
      started = monotonicNow();
      std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
      if (profile_ != profileId) co_return;
      accepted = acceptedVersion(co_await client->rpc(kRpc, upsertParams(*row, sealed, installationId)));
    } catch (...) {
      // Kept for later because C++ allows no co_await inside a handler, and the handling below has
      // to wait for the database.
      failure = std::current_exception();
    }
    if (!failure) {
      // Only an accepted upload spaces the next change: a retry keeps its back-off.
      lastUploads_[ideaId] = started;
      // Names the revision that was sent, not the row's present one. If an edit arrived during the
      // upload and the row is still pending, the next turn of the loop picks it up.
      IdeaAcknowledgement acknowledgement{profileId,
                                          ideaId,
                                          row->localRevision,
                                          sealed ? std::optional<std::string>(sealed->stored) : std::nullopt,
                                          sealed ? std::optional<std::int64_t>(sealed->keyVersion) : std::nullopt,
                                          accepted.second,
                                          accepted.first};
      co_await database->acknowledgeIdea(std::move(acknowledgement));
      // The deletion's slot under the limit is the account's only now.
      if (deleted) co_await database->promoteLocalOnlyIdeas(profileId, row->projectId);
      attempts_.erase(ideaId);
      conflicts_.erase(ideaId);
      continue;
    }
    const std::string error = errorText(failure);
    // The error text names no content: only the id reaches the log.
    logFailure(kArea, "upload of idea " + ideaId + " failed", error);
    if (isIdeaVersionConflict(error)) {
      // Set before the first wait, so the mark is in place when this drain ends and the still
      // pending row is offered again.
      conflicts_[ideaId] = ConflictMark{row->localRevision, row->version};
      co_await database->recordIdeaSyncError(profileId, ideaId, "version_conflict");
      // The cursor is cleared before the round is requested, so that the round does not continue
      // from the old position.
      co_await database->clearDownlinkCursor(std::string(enumName(DownlinkDataset::ideas)), profileId);
      if (profile_ == profileId) spawn(ref_.read(downlinkSyncProvider)->request(DownlinkReason::hint), "idea refetch");
      co_return;
    }
    // No timer is set here: the refusal is recorded on the row instead of being repeated with
    // back-off.
    if (isIdeaTooLarge(error) || isIdeaSyncLimitReached(error)) {
      co_await database->recordIdeaSyncError(profileId, ideaId, isIdeaTooLarge(error) ? "too_large" : "sync_limit",
                                             true);
      co_return;
    }
    if (profile_ == profileId) scheduleRetry(profileId, ideaId);
    co_return;
  }
}

void IdeasOutbox::drainAfter(const std::string& profileId, const std::string& ideaId, Duration delay) {
  std::weak_ptr<IdeasOutbox> weak = weak_from_this();
  timers_.insert_or_assign(ideaId, Timer::oneShot(delay, [weak, profileId, ideaId] {
                             auto self = weak.lock();
                             if (!self) return;
                             // Erasing the timer destroys this callback: copy what it holds first.
                             const std::string profile = profileId, id = ideaId;
                             // The id has to leave timers_ before startDrain, or the new drain
                             // would take itself for one still waiting and return.
                             self->timers_.erase(id);
                             self->startDrain(profile, id);
                           }));
}

void IdeasOutbox::scheduleRetry(const std::string& profileId, const std::string& ideaId) {
  // The count is read before it is raised: the first failure asks for the delay of attempt 0, the
  // second for attempt 1. An accepted upload, retryNow and suspend start it over.
  const int attempts = attempts_[ideaId]++;
  drainAfter(profileId, ideaId, navigationRetryDelay(attempts));
}

const Provider<IdeasOutbox> ideasOutboxProvider("ideasOutbox", [](Ref ref) {
  auto outbox = std::make_shared<IdeasOutbox>(ref);
  // A drain holds its own strong pointer and can outlive the provider; suspend empties profile_,
  // which ends it at its next check.
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
