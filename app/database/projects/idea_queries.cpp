/*
 * Keeps the `ideas` table, where a row carries its content together with its sync state. Local
 * edits raise `local_revision` and can set the pending mark; `watchPendingIdeas` offers the marked
 * rows, and `acknowledgeIdea` clears the mark only if the revision has not moved meanwhile. Server
 * rows come in through `applyRemoteIdea`, ordered by `version`. Ideas made while signed out sit
 * under the user id "local" until `claimLocalIdeas` moves them to an account. Decisions that
 * depend on a stored row or a count run in a transaction with their write.
 */
#include "database/projects/idea_queries.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

// Used as the user id of signed-out ideas, and in `markLocalIdeasPendingForRotation` also as a key
// machine id.
constexpr const char* kSignedOut = "local";
// Stored in `local_sync_error` to hold an idea back from sync; such ideas are left out of the
// count until `promoteLocalOnlyIdeas` picks them.
constexpr const char* kSyncLimit = "sync_limit";

// Both parts are needed: the same idea id can exist under "local" and under an account at once.
Query ideaKey(const std::string& userId, const std::string& id) {
  return matching("user_id = ? AND id = ?", {SqlValue(userId), SqlValue(id)});
}

// When the signed-out copy of an idea and the account's copy meet, the one
// with unsent changes survives, else the newer one; on a tie the account's.
bool signedOutCopyWins(const IdeaRow& signedOut, const IdeaRow& account) {
  if (signedOut.localPendingSync != account.localPendingSync) return signedOut.localPendingSync;
  const auto age = [](const IdeaRow& row) {
    return std::make_tuple(row.version, row.updatedAt.secondsSinceEpoch());
  };
  // Version decides before time: version 3 beats version 2 even with an older `updatedAt`. The
  // strict comparison leaves a full tie to the account's copy.
  return age(signedOut) > age(account);
}

// The signed-out idea under `userId`, queued unless it is a deletion the
// server never needs.
IdeasCompanion claimedCopy(const IdeaRow& idea, const std::string& userId, std::int64_t revision) {
  // Version 0 means no server version was ever stored, so there is nothing to delete remotely.
  // Other ideas are queued even if the signed-out row was not pending, since the account has not
  // received this copy.
  const bool needless = idea.deletedAt && idea.version == 0;
  IdeasCompanion optional;
  optional.pinnedAt = idea.pinnedAt;
  optional.contentSealed = idea.contentSealed;
  optional.sealedKeyVersion = idea.sealedKeyVersion;
  optional.version = idea.version;
  optional.deletedAt = idea.deletedAt;
  optional.localSyncedRevision = idea.localSyncedRevision;
  return IdeasCompanion::insert(userId, idea.id, idea.projectId, idea.keyMachineId, idea.createdAt, idea.updatedAt,
                                idea.title, idea.body, idea.statusRaw, idea.originInstallationId,
                                !needless, revision, idea.localSyncError, optional);
}

}  // namespace

// The cast holds only while the object is the base part of an AppDatabase; a separate IdeaQueries
// object would make it undefined behaviour.
AppDatabase& IdeaQueries::database() { return static_cast<AppDatabase&>(*this); }

// Deleted rows are returned too, so callers must look at `deletedAt`.
Task<std::optional<IdeaRow>> IdeaQueries::ideaRow(std::string userId, std::string id) {
  co_return firstRow(co_await database().store().select(database().ideas(), ideaKey(userId, id)));
}

// Deletions are not filtered out, because they have to be uploaded as well. The oldest change
// comes first, and the id settles equal times.
Stream<std::vector<IdeaRow>> IdeaQueries::watchPendingIdeas(std::string userId) {
  auto pending = matching("user_id = ? AND local_pending_sync = 1", {SqlValue(std::move(userId))});
  pending.orderBy = "updated_at ASC, id ASC";
  return database().store().watch(database().ideas(), std::move(pending));
}

Stream<std::vector<IdeaRow>> IdeaQueries::watchIdeas(std::string userId, std::string projectId) {
  auto live = matching("user_id = ? AND project_id = ? AND deleted_at IS NULL",
                       {SqlValue(std::move(userId)), SqlValue(std::move(projectId))});
  live.orderBy = "created_at DESC, id DESC";
  return database().store().watch(database().ideas(), std::move(live));
}

// Passing no title keeps the stored one, so this method cannot clear a title. Without
// `markPending` an existing pending mark stays as it is.
Task<void> IdeaQueries::updateIdeaPlaintext(std::string userId, std::string id, std::string body,
                                            std::optional<std::string> title, bool markPending) {
  auto& store = database().store();
  // The lambda refers to this coroutine's parameters, so it must finish before the coroutine does;
  // awaiting `decideOnRow` here ensures that.
  auto decide = [&](auto row) -> Task<void> {
    // A locked idea is never overwritten by an edit.
    if (!row || row->deletedAt || !row->body) co_return;
    // Saving the same text again writes nothing, unless a pending mark is asked for and not yet
    // set.
    const bool changes = body != *row->body || (title && title != row->title) ||
                         (markPending && !row->localPendingSync);
    if (!changes) co_return;
    IdeasCompanion change;
    change.title = title ? title : row->title;
    change.body = std::optional<std::string>(body);
    change.statusRaw = row->statusRaw;
    change.updatedAt = utcNow();
    if (markPending) change.localPendingSync = true;
    // With revision 4 being uploaded, this edit makes it 5; the acknowledgement for 4 then leaves
    // the row pending.
    change.localRevision = row->localRevision + 1;
    co_await store.update(database().ideas(), change, ideaKey(userId, id));
  };
  co_await decideOnRow(store, database().ideas(), ideaKey(userId, id), std::move(decide));
}

Task<void> IdeaQueries::acknowledgeIdea(IdeaAcknowledgement acknowledgement) {
  // The order must match the question marks in the statement. The revision is bound twice, first
  // for the pending test and then for `local_synced_revision`. The MAX calls keep a late
  // acknowledgement from lowering either number.
  std::vector<SqlValue> params = {SqlValue(acknowledgement.version),
                                  column_codec::write(acknowledgement.updatedAt),
                                  sqlText(acknowledgement.contentSealed),
                                  column_codec::write(acknowledgement.sealedKeyVersion),
                                  SqlValue(acknowledgement.revision),
                                  SqlValue(acknowledgement.revision),
                                  SqlValue(std::move(acknowledgement.userId)),
                                  SqlValue(std::move(acknowledgement.id))};
  std::vector<std::string> touched = {"ideas"};
  // One statement compares the uploaded revision with the stored one, so an
  // edit committed during the upload keeps its pending mark.
  co_await database().store().customStatement(
      "UPDATE ideas SET version = MAX(version, ?), updated_at = ?, content_sealed = ?, sealed_key_version = ?, "
      "local_pending_sync = CASE WHEN ? >= local_revision THEN 0 ELSE local_pending_sync END, "
      "local_synced_revision = MAX(local_synced_revision, ?), local_sync_error = NULL "
      "WHERE user_id = ? AND id = ?",
      std::move(params), std::move(touched));
}

// The revision stays put, as no content changed. Without `stopPending` a pending row remains in
// `watchPendingIdeas`; a later acknowledgement clears the error.
Task<void> IdeaQueries::recordIdeaSyncError(std::string userId, std::string id, std::string error, bool stopPending) {
  IdeasCompanion change;
  change.localSyncError = std::optional<std::string>(std::move(error));
  if (stopPending) change.localPendingSync = false;
  co_await database().store().update(database().ideas(), change, ideaKey(userId, id));
}

Task<bool> IdeaQueries::applyRemoteIdea(RemoteIdea remote) {
  co_await database().ready();
  auto& store = database().store();
  const auto& ideas = database().ideas();
  auto decide = [&](auto row) -> Task<bool> {
    // An equal version is refused too, so receiving the same row twice changes nothing. A higher
    // version replaces the whole row, including local changes still pending.
    if (row && row->version >= remote.version) co_return false;
    // The local counter is carried over rather than restarted, and also stored as the synced
    // revision, so the adopted row counts as fully synced.
    const std::int64_t revision = row ? row->localRevision : 0;
    // Without opened text the row takes an empty IdeaContent and keeps the sealed form for
    // `unlockIdeaPlaintext` to fill in later.
    const IdeaContent content = remote.opened.value_or(IdeaContent{});
    const bool deleted = remote.deletedAt.has_value();
    IdeasCompanion optional;
    optional.pinnedAt = content.pinnedAt;
    // A deletion drops the sealed content and its key version even if the server row still carries
    // them.
    optional.contentSealed = deleted ? std::nullopt : remote.contentSealed;
    optional.sealedKeyVersion = deleted ? std::nullopt : remote.sealedKeyVersion;
    optional.version = remote.version;
    optional.deletedAt = remote.deletedAt;
    optional.localSyncedRevision = revision;
    auto adopted = IdeasCompanion::insert(remote.userId, remote.id, remote.projectId, remote.keyMachineId,
                                          remote.createdAt, remote.updatedAt, content.title, content.body,
                                          content.status, remote.originInstallationId, false, revision,
                                          std::optional<std::string>(), optional);
    co_await store.insert(database().ideas(), adopted, InsertMode::insertOrUpdate);
    co_return true;
  };
  co_return co_await decideOnRow(store, ideas, ideaKey(remote.userId, remote.id), std::move(decide));
}

// Does not wait for readiness, so it can run inside the transaction of `promoteLocalOnlyIdeas`.
// The IS NULL test is needed because in SQL a comparison of NULL with != is not true, which would
// leave out ideas without an error. Ideas with any other error still count.
Task<std::int64_t> IdeaQueries::syncableCount(const std::string& userId, const std::string& projectId) {
  std::vector<SqlValue> params = {SqlValue(userId), SqlValue(projectId), SqlValue(kSyncLimit)};
  auto rows = co_await database().store().customSelect(
      "SELECT COUNT(*) AS syncable FROM ideas WHERE user_id = ? AND project_id = ? AND deleted_at IS NULL "
      "AND (local_sync_error IS NULL OR local_sync_error != ?)",
      std::move(params));
  // COUNT without grouping yields exactly one row, so `front()` has something to read even when no
  // idea matches.
  co_return column_codec::readInteger(rows.front().at("syncable"));
}

Task<std::int64_t> IdeaQueries::countSyncableIdeas(std::string userId, std::string projectId) {
  co_await database().ready();
  co_return co_await syncableCount(userId, projectId);
}

Task<std::int64_t> IdeaQueries::promoteLocalOnlyIdeas(std::string userId, std::string projectId) {
  co_await database().ready();
  auto& store = database().store();
  // Counted and promoted in one transaction, so two promotions running
  // together never pass the limit.
  auto promote = [&]() -> Task<std::int64_t> {
    const std::int64_t room = kSyncableIdeaLimit - co_await syncableCount(userId, projectId);
    // The count may already exceed the limit. SQLite treats a negative LIMIT as no limit, so going
    // on would promote every idea held back.
    if (room < 1) co_return 0;
    auto heldBack = matching("user_id = ? AND project_id = ? AND deleted_at IS NULL AND local_sync_error = ?",
                             {SqlValue(userId), SqlValue(projectId), SqlValue(kSyncLimit)});
    // The oldest ideas go first: with room for 3 and 5 held back, the 3 created earliest are
    // promoted.
    heldBack.orderBy = "created_at ASC, id ASC";
    heldBack.limit = room;
    auto ideas = co_await store.select(database().ideas(), std::move(heldBack));
    for (const auto& idea : ideas) {
      IdeasCompanion change;
      change.localPendingSync = true;
      change.localRevision = idea.localRevision + 1;
      // An empty optional writes NULL, whereas an unset field would leave the old error in place.
      // From here on the idea takes up room in `syncableCount`.
      change.localSyncError = std::optional<std::string>();
      co_await store.update(database().ideas(), change, ideaKey(userId, idea.id));
    }
    co_return static_cast<std::int64_t>(ideas.size());
  };
  co_return co_await store.transaction(std::move(promote));
}

Task<std::int64_t> IdeaQueries::claimLocalIdeas(std::string userId) {
  // Without this return each signed-out idea would meet itself as the account's copy, lose the
  // tie, and be deleted below.
  if (userId == kSignedOut) co_return 0;
  co_await database().ready();
  auto& store = database().store();
  // One transaction covers all copies and deletions, so a failure midway leaves the signed-out
  // ideas where they were.
  auto claim = [&]() -> Task<std::int64_t> {
    auto ofSignedOut = matching("user_id = ?", {SqlValue(kSignedOut)});
    auto signedOut = co_await store.select(database().ideas(), std::move(ofSignedOut));
    std::int64_t moved = 0;
    for (const auto& idea : signedOut) {
      auto account = firstRow(co_await store.select(database().ideas(), ideaKey(userId, idea.id)));
      if (!account || signedOutCopyWins(idea, *account)) {
        // Goes above both counters, so an acknowledgement for an earlier upload of either copy
        // cannot clear the new mark: revisions 3 and 7 give 8.
        const std::int64_t revision = std::max(idea.localRevision, account ? account->localRevision : 0) + 1;
        co_await store.insert(database().ideas(), claimedCopy(idea, userId, revision),
                              account ? InsertMode::insertOrReplace : InsertMode::insert);
        ++moved;
      }
      // Runs for the losing copy as well, so a second claim finds nothing left; `moved` counts
      // only the ideas that were written to the account.
      co_await store.deleteWhere(database().ideas(), ideaKey(kSignedOut, idea.id));
    }
    co_return moved;
  };
  co_return co_await store.transaction(std::move(claim));
}

// Not limited to one user: it finds undeleted ideas of this key machine that have sealed content
// but no readable body, under any user id.
Task<std::vector<IdeaRow>> IdeaQueries::lockedIdeasForMachine(std::string keyMachineId) {
  auto locked = matching("key_machine_id = ? AND deleted_at IS NULL AND body IS NULL AND content_sealed IS NOT NULL",
                         {SqlValue(std::move(keyMachineId))});
  co_return co_await database().store().select(database().ideas(), std::move(locked));
}

// Opening sealed content is not an edit, so the revision, the pending mark and `updated_at` are
// left alone.
Task<void> IdeaQueries::unlockIdeaPlaintext(std::string userId, std::string id, IdeaContent content) {
  IdeasCompanion change;
  change.title = content.title;
  change.body = content.body;
  change.statusRaw = content.status;
  change.pinnedAt = content.pinnedAt;
  // Repeats the locked test at write time: if the idea gained a body or was deleted since it was
  // listed, the update matches no row and the newer state stays.
  auto stillLocked = matching("user_id = ? AND id = ? AND body IS NULL AND deleted_at IS NULL",
                              {SqlValue(std::move(userId)), SqlValue(std::move(id))});
  co_await database().store().update(database().ideas(), change, std::move(stillLocked));
}

Task<IdeaRow> IdeaQueries::insertIdea(NewIdea idea) {
  co_await database().ready();
  const Instant now = utcNow();
  const std::string id = uuidV4();
  // Both times come from the same instant, and the revision starts at 1. A caller can store an
  // idea held back from the start by passing `syncError` with `pending` false.
  auto row = IdeasCompanion::insert(idea.userId, id, idea.projectId, idea.keyMachineId, now, now, idea.title,
                                    std::optional<std::string>(idea.body), std::optional<std::string>("idea"),
                                    idea.originInstallationId, idea.pending, 1, idea.syncError);
  co_await database().store().insert(database().ideas(), row);
  // Read back so the caller also gets the columns the insert did not name.
  co_return co_await database().store().selectSingle(database().ideas(), ideaKey(idea.userId, id));
}

// Keeps the row without its content, so the deletion itself can be uploaded. A second call matches
// nothing, which preserves the first deletion time and does not raise the revision again.
Task<void> IdeaQueries::markIdeaDeleted(std::string userId, std::string id) {
  const Instant now = utcNow();
  std::vector<SqlValue> params = {column_codec::write(now), column_codec::write(now), SqlValue(std::move(userId)),
                                  SqlValue(std::move(id))};
  std::vector<std::string> touched = {"ideas"};
  co_await database().store().customStatement(
      "UPDATE ideas SET title = NULL, body = NULL, status_raw = NULL, pinned_at = NULL, content_sealed = NULL, "
      "sealed_key_version = NULL, updated_at = ?, deleted_at = ?, local_pending_sync = 1, "
      "local_revision = local_revision + 1 WHERE user_id = ? AND id = ? AND deleted_at IS NULL",
      std::move(params), std::move(touched));
}

// Removes the row itself only if it has neither a server version nor an acknowledged revision.
// False means the idea is missing or has been synced, and nothing was deleted.
Task<bool> IdeaQueries::hardDeleteNeverSyncedIdea(std::string userId, std::string id) {
  auto neverSynced = matching("user_id = ? AND id = ? AND version = 0 AND local_synced_revision = 0",
                              {SqlValue(std::move(userId)), SqlValue(std::move(id))});
  co_return co_await database().store().deleteWhere(database().ideas(), std::move(neverSynced)) > 0;
}

Task<SetIdeaPinnedResult> IdeaQueries::setIdeaPinned(std::string userId, std::string id, bool pinned) {
  auto& store = database().store();
  // The count and the pin share a transaction, so the limit holds.
  const auto& ideas = database().ideas();
  auto decide = [&](auto row) -> Task<SetIdeaPinnedResult> {
    if (!row) co_return SetIdeaPinnedResult::unchanged;
    // A deleted idea is reported as locked too, and a missing one as unchanged.
    if (row->deletedAt || !row->body) co_return SetIdeaPinnedResult::locked;
    // Tested before the limit, so pinning an idea that is already pinned reports unchanged even
    // when the project is full.
    if (row->pinnedAt.has_value() == pinned) co_return SetIdeaPinnedResult::unchanged;
    // Only pinning is counted, so unpinning works at the limit. This idea is not pinned yet and so
    // is not in the count; reaching the limit exactly is enough to refuse.
    if (pinned) {
      std::vector<SqlValue> params = {SqlValue(userId), SqlValue(row->projectId)};
      auto counted = co_await store.customSelect(
          "SELECT COUNT(*) AS pinned FROM ideas WHERE user_id = ? AND project_id = ? AND deleted_at IS NULL "
          "AND pinned_at IS NOT NULL",
          std::move(params));
      if (column_codec::readInteger(counted.front().at("pinned")) >= kPinnedIdeaLimit) {
        co_return SetIdeaPinnedResult::limitReached;
      }
    }
    const Instant now = utcNow();
    IdeasCompanion change;
    change.pinnedAt = pinned ? std::optional<Instant>(now) : std::nullopt;
    change.updatedAt = now;
    // The pin travels with the idea, so changing it queues an upload like a text edit.
    change.localPendingSync = true;
    change.localRevision = row->localRevision + 1;
    co_await store.update(database().ideas(), change, ideaKey(userId, id));
    co_return SetIdeaPinnedResult::updated;
  };
  co_return co_await decideOnRow(store, ideas, ideaKey(userId, id), std::move(decide));
}

// Ideas already pending get a new revision as well, so an upload begun earlier cannot clear the
// mark. Ideas without a body are skipped, as there is no plaintext here to seal again.
Task<void> IdeaQueries::markIdeasPendingForMachine(std::string keyMachineId) {
  std::vector<SqlValue> params = {SqlValue(std::move(keyMachineId))};
  std::vector<std::string> touched = {"ideas"};
  co_await database().store().customStatement(
      "UPDATE ideas SET local_pending_sync = 1, local_revision = local_revision + 1 "
      "WHERE key_machine_id = ? AND deleted_at IS NULL AND body IS NOT NULL",
      std::move(params), std::move(touched));
}

// Covers ideas whose key machine is stored as "local" and those stored under this installation's
// id, whichever user they belong to.
Task<void> IdeaQueries::markLocalIdeasPendingForRotation() {
  co_await database().ready();
  co_await markIdeasPendingForMachine(kSignedOut);
  const std::string installationId = co_await database().installationId();
  co_await markIdeasPendingForMachine(installationId);
}

}  // namespace vessa
