/*
 * Stores pinned links and the state needed to sync them, with links pinned while signed out kept
 * under the user "local". Each edit of synced content raises local_revision, clears the sealed
 * form and, for an account, marks the row pending; acknowledgePinnedLink() settles it once the
 * pushed revision has caught up. Deleting an account's link leaves a marked row behind so that the
 * deletion can be pushed too. Changes from the server enter through applyRemotePinnedLink(), which
 * compares versions and spares pending edits unless the link was deleted remotely.
 */
#include "database/browser/pinned_link_queries.h"

#include <utility>

#include "core/text/uuid.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

// The same id as the placeholder profile made at start-up. The SQL in this file also spells it out
// as 'local', so the two have to change together.
constexpr const char* kSignedOut = "local";
constexpr const char* kTable = "pinned_links";

// Callers append further " AND ..." conditions to this text, so it must stay a plain conjunction;
// an OR here would change what the longer condition means.
Query linkKey(const std::string& userId, const std::string& id) {
  return matching("user_id = ? AND id = ?", {SqlValue(userId), SqlValue(id)});
}

std::int64_t nowMs(const Instant& now) { return now.millisecondsSinceEpoch(); }

// The bookkeeping of an edit of the synced content: queued for a signed-in
// user (a signed-out link keeps its flag), sealed anew on push.
const char* const kEditColumns =
    "content_sealed = NULL, local_pending_sync = CASE WHEN user_id = 'local' THEN local_pending_sync ELSE 1 END, "
    "local_revision = local_revision + 1, local_sync_error = NULL";

}  // namespace

AppDatabase& PinnedLinkQueries::database() { return static_cast<AppDatabase&>(*this); }

Stream<std::vector<PinnedLink>> PinnedLinkQueries::watchPinnedLinks(std::string userId) {
  // Links pinned while signed out are shown beside the account's own. A link without a url is
  // still sealed or has no content to show, so it is left out.
  auto visible = matching("deleted_at IS NULL AND url IS NOT NULL AND (user_id = ? OR user_id = 'local')",
                          {SqlValue(std::move(userId))});
  // Dial links come first, then the most recent of pinning and opening: a link pinned at 1000 and
  // opened at 5000 ranks as 5000. The missing opening time becomes 0 because SQLite's two-argument
  // MAX yields NULL as soon as one argument is NULL.
  visible.orderBy =
      "(dial_pinned_at_ms IS NOT NULL) DESC, "
      "MAX(COALESCE(dial_pinned_at_ms, pinned_at_ms), COALESCE(local_last_opened_at_ms, 0)) DESC, url ASC";
  auto rows = database().store().watch(database().pinnedLinks(), std::move(visible));
  return afterReady(database().ready(), std::move(rows));
}

Task<std::optional<PinnedLink>> PinnedLinkQueries::pinnedLinkRow(std::string userId, std::string id) {
  co_await database().ready();
  co_return firstRow(co_await database().store().select(database().pinnedLinks(), linkKey(userId, id)));
}

Task<PinnedLink> PinnedLinkQueries::pinLink(std::string userId, std::string url, std::optional<std::string> title) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().pinnedLinks();
  // Lookup and write share one transaction, so two calls pinning the same url can't both find
  // nothing and insert it twice.
  auto pin = [&]() -> Task<PinnedLink> {
    const Instant now = utcNow();
    // Pinning a url again refreshes its live link, the latest updated if there are several. A
    // deleted row is not revived; the url then gets a new row with a new id.
    auto live = matching("user_id = ? AND url = ? AND deleted_at IS NULL", {SqlValue(userId), SqlValue(url)});
    live.orderBy = "updated_at DESC";
    live.limit = 1;
    auto found = firstRow(co_await store.select(table, std::move(live)));
    std::string id;
    if (!found) {
      id = uuidV4();
      // A signed-out link has no account to be pushed to, so it starts settled at revision 0; an
      // account's link starts pending at revision 1.
      const bool signedIn = userId != kSignedOut;
      PinnedLinksCompanion optional;
      optional.url = std::optional<std::string>(url);
      optional.title = title;
      optional.pinnedAtMs = std::optional<std::int64_t>(nowMs(now));
      optional.localPendingSync = signedIn;
      optional.localRevision = signedIn ? 1 : 0;
      co_await store.insert(table, PinnedLinksCompanion::insert(userId, id, now, now, optional));
    } else {
      id = found->id;
      // The given title replaces the stored one even when there is none. The dial time is not part
      // of this update, so a link on the dial stays there.
      std::vector<SqlValue> params = {sqlText(title), SqlValue(nowMs(now)), column_codec::write(now),
                                      SqlValue(userId), SqlValue(id)};
      std::vector<std::string> touched = {kTable};
      co_await store.customStatement(std::string("UPDATE pinned_links SET title = ?, pinned_at_ms = ?, updated_at = ?, ") +
                                         kEditColumns + " WHERE user_id = ? AND id = ?",
                                     std::move(params), std::move(touched));
    }
    // Read back because the pending flag and the revision are computed in SQL, and the caller
    // should get the row as stored.
    co_return co_await store.selectSingle(table, linkKey(userId, id));
  };
  co_return co_await store.transaction(std::move(pin));
}

Task<void> PinnedLinkQueries::unpinLink(std::string userId, std::string id) {
  co_await database().ready();
  // Nothing was ever pushed for a signed-out link, so the row can simply go. For an account the
  // row has to remain, marked deleted and pending, until the server has been told.
  if (userId == kSignedOut) {
    co_await database().store().deleteWhere(database().pinnedLinks(), linkKey(userId, id));
    co_return;
  }
  const Instant now = utcNow();
  std::vector<SqlValue> params = {column_codec::write(now), column_codec::write(now), SqlValue(std::move(userId)),
                                  SqlValue(std::move(id))};
  std::vector<std::string> touched = {kTable};
  co_await database().store().customStatement(
      std::string("UPDATE pinned_links SET deleted_at = ?, updated_at = ?, ") + kEditColumns +
          " WHERE user_id = ? AND id = ?",
      std::move(params), std::move(touched));
}

Task<void> PinnedLinkQueries::setDialPinned(std::string userId, std::string id, bool onDial) {
  co_await database().ready();
  const Instant now = utcNow();
  // NULL takes the link off the dial. The time doubles as its rank in watchPinnedLinks(), so
  // putting it on again moves it up.
  std::vector<SqlValue> params = {onDial ? SqlValue(nowMs(now)) : SqlValue(), column_codec::write(now),
                                  SqlValue(std::move(userId)), SqlValue(std::move(id))};
  std::vector<std::string> touched = {kTable};
  // Links without a url are excluded for a reason: an edit clears content_sealed, and on a link
  // not yet opened that would throw away its only content.
  co_await database().store().customStatement(
      std::string("UPDATE pinned_links SET dial_pinned_at_ms = ?, updated_at = ?, ") + kEditColumns +
          " WHERE user_id = ? AND id = ? AND deleted_at IS NULL AND url IS NOT NULL",
      std::move(params), std::move(touched));
}

// Opening a link is local knowledge: neither the revision, the pending flag nor updated_at
// changes, so it causes no push.
Task<void> PinnedLinkQueries::touchPinnedLink(std::string userId, std::string id) {
  co_await database().ready();
  PinnedLinksCompanion change;
  change.localLastOpenedAtMs = std::optional<std::int64_t>(nowMs(utcNow()));
  co_await database().store().update(database().pinnedLinks(), change, linkKey(userId, id));
}

Task<void> PinnedLinkQueries::setPinnedLinkIcon(std::string userId, std::string id, std::optional<Blob> icon) {
  co_await database().ready();
  PinnedLinksCompanion change;
  change.localIconBytes = std::move(icon);
  // The time is written even when no icon is given, so a fetch that found nothing is on record as
  // well.
  change.localIconFetchedAtMs = std::optional<std::int64_t>(nowMs(utcNow()));
  co_await database().store().update(database().pinnedLinks(), change, linkKey(userId, id));
}

Task<void> PinnedLinkQueries::adoptPinnedLinkIntoAccount(std::string userId, std::string localId) {
  // With "local" on both sides the link would be found as its own duplicate below and then
  // deleted.
  if (userId == kSignedOut) co_return;
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().pinnedLinks();
  auto decide = [&](auto local) -> Task<void> {
    if (!local) co_return;
    // IS also matches NULL with NULL, where = would match nothing for a link without a url.
    auto same = matching("user_id = ? AND url IS ? AND deleted_at IS NULL", {SqlValue(userId), sqlText(local->url)});
    same.limit = 1;
    const auto taken = co_await store.select(table, std::move(same));
    // If the account already has this url, its own link stays untouched and the signed-out one is
    // just removed. Otherwise a copy is made under a new id, queued as a first revision, and the
    // local history and icon move along.
    if (taken.empty()) {
      const Instant now = utcNow();
      PinnedLinksCompanion optional;
      optional.url = local->url;
      optional.title = local->title;
      optional.pinnedAtMs = local->pinnedAtMs;
      optional.dialPinnedAtMs = local->dialPinnedAtMs;
      optional.localLastOpenedAtMs = local->localLastOpenedAtMs;
      optional.localIconBytes = local->localIconBytes;
      optional.localIconFetchedAtMs = local->localIconFetchedAtMs;
      optional.localPendingSync = true;
      optional.localRevision = 1;
      co_await store.insert(table, PinnedLinksCompanion::insert(userId, uuidV4(), now, now, optional));
    }
    co_await store.deleteWhere(table, linkKey(kSignedOut, localId));
  };
  co_await decideOnRow(store, table, linkKey(kSignedOut, localId), std::move(decide));
}

Task<bool> PinnedLinkQueries::applyRemotePinnedLink(RemotePinnedLink remote) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().pinnedLinks();
  // The version test and the write are one step against a local edit.
  auto decide = [&](auto local) -> Task<bool> {
    // Equal versions are refused too: with version 3 stored, a remote 3 changes nothing and 4 goes
    // on.
    if (local && local->version >= remote.version) co_return false;
    const bool deleted = remote.deletedAt.has_value();
    // A local edit waits for its push, so only the server's bookkeeping moves on. With version 3
    // pending and a live remote 5, the row becomes version 5 but keeps its title, url and pending
    // flag. A remote deletion doesn't stop here and wins over the edit.
    if (local && local->localPendingSync && !deleted) {
      PinnedLinksCompanion advanced;
      advanced.version = remote.version;
      advanced.recipientEpoch = remote.recipientEpoch;
      advanced.originInstallationId = remote.originInstallationId;
      co_await store.update(table, advanced, linkKey(remote.userId, remote.id));
      co_return true;
    }
    // Content this device couldn't open leaves the url NULL beside the sealed form;
    // lockedPinnedLinks() finds such rows for a later attempt.
    PinnedLinkContent content = remote.opened.value_or(PinnedLinkContent{});
    if (deleted) {
      content = local ? PinnedLinkContent{local->url, local->title, local->pinnedAtMs, local->dialPinnedAtMs}
                      : PinnedLinkContent{};
    }
    // The revision carries on instead of restarting. If it fell from 4 to 0, the next edit would
    // be revision 1, and a late acknowledgement of 4 would settle that edit without its ever being
    // pushed.
    const std::int64_t revision = local ? local->localRevision : 0;
    PinnedLinksCompanion optional;
    optional.url = content.url;
    optional.title = content.title;
    optional.pinnedAtMs = content.pinnedAtMs;
    optional.dialPinnedAtMs = content.dialPinnedAtMs;
    // The insert below replaces the whole row, so the values known only to this device have to be
    // carried over by hand or they would be lost.
    optional.localLastOpenedAtMs = local ? local->localLastOpenedAtMs : std::nullopt;
    optional.localIconBytes = local ? local->localIconBytes : std::nullopt;
    optional.localIconFetchedAtMs = local ? local->localIconFetchedAtMs : std::nullopt;
    optional.contentSealed = deleted ? std::nullopt : remote.contentSealed;
    optional.version = remote.version;
    optional.recipientEpoch = remote.recipientEpoch;
    optional.originInstallationId = remote.originInstallationId;
    optional.deletedAt = remote.deletedAt;
    optional.localPendingSync = false;
    optional.localRevision = revision;
    optional.localSyncedRevision = revision;
    optional.localSyncError = std::optional<std::string>();
    co_await store.insert(table,
                          PinnedLinksCompanion::insert(remote.userId, remote.id, remote.createdAt, remote.updatedAt,
                                                       optional),
                          InsertMode::insertOrReplace);
    co_return true;
  };
  co_return co_await decideOnRow(store, table, linkKey(remote.userId, remote.id), std::move(decide));
}

// Fills in the plain columns of a link whose sealed content has been opened. It goes straight to
// the store, so the caller must have awaited ready() before.
Task<void> PinnedLinkQueries::hydratePinnedLink(std::string userId, std::string id, std::string contentSealed,
                                                PinnedLinkContent content) {
  PinnedLinksCompanion change;
  change.url = std::move(content.url);
  change.title = std::move(content.title);
  change.pinnedAtMs = content.pinnedAtMs;
  change.dialPinnedAtMs = content.dialPinnedAtMs;
  auto unchanged = linkKey(userId, id);
  // An edit, a deletion or newer sealed content that arrived during the opening makes the update
  // match nothing, which keeps the older content from overwriting it.
  unchanged.where += " AND content_sealed = ? AND local_pending_sync = 0 AND deleted_at IS NULL";
  unchanged.params.emplace_back(std::move(contentSealed));
  co_await database().store().update(database().pinnedLinks(), change, std::move(unchanged));
}

Task<std::vector<PinnedLink>> PinnedLinkQueries::lockedPinnedLinks(std::string userId) {
  // Sealed content without a url is the state applyRemotePinnedLink() leaves when the content
  // could not be opened.
  auto locked = matching("user_id = ? AND deleted_at IS NULL AND content_sealed IS NOT NULL AND url IS NULL",
                         {SqlValue(std::move(userId))});
  co_return co_await database().store().select(database().pinnedLinks(), std::move(locked));
}

Task<std::vector<PinnedLink>> PinnedLinkQueries::cloudPinnedLinks(std::string userId) {
  // An edit clears content_sealed, so an edited link drops out of this list until an
  // acknowledgement stores its new sealed form. Links not yet opened are included.
  auto onServer = matching("user_id = ? AND deleted_at IS NULL AND content_sealed IS NOT NULL",
                           {SqlValue(std::move(userId))});
  co_return co_await database().store().select(database().pinnedLinks(), std::move(onServer));
}

// Queues a link to be sealed again with its content unchanged. The sealed form is kept, unlike in
// an edit, and that is what lets dismissPinnedLinkReseal() take the request back.
Task<bool> PinnedLinkQueries::enqueuePinnedLinkReseal(std::string userId, std::string id, std::string contentSealed) {
  co_await database().ready();
  // The conditions of the read are the update's own, so one statement
  // decides and writes.
  std::vector<SqlValue> params = {SqlValue(std::move(userId)), SqlValue(std::move(id)),
                                  SqlValue(std::move(contentSealed))};
  std::vector<std::string> touched = {kTable};
  auto result = co_await database().store().customStatement(
      "UPDATE pinned_links SET local_pending_sync = 1, local_revision = local_revision + 1, local_sync_error = NULL "
      "WHERE user_id = ? AND id = ? AND deleted_at IS NULL AND url IS NOT NULL AND local_pending_sync = 0 "
      "AND content_sealed = ?",
      std::move(params), std::move(touched));
  // The key names a single row, so 0 changes means that the link was edited, deleted, locked,
  // already pending or sealed differently by then.
  co_return result.changes == 1;
}

Task<void> PinnedLinkQueries::dismissPinnedLinkReseal(std::string userId, std::string id, std::int64_t revision) {
  PinnedLinksCompanion change;
  change.localPendingSync = false;
  change.localSyncedRevision = revision;
  change.localSyncError = std::optional<std::string>();
  auto unchanged = linkKey(userId, id);
  // Only a reseal can be dismissed. An edit made since raises the revision and clears the sealed
  // content, so it fails both tests and stays queued.
  unchanged.where += " AND local_revision = ? AND content_sealed IS NOT NULL";
  unchanged.params.emplace_back(revision);
  co_await database().store().update(database().pinnedLinks(), change, std::move(unchanged));
}

Task<void> PinnedLinkQueries::acknowledgePinnedLink(PinnedLinkAcknowledgement acknowledgement) {
  co_await database().ready();
  const SqlValue revision(acknowledgement.revision);
  // Bound by position, with the revision repeated for each comparison in the statement. If 4 was
  // pushed and 5 is stored, the sealed content, updated_at and pending flag stay, while the
  // version advances and the synced revision becomes 4; acknowledging 5 then settles the row. MAX
  // keeps a late answer from lowering the version that applyRemotePinnedLink() compares against.
  std::vector<SqlValue> params = {revision,
                                  sqlText(acknowledgement.contentSealed),
                                  SqlValue(acknowledgement.version),
                                  SqlValue(acknowledgement.recipientEpoch),
                                  sqlText(acknowledgement.originInstallationId),
                                  revision,
                                  column_codec::write(acknowledgement.updatedAt),
                                  revision,
                                  revision,
                                  SqlValue(std::move(acknowledgement.userId)),
                                  SqlValue(std::move(acknowledgement.id))};
  std::vector<std::string> touched = {kTable};
  // Whether the push caught up is decided against the stored revision in
  // the same statement that writes.
  co_await database().store().customStatement(
      "UPDATE pinned_links SET content_sealed = CASE WHEN ? >= local_revision THEN ? ELSE content_sealed END, "
      "version = MAX(version, ?), recipient_epoch = ?, origin_installation_id = ?, "
      "updated_at = CASE WHEN ? >= local_revision THEN ? ELSE updated_at END, "
      "local_pending_sync = CASE WHEN ? >= local_revision THEN 0 ELSE local_pending_sync END, "
      "local_synced_revision = MAX(local_synced_revision, ?), local_sync_error = NULL "
      "WHERE user_id = ? AND id = ?",
      std::move(params), std::move(touched));
}

// The pending flag stays set, so the link still appears in pendingPinnedLinks(). The next edit or
// acknowledgement clears the error.
Task<void> PinnedLinkQueries::recordPinnedLinkSyncError(std::string userId, std::string id, std::string error) {
  PinnedLinksCompanion change;
  change.localSyncError = std::optional<std::string>(std::move(error));
  co_await database().store().update(database().pinnedLinks(), change, linkKey(userId, id));
}

Task<std::vector<PinnedLink>> PinnedLinkQueries::pendingPinnedLinks(std::string userId) {
  // Deleted links are deliberately not filtered out, because their deletion has to be pushed as
  // well.
  auto pending = matching("user_id = ? AND local_pending_sync = 1", {SqlValue(std::move(userId))});
  co_return co_await database().store().select(database().pinnedLinks(), std::move(pending));
}

Stream<std::vector<PinnedLink>> PinnedLinkQueries::watchPendingPinnedLinks(std::string userId) {
  auto pending = matching("user_id = ? AND local_pending_sync = 1", {SqlValue(std::move(userId))});
  // The longest waiting change comes first, and the id settles ties so that equal times don't make
  // the order vary between emissions.
  pending.orderBy = "updated_at ASC, id ASC";
  return database().store().watch(database().pinnedLinks(), std::move(pending));
}

}  // namespace vessa
