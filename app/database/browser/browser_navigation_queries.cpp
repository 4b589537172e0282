/*
 * Stores each user's browser landing and tracks whether it still has to be uploaded. A local
 * change marks the row pending and raises its revision; the acknowledgement of an upload carries
 * the revision that was sent and settles the row only if no newer one was written meanwhile. A
 * landing from the server is adopted only over a settled row with a lower version, so it can't
 * overwrite a change waiting for upload. Sealed content that is opened later is filled in by
 * hydrateBrowserNavigation().
 */
#include "database/browser/browser_navigation_queries.h"

#include <utility>

#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

Query userRow(const std::string& userId) { return matching("user_id = ?", {SqlValue(userId)}); }

}  // namespace

// Defined here because the header only declares AppDatabase, and the downcast needs the complete
// class.
AppDatabase& BrowserNavigationQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<std::optional<BrowserNavigationState>> BrowserNavigationQueries::browserNavigationState(std::string userId) {
  co_await database().ready();
  co_return firstRow(co_await database().store().select(database().browserNavigationStates(), userRow(userId)));
}

Stream<std::optional<BrowserNavigationState>> BrowserNavigationQueries::watchBrowserNavigationState(
    std::string userId) {
  // This method is no coroutine and can't await readiness itself, so afterReady() joins ready() to
  // the stream.
  auto rows = database()
                  .store()
                  .watch(database().browserNavigationStates(), userRow(userId))
                  .map(firstRow<BrowserNavigationState>);
  return afterReady(database().ready(), std::move(rows));
}

Task<void> BrowserNavigationQueries::setBrowserNavigationLanding(std::string userId, std::optional<std::string> hostId,
                                                                 std::optional<std::string> url) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().browserNavigationStates();
  // The revision written follows the one read.
  auto decide = [&](auto row) -> Task<void> {
    // A user's first landing starts at revision 1. The two `true` arguments mark it unlocked and
    // pending, as the update below does for an existing row.
    if (!row) {
      BrowserNavigationStatesCompanion optional;
      optional.localRevision = 1;
      auto created = BrowserNavigationStatesCompanion::insert(userId, utcNow(), url, hostId, true, true, optional);
      co_await store.insert(table, created);
      co_return;
    }
    BrowserNavigationStatesCompanion change;
    // Both fields are assigned even when empty, so passing no url or host clears the stored one.
    // Sealed content, version and updated_at stay as they are until an acknowledgement brings new
    // ones.
    change.localUrl = url;
    change.localHostId = hostId;
    change.localUnlocked = true;
    change.localPendingSync = true;
    change.localRevision = row->localRevision + 1;
    change.localSyncError = std::optional<std::string>();
    co_await store.update(table, change, userRow(userId));
  };
  co_await decideOnRow(store, table, userRow(userId), std::move(decide));
}

// Gives up the upload but not the landing: url, host and revision stay. Once the row is no longer
// pending, applyRemoteBrowserNavigation() can replace it with a newer version.
Task<void> BrowserNavigationQueries::discardBrowserNavigationPending(std::string userId) {
  co_await database().ready();
  BrowserNavigationStatesCompanion change;
  change.localPendingSync = false;
  change.localSyncError = std::optional<std::string>();
  co_await database().store().update(database().browserNavigationStates(), change, userRow(userId));
}

Task<void> BrowserNavigationQueries::recordBrowserNavigationSyncError(std::string userId,
                                                                     std::optional<std::string> error) {
  co_await database().ready();
  BrowserNavigationStatesCompanion change;
  // No error writes NULL and so clears an earlier one.
  change.localSyncError = std::move(error);
  co_await database().store().update(database().browserNavigationStates(), change, userRow(userId));
}

Task<void> BrowserNavigationQueries::acknowledgeBrowserNavigation(BrowserNavigationAcknowledgement acknowledgement) {
  co_await database().ready();
  // Bound by position, so this order has to follow the placeholders of the statement below. With
  // revision 4 acknowledged and 5 stored, 4 < 5 keeps the row pending; with 4 stored it settles.
  // The server's fields are written in both cases.
  std::vector<SqlValue> params = {sqlText(acknowledgement.contentSealed),
                                  SqlValue(acknowledgement.version),
                                  SqlValue(acknowledgement.recipientEpoch),
                                  sqlText(acknowledgement.originInstallationId),
                                  column_codec::write(acknowledgement.updatedAt),
                                  SqlValue(acknowledgement.revision),
                                  SqlValue(std::move(acknowledgement.userId))};
  std::vector<std::string> touched = {"browser_navigation_states"};
  // The revision test and the write are one statement, so a landing written
  // during the upload stays pending.
  co_await database().store().customStatement(
      "UPDATE browser_navigation_states SET content_sealed = ?, version = ?, recipient_epoch = ?, "
      "origin_installation_id = ?, updated_at = ?, local_sync_error = NULL, "
      "local_pending_sync = CASE WHEN ? < local_revision THEN 1 ELSE 0 END WHERE user_id = ?",
      std::move(params), std::move(touched));
}

// The revision is not raised, since the landing itself is unchanged and only its sealing is to be
// renewed.
Task<void> BrowserNavigationQueries::enqueueBrowserNavigationReseal(std::string userId) {
  co_await database().ready();
  BrowserNavigationStatesCompanion change;
  change.localPendingSync = true;
  change.localSyncError = std::optional<std::string>();
  // A locked row is left out because its plain columns are not the current content, and sealing
  // them would upload an outdated landing. A pending row is going to be sealed anyway.
  auto settled = matching("user_id = ? AND local_unlocked = 1 AND local_pending_sync = 0",
                          {SqlValue(std::move(userId))});
  co_await database().store().update(database().browserNavigationStates(), change, std::move(settled));
}

Task<void> BrowserNavigationQueries::hydrateBrowserNavigation(std::string userId, std::string contentSealed,
                                                              std::optional<std::string> hostId,
                                                              std::optional<std::string> url) {
  co_await database().ready();
  BrowserNavigationStatesCompanion change;
  change.localUrl = std::move(url);
  change.localHostId = std::move(hostId);
  change.localUnlocked = true;
  // Opening takes time, and the row may change meanwhile. Comparing the sealed content keeps an
  // old landing from being paired with newer content, and the pending test protects a local
  // change. When nothing matches, nothing is written and the caller is not told.
  auto sameContent = matching("user_id = ? AND content_sealed = ? AND local_pending_sync = 0",
                              {SqlValue(std::move(userId)), SqlValue(std::move(contentSealed))});
  co_await database().store().update(database().browserNavigationStates(), change, std::move(sameContent));
}

Task<bool> BrowserNavigationQueries::applyRemoteBrowserNavigation(RemoteBrowserNavigation remote) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().browserNavigationStates();
  auto decide = [&](auto row) -> Task<bool> {
    // With version 7 stored, a remote 7 or 6 is refused and 8 is adopted; a pending row refuses
    // any version. A user without a row takes whatever arrives.
    if (row && (row->localPendingSync || row->version >= remote.version)) co_return false;
    BrowserNavigationStatesCompanion optional;
    optional.contentSealed = remote.contentSealed;
    optional.version = remote.version;
    optional.recipientEpoch = remote.recipientEpoch;
    optional.originInstallationId = remote.originInstallationId;
    optional.localSyncError = std::optional<std::string>();
    // A landing this device could not open leaves the stored plain columns,
    // marked as not the current content.
    auto adopted = BrowserNavigationStatesCompanion::insert(
        remote.userId, remote.updatedAt.toUtc(),
        remote.unlocked ? Value<std::optional<std::string>>(remote.url) : Value<std::optional<std::string>>(),
        remote.unlocked ? Value<std::optional<std::string>>(remote.hostId) : Value<std::optional<std::string>>(),
        remote.unlocked, false, optional);
    // Updating, not replacing, is what preserves the columns left out above, the local revision
    // among them.
    co_await store.insert(table, adopted, InsertMode::insertOrUpdate);
    co_return true;
  };
  co_return co_await decideOnRow(store, table, userRow(remote.userId), std::move(decide));
}

}  // namespace vessa
