/*
 * Keeps a local copy of what hosts report about their agent sessions and streams it back out
 * through watches. A refresh runs in one transaction: it checks the revision, merges entries,
 * prunes a project that was read completely, stores the page cursor, writes runtimes and records
 * the revision last. The legacy and single-entry merges go through the same merge step, so held
 * titles and the compare-before-write rule apply to them too. Held titles live in memory beside
 * the tables: a verified rename sets one, and later merges apply it or drop it.
 */
#include "database/session_catalog/host_catalog_queries.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {
namespace {

// Catalog and runtime rows share this three-part key, so one query form finds or deletes a session
// in either table.
Query sessionKey(const std::string& hostId, const std::string& agent, const std::string& storageId) {
  return matching("host_id = ? AND agent = ? AND session_id = ?",
                  {SqlValue(hostId), SqlValue(agent), SqlValue(storageId)});
}

// Builds the stored agent name and storage id the same way mergeEntry does; if the two differed, a
// watch or rename would miss the row a merge wrote.
Query sessionKey(const AgentSessionKey& key) {
  return sessionKey(key.hostId, std::string(enumName(key.agent)), agentSessionStorageId(key));
}

AgentSessionKey keyOf(const std::string& hostId, const AgentSessionRef& ref) {
  return AgentSessionKey{ref.agent, hostId, ref.piFlavor, ref.id};
}

// Long enough for the host's catalog to read a renamed transcript again,
// even past a slow round; a later rename made on the host waits this long.
constexpr Duration kVerifiedTitleHold = seconds(60);

// The line breaks keep the parts apart: without them host "ab" with agent "c" and host "a" with
// agent "bc" would share one entry.
std::string heldTitleKey(const AgentSessionKey& key) {
  return key.hostId + '\n' + std::string(enumName(key.agent)) + '\n' + agentSessionStorageId(key);
}

Query hostKey(const std::string& hostId) { return matching("host_id = ?", {SqlValue(hostId)}); }

// Serves both the session rows of a project and its single page row, since both tables name these
// columns alike.
Query pageKey(const std::string& hostId, const std::string& projectPath) {
  return matching("host_id = ? AND project_path = ?", {SqlValue(hostId), SqlValue(projectPath)});
}

// Turns a watch on a full key into a stream of one optional row; an empty result comes through as
// none, so a listener also learns that the row is gone.
template <class Row>
Stream<std::optional<Row>> singleRowOf(Stream<std::vector<Row>> rows) {
  return rows.map([](const std::vector<Row>& found) { return firstRow(found); });
}

// Stored instants read back as local time; handed out as UTC so rows compare
// equal to those built from probes.
HostSessionRuntimeRow inUtc(const HostSessionRuntimeRow& row) {
  // A row with no time, or with one already in UTC, goes back unchanged; only a local time costs a
  // copy.
  if (!row.observedAt || row.observedAt->isUtc()) return row;
  HostSessionRuntimeRow::Changes changes;
  changes.observedAt = std::optional<Instant>(row.observedAt->toUtc());
  return row.copyWith(changes);
}

// Reduces a stored row to the values a probe reports, leaving out its key, so that the batched
// upsert can compare the two with ==. The time is turned to UTC for the same reason.
AgentSessionRuntimeSnapshot snapshotOf(const HostSessionRuntimeRow& row) {
  AgentSessionRuntimeSnapshot snapshot;
  snapshot.presenceKnown = row.presenceKnown;
  snapshot.present = row.present;
  snapshot.backgroundLive = row.backgroundLive;
  snapshot.agentActive = row.agentActive;
  snapshot.terminalSessionId = row.terminalSessionId;
  snapshot.promptJson = row.promptJson;
  if (row.observedAt) snapshot.observedAt = row.observedAt->toUtc();
  return snapshot;
}

// Takes the first snapshot by value because it overwrites that copy's time with the other's;
// whatever still differs is a real change.
bool sameExceptObservation(AgentSessionRuntimeSnapshot a, const AgentSessionRuntimeSnapshot& b) {
  a.observedAt = b.observedAt;
  return a == b;
}

}  // namespace

// The downcast holds because the constructor is private and AppDatabase is the one class that
// derives from this; another subclass would make it invalid.
AppDatabase& HostCatalogQueries::database() { return static_cast<AppDatabase&>(*this); }

// Decides which title an incoming entry is stored with. After a rename at 12:00:00, an entry at
// 12:00:20 that still reports the old title gets the held one. An entry that reports the new title
// ends the hold, and so does the first one at or after 12:01:00; both are stored as they came.
AgentSessionRef HostCatalogQueries::withHeldTitle(const std::string& hostId, const AgentSessionRef& ref) {
  const auto held = heldTitles_.find(heldTitleKey(keyOf(hostId, ref)));
  // An entry for another transcript keeps its own title, and the hold stays in place for the
  // transcript it was made for.
  if (held == heldTitles_.end() || held->second.transcriptPath != ref.filePath) return ref;
  // The end time itself no longer counts as held. Expired holds are removed only here, when an
  // entry for the same session and transcript arrives.
  if (ref.title == held->second.title || utcNow() >= held->second.until) {
    heldTitles_.erase(held);
    return ref;
  }
  return ref.withTitle(held->second.title);
}

std::optional<AgentSessionRef> HostCatalogQueries::decodeStoredRef(const HostSessionCatalogRow& row) {
  // Only a FormatError is taken as an absent ref; other exceptions pass through to the caller.
  try {
    return decodeAgentSessionRef(row.refJson);
  } catch (const FormatError& error) {
    logFailure("AppDatabase", "cached session " + row.hostId + "/" + row.agent + ":" + row.sessionId +
                                  " has an unreadable ref_json, taken as absent",
               error.what());
    return std::nullopt;
  }
}

Task<std::optional<HostCatalogSyncStateRow>> HostCatalogQueries::hostCatalogSyncState(const std::string& hostId) {
  co_return firstRow(co_await database().store().select(database().hostCatalogSyncStates(), hostKey(hostId)));
}

// Moves the host's revision forward and clears its last error in one write. With revision 7 stored
// and no error, recording 7 writes nothing; with an error stored, recording 7 writes the row again
// to clear it.
Task<void> HostCatalogQueries::recordHostCatalogRevision(const std::string& hostId, std::int64_t revision) {
  const auto stored = co_await hostCatalogSyncState(hostId);
  if (stored && stored->revision >= revision && !stored->localLastError) co_return;
  HostCatalogSyncStatesCompanion optional;
  // Taking the larger value matters when only the error needs clearing: with 9 stored and 7 passed
  // in, the row keeps 9.
  optional.revision = stored ? std::max(stored->revision, revision) : revision;
  // Assigning an empty optional writes NULL over the old error. Leaving the field unassigned, as
  // recordHostCatalogFailure does with the revision, would keep what is stored.
  optional.localLastError = std::optional<std::string>();
  optional.localUpdatedAt = std::optional<Instant>(utcNow());
  auto row = HostCatalogSyncStatesCompanion::insert(hostId, optional);
  co_await database().store().insert(database().hostCatalogSyncStates(), row, InsertMode::insertOrUpdate);
}

// Brings one session row in line with an entry and answers whether a row was written or deleted.
// It checks no revision, so callers that can receive stale answers must do that first.
Task<bool> HostCatalogQueries::mergeEntry(const std::string& hostId, const SessionCatalogEntry& entry) {
  auto& store = database().store();
  const auto& catalogs = database().hostSessionCatalogs();
  const std::string agent(enumName(entry.ref.agent));
  const std::string storageId = agentSessionStorageId(keyOf(hostId, entry.ref));
  if (entry.deleted) {
    // A tombstone ends the hold as well; otherwise a session that comes back under the same id
    // could take on the old title.
    heldTitles_.erase(heldTitleKey(keyOf(hostId, entry.ref)));
    const std::int64_t deleted = co_await store.deleteWhere(catalogs, sessionKey(hostId, agent, storageId));
    // With no catalog row to delete, the tombstone counts as no change and the runtime row is not
    // looked at.
    if (deleted == 0) co_return false;
    co_await store.deleteWhere(database().hostSessionRuntimes(), sessionKey(hostId, agent, storageId));
    co_return true;
  }
  const auto stored = firstRow(co_await store.select(catalogs, sessionKey(hostId, agent, storageId)));
  // The held title goes in before the comparison below. An entry that differs from the stored row
  // only by the old title therefore compares equal and writes nothing.
  AgentSessionRef ref = withHeldTitle(hostId, entry.ref);
  // Only Codex reports reliably whether another agent spawned a session;
  // for the others a session once known as spawned stays so.
  if (stored && entry.ref.agent != AgentKind::codex && !ref.spawnedByAgent) {
    // If the stored text does not decode, there is no earlier flag to carry over and the entry's
    // own value stands.
    const auto storedRef = decodeStoredRef(*stored);
    if (storedRef && storedRef->spawnedByAgent) ref = ref.withSpawnedByAgent(true);
  }
  const std::string refJson = encodeAgentSessionRef(ref);
  const std::int64_t sortMs = entry.activitySortMs();
  // Refs are compared as encoded text, so the same ref must encode to the same text each time, or
  // every refresh would rewrite the row and wake its watches. The project path is compared too: a
  // session that moved between projects is rewritten under its unchanged key.
  if (stored && stored->projectPath == entry.projectPath && stored->refJson == refJson &&
      stored->mtimeMs == entry.mtimeMs && stored->size == entry.size && stored->activitySortMs == sortMs) {
    co_return false;
  }
  auto row = HostSessionCatalogsCompanion::insert(hostId, agent, storageId, entry.projectPath, refJson, entry.mtimeMs,
                                                  entry.size, sortMs);
  co_await store.insert(catalogs, row, InsertMode::insertOrUpdate);
  co_return true;
}

// Deletes the cached sessions of one project that the snapshot does not list, together with their
// runtimes. An empty snapshot clears the project; rows of other projects are not read. The caller
// must pass a complete listing, since a partial one would delete live sessions.
Task<bool> HostCatalogQueries::pruneToSnapshot(const std::string& hostId, const CompleteProjectSnapshot& snapshot) {
  auto& store = database().store();
  std::set<std::string> listed;
  // This key has to match the agent, colon and session id joined from the row below; if the forms
  // differed, listed sessions would be deleted.
  for (const auto& entry : snapshot.entries) listed.insert(entry.ref.indexKey());
  const auto rows = co_await store.select(database().hostSessionCatalogs(), pageKey(hostId, snapshot.projectPath));
  bool changed = false;
  for (const auto& row : rows) {
    if (listed.count(row.agent + ":" + row.sessionId) != 0) continue;
    co_await store.deleteWhere(database().hostSessionRuntimes(), sessionKey(hostId, row.agent, row.sessionId));
    co_await store.deleteWhere(database().hostSessionCatalogs(), sessionKey(hostId, row.agent, row.sessionId));
    changed = true;
  }
  co_return changed;
}

// A project without a stored row is written even when the page has no cursor and no more entries,
// so a watch can tell a page that was read from one that was not.
Task<bool> HostCatalogQueries::writePageState(const std::string& hostId, const HostCatalogPageState& page) {
  auto& store = database().store();
  const auto& pages = database().hostCatalogProjectPages();
  const auto stored = firstRow(co_await store.select(pages, pageKey(hostId, page.projectPath)));
  if (stored && stored->nextCursorJson == page.nextCursorJson && stored->hasMore == page.hasMore) co_return false;
  HostCatalogProjectPagesCompanion optional;
  optional.nextCursorJson = page.nextCursorJson;
  optional.hasMore = page.hasMore;
  auto row = HostCatalogProjectPagesCompanion::insert(hostId, page.projectPath, optional);
  co_await store.insert(pages, row, InsertMode::insertOrUpdate);
  co_return true;
}

// Reads the known runtimes of the hosts concerned with one query, compares each update in memory
// and writes the differences as one batch. When a session occurs twice, each update is compared
// with the one before it, and only the last differing one is written.
Task<int> HostCatalogQueries::upsertHostSessionRuntimesBatched(const std::vector<HostSessionRuntimeUpdate>& updates) {
  // Needed before the query is built: without a host the condition would be a lone closing
  // bracket.
  if (updates.empty()) co_return 0;
  auto& store = database().store();
  const auto& runtimes = database().hostSessionRuntimes();
  std::set<std::string> hosts;
  for (const auto& update : updates) hosts.insert(update.key.hostId);
  Query ofHosts;
  for (const auto& host : hosts) {
    // Opens the list at the first host and extends it for the others: two hosts give "host_id IN
    // (?, ?)" with two parameters in the same order.
    ofHosts.where += ofHosts.where.empty() ? "host_id IN (?" : ", ?";
    ofHosts.params.emplace_back(host);
  }
  ofHosts.where += ")";
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, AgentSessionRuntimeSnapshot> known;
  for (const auto& row : co_await store.select(runtimes, std::move(ofHosts))) {
    known.emplace(Key(row.hostId, row.agent, row.sessionId), snapshotOf(row));
  }
  std::vector<Key> order;
  std::map<Key, HostSessionRuntimesCompanion> queued;
  int material = 0;
  for (const auto& update : updates) {
    const Key key(update.key.hostId, std::string(enumName(update.key.agent)), agentSessionStorageId(update.key));
    AgentSessionRuntimeSnapshot values = update.runtime;
    // Known times are in UTC, so a probe's local time has to be converted before the comparison or
    // equal moments could look different.
    if (values.observedAt) values.observedAt = values.observedAt->toUtc();
    auto found = known.find(key);
    if (found != known.end() && found->second == values) continue;
    // A new session or a changed value counts. If only the time moves, say from 10:00 to 10:05,
    // the row is written but the count stays as it was.
    if (found == known.end() || !sameExceptObservation(found->second, values)) ++material;
    // Later updates in the same batch must be compared with this value, not with the one read from
    // the table.
    known[key] = values;
    HostSessionRuntimesCompanion optional;
    optional.presenceKnown = values.presenceKnown;
    optional.present = values.present;
    optional.backgroundLive = values.backgroundLive;
    optional.agentActive = values.agentActive;
    optional.terminalSessionId = values.terminalSessionId;
    optional.promptJson = values.promptJson;
    optional.observedAt = values.observedAt;
    // Has to come before the assignment below, which makes the key present; checked afterwards, no
    // key would enter the order and the batch would stay empty.
    if (!queued.count(key)) order.push_back(key);
    queued.insert_or_assign(key, HostSessionRuntimesCompanion::insert(std::get<0>(key), std::get<1>(key),
                                                                       std::get<2>(key), optional));
  }
  SqlBatch batch;
  for (const auto& key : order) batch.insert(runtimes, queued.at(key), InsertMode::insertOrUpdate);
  co_await store.batch(std::move(batch));
  co_return material;
}

// Applies one answer from a host as a whole, so watchers do not see its entries without its
// revision. The parameters are taken by value because the coroutine suspends before it uses them,
// and the lambda refers to the copies in its frame.
Task<HostCatalogRefreshResult> HostCatalogQueries::applyHostCatalogRefresh(
    std::vector<SessionCatalogEntry> entries, std::string hostId, std::vector<HostSessionRuntimeUpdate> runtimes,
    HostCatalogRefreshOptions options) {
  co_await database().ready();
  auto refresh = [&]() -> Task<HostCatalogRefreshResult> {
    const auto stored = co_await hostCatalogSyncState(hostId);
    HostCatalogRefreshResult result;
    // An equal revision is accepted again: with 7 stored, 7 and 8 pass and 6 does not.
    result.accepted = !options.revision || !stored || *options.revision >= stored->revision;
    if (result.accepted) {
      for (const auto& entry : entries) {
        if (entry.deleted && !options.revision) continue;
        if (co_await mergeEntry(hostId, entry)) result.changed = true;
      }
      if (options.completeProjectSnapshot) {
        // Pruning follows the merges on purpose. A session that an entry has just moved from
        // project A to B no longer has a row under A, so a snapshot of A that omits it does not
        // delete it.
        if (co_await pruneToSnapshot(hostId, *options.completeProjectSnapshot)) result.changed = true;
      }
      if (options.pageState) {
        if (co_await writePageState(hostId, *options.pageState)) result.changed = true;
      }
    }
    // A stale answer still tells what the probe saw now.
    if (co_await upsertHostSessionRuntimesBatched(runtimes) > 0) result.changed = true;
    if (result.accepted && options.revision) {
      // Uses the state read at the start, because the next call overwrites it. A newer revision or
      // a cleared error counts as a change even when no session row differed.
      if (!stored || stored->revision < *options.revision || stored->localLastError) result.changed = true;
      co_await recordHostCatalogRevision(hostId, *options.revision);
    }
    co_return result;
  };
  co_return co_await database().store().transaction(std::move(refresh));
}

Task<void> HostCatalogQueries::recordHostCatalogFailure(std::string hostId, std::exception_ptr error) {
  co_await database().ready();
  const std::string text = describeError(error);
  auto& store = database().store();
  const auto& states = database().hostCatalogSyncStates();
  // Read and write in one transaction, and the revision is never written
  // here: a refresh committing in between keeps the revision it recorded.
  auto record = [&](std::optional<HostCatalogSyncStateRow> stored) -> Task<void> {
    // The same error again also leaves the earlier update time in place. After a success has
    // cleared the error, the same text is written anew.
    if (stored && stored->localLastError == text) co_return;
    HostCatalogSyncStatesCompanion optional;
    optional.localLastError = std::optional<std::string>(text);
    optional.localUpdatedAt = std::optional<Instant>(utcNow());
    auto row = HostCatalogSyncStatesCompanion::insert(hostId, optional);
    co_await store.insert(states, row, InsertMode::insertOrUpdate);
  };
  co_await decideOnRow(store, states, hostKey(hostId), std::move(record));
}

// Finds the project through the catalog, so runtimes without a catalog row stay untouched. The
// other columns, such as the terminal session id, keep their last values; a reader has to check
// whether presence is known before relying on them.
Task<std::int64_t> HostCatalogQueries::markHostSessionRuntimesUnknown(std::string hostId, std::string projectPath) {
  co_await database().ready();
  // The last condition skips rows already unknown, so an unchanged table
  // wakes no watch.
  const std::string sql =
      "UPDATE host_session_runtimes AS runtime\n"
      "SET presence_known = 0, prompt_json = NULL, observed_at = NULL\n"
      "WHERE runtime.host_id = ?\n"
      "  AND EXISTS (\n"
      "    SELECT 1\n"
      "    FROM host_session_catalogs AS catalog\n"
      "    WHERE catalog.host_id = runtime.host_id\n"
      "      AND catalog.agent = runtime.agent\n"
      "      AND catalog.session_id = runtime.session_id\n"
      "      AND catalog.project_path = ?\n"
      "  )\n"
      "  AND (runtime.presence_known != 0 OR runtime.prompt_json IS NOT NULL OR runtime.observed_at IS NOT NULL)\n";
  // The order follows the placeholders in the statement: host first, then project.
  std::vector<SqlValue> params = {SqlValue(std::move(hostId)), SqlValue(std::move(projectPath))};
  std::vector<std::string> touched = {"host_session_runtimes"};
  const auto result = co_await database().store().customStatement(sql, std::move(params), std::move(touched));
  co_return result.changes;
}

// Merges the whole list in one transaction without checking or recording a revision, and removes
// nothing that the list leaves out.
Task<bool> HostCatalogQueries::mergeLegacyHostCatalogEntries(std::vector<SessionCatalogEntry> entries,
                                                             std::string hostId) {
  co_await database().ready();
  auto merge = [&]() -> Task<bool> {
    bool changed = false;
    for (const auto& entry : entries) {
      if (entry.deleted) continue;
      if (co_await mergeEntry(hostId, entry)) changed = true;
    }
    co_return changed;
  };
  co_return co_await database().store().transaction(std::move(merge));
}

// Unlike the legacy merge, this one passes tombstones on, so a deleted entry removes the session
// and its runtime.
Task<bool> HostCatalogQueries::mergeHostCatalogEntry(SessionCatalogEntry entry, std::string hostId) {
  co_await database().ready();
  auto merge = [&]() -> Task<bool> { co_return co_await mergeEntry(hostId, entry); };
  co_return co_await database().store().transaction(std::move(merge));
}

// Decides on the stored row inside decideOnRow. A missing row, an unreadable ref or another
// transcript path ends it with neither a hold nor a write.
Task<void> HostCatalogQueries::applyVerifiedSessionTitle(std::string transcriptPath, AgentSessionKey key,
                                                         std::optional<std::string> title) {
  co_await database().ready();
  auto& store = database().store();
  const auto& catalogs = database().hostSessionCatalogs();
  auto apply = [&](std::optional<HostSessionCatalogRow> stored) -> Task<void> {
    if (!stored) co_return;
    const auto ref = decodeStoredRef(*stored);
    if (!ref || ref->filePath != transcriptPath) co_return;
    // The hold is set even if the stored title already matches, because an older answer from the
    // host may still arrive and would otherwise replace it.
    heldTitles_.insert_or_assign(heldTitleKey(key), HeldTitle{transcriptPath, title, utcNow() + kVerifiedTitleHold});
    std::string refJson = encodeAgentSessionRef(ref->withTitle(title));
    if (refJson == stored->refJson) co_return;
    // Only the ref text is assigned, so the project, file time, size and sort time stay as the
    // last merge left them.
    HostSessionCatalogsCompanion change;
    change.refJson = std::move(refJson);
    co_await store.update(catalogs, change, sessionKey(key));
  };
  co_await decideOnRow(store, catalogs, sessionKey(key), std::move(apply));
}

Stream<std::vector<HostSessionCatalogRow>> HostCatalogQueries::watchHostCatalogSessions(
    std::string hostId, std::optional<std::string> projectPath) {
  Query sessions = projectPath ? pageKey(hostId, *projectPath) : hostKey(hostId);
  // Agent and session id settle ties, so sessions with equal times keep a fixed order from one
  // emission to the next.
  sessions.orderBy = "activity_sort_ms DESC, agent ASC, session_id ASC";
  auto rows = database().store().watch(database().hostSessionCatalogs(), std::move(sessions), true);
  return afterReady(database().ready(), std::move(rows));
}

Stream<std::optional<HostSessionCatalogRow>> HostCatalogQueries::watchHostCatalogSession(AgentSessionKey key) {
  auto rows = database().store().watch(database().hostSessionCatalogs(), sessionKey(key), true);
  return afterReady(database().ready(), singleRowOf(std::move(rows)));
}

Stream<std::optional<HostSessionRuntimeRow>> HostCatalogQueries::watchHostSessionRuntime(AgentSessionKey key) {
  auto rows = database().store().watch(database().hostSessionRuntimes(), sessionKey(key), true);
  // Does the work of singleRowOf but also converts the time, which is why that helper is not used
  // here.
  auto row = rows.map([](const std::vector<HostSessionRuntimeRow>& found) {
    return found.empty() ? std::optional<HostSessionRuntimeRow>() : inUtc(found.front());
  });
  return afterReady(database().ready(), std::move(row));
}

// The join supplies both the project filter and the sort order, and it drops runtimes whose
// session is not in the catalog. The order matches watchHostCatalogSessions, though sessions
// without a runtime have no row here, so the two lists must be paired by key and not by position.
Stream<std::vector<HostSessionRuntimeRow>> HostCatalogQueries::watchHostSessionRuntimes(std::string hostId,
                                                                                       std::string projectPath) {
  const std::string sql =
      "SELECT runtime.* FROM host_session_runtimes AS runtime "
      "INNER JOIN host_session_catalogs AS catalog ON catalog.host_id = runtime.host_id "
      "AND catalog.agent = runtime.agent AND catalog.session_id = runtime.session_id "
      "WHERE catalog.host_id = ? AND catalog.project_path = ? "
      "ORDER BY catalog.activity_sort_ms DESC, catalog.agent ASC, catalog.session_id ASC";
  // The mapping runs after this method has returned, so it captures a pointer to the database's
  // table, which must outlive the stream.
  const HostSessionRuntimesTable* table = &database().hostSessionRuntimes();
  auto rows = database()
                  .store()
                  .watchCustomSelect(sql, {SqlValue(std::move(hostId)), SqlValue(std::move(projectPath))},
                                     {"host_session_runtimes", "host_session_catalogs"}, true)
                  .map([table](const std::vector<ResultRow>& found) {
                    std::vector<HostSessionRuntimeRow> mapped;
                    mapped.reserve(found.size());
                    for (const auto& row : found) mapped.push_back(inUtc(table->map(row)));
                    return mapped;
                  });
  return afterReady(database().ready(), std::move(rows));
}

// Emits none for a host that has neither a revision nor a failure recorded.
Stream<std::optional<HostCatalogSyncStateRow>> HostCatalogQueries::watchHostCatalogSyncState(std::string hostId) {
  auto rows = database().store().watch(database().hostCatalogSyncStates(), hostKey(hostId), true);
  return afterReady(database().ready(), singleRowOf(std::move(rows)));
}

Stream<std::optional<HostCatalogProjectPageRow>> HostCatalogQueries::watchHostCatalogProjectPage(
    std::string hostId, std::string projectPath) {
  auto rows = database().store().watch(database().hostCatalogProjectPages(), pageKey(hostId, projectPath), true);
  return afterReady(database().ready(), singleRowOf(std::move(rows)));
}

}  // namespace vessa
