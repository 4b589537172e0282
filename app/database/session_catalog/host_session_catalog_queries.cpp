/*
 * Writes and reads the host catalog's rows over the store's SQLite connection. diffProjectListing
 * compares a file listing with the stored rows and tombstones sessions that are gone;
 * upsertProjectEntries merges indexed entries into those rows. A change to sessions runs in one
 * transaction that takes one revision, stamps it on the touched rows and then recomputes
 * project_activity for the projects involved. page and lookup return live rows of one project,
 * while delta also returns tombstones, in revision order. Scan state lies outside the revision,
 * but tombstoning a session deletes the scan row of its file.
 */
#include "database/session_catalog/host_session_catalog_store.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/session_catalog/host_catalog_rows.h"
#include "database/sql/sql_connection.h"

namespace vessa {
namespace {

using namespace host_catalog;

// Each entry binds two parameters, so a full batch binds 600, and 650 entries take three queries.
// SQLite limits both parameters and expression depth; check those before raising this.
constexpr std::size_t kUpsertBatch = 300;
constexpr std::size_t kLookupIds = 200;

// With most at 1000, a limit of -5 or 0 becomes 1 and 5000 becomes 1000. The lower bound matters:
// the paging code reads the last kept row, so it must keep at least one.
std::int64_t clampLimit(std::int64_t limit, std::int64_t most) { return std::clamp<std::int64_t>(limit, 1, most); }

}  // namespace

// Compares first and writes second, so a call that finds no difference opens no transaction and
// takes no revision. knownChanged overrides the comparison: equal rows are then written and
// stamped too, which makes delta report them again.
std::int64_t HostSessionCatalogStore::upsertProjectEntries(const std::string& projectPath,
                                                           const std::vector<SessionIndexEntry>& entries,
                                                           bool knownChanged) {
  std::unordered_map<std::string, ResultRow> stored;
  // Rows are stamped with revision 1 or higher, so at revision 0 there is nothing stored to
  // compare with.
  if (revision() != 0) {
    for (std::size_t start = 0; start < entries.size(); start += kUpsertBatch) {
      const auto end = std::min(entries.size(), start + kUpsertBatch);
      std::string sql = "SELECT * FROM sessions WHERE ";
      std::vector<SqlValue> params;
      for (auto i = start; i < end; ++i) {
        if (i > start) sql += " OR ";
        sql += "(agent = ? AND session_id = ?)";
        params.emplace_back(std::string(enumName(entries[i].ref.agent)));
        params.emplace_back(catalogSessionId(entries[i].ref));
      }
      for (auto& row : connection_->select(sql, params)) stored.emplace(rowKey(row), std::move(row));
    }
  }

  struct Write {
    SessionIndexEntry entry;
    std::string refJson;
    std::int64_t sortMs;
  };
  std::vector<Write> writes;
  for (const auto& entry : entries) {
    const auto key = std::string(enumName(entry.ref.agent)) + ":" + catalogSessionId(entry.ref);
    const auto row = stored.find(key);
    const AgentSessionRef storedRef = row != stored.end() ? decodeRef(textColumn(row->second, "ref_json")) : entry.ref;
    SessionIndexEntry merged = entry;
    merged.ref = mergeCatalogSessionRef(storedRef, entry.ref);
    Write write{merged, refJsonText(merged.ref), sortKey(merged.ref, merged.mtimeMs)};
    // A tombstoned row counts as changed even when its other columns match, so a returning session
    // is written again with deleted = 0. A row held under another project is moved to this one.
    // The merged ref is compared, so an entry that adds nothing to the stored ref causes no write.
    const bool unchanged = row != stored.end() && intColumn(row->second, "deleted") == 0 &&
                           textColumn(row->second, "project_path") == projectPath &&
                           textColumn(row->second, "ref_json") == write.refJson &&
                           intColumn(row->second, "mtime_ms") == merged.mtimeMs &&
                           intColumn(row->second, "size") == merged.size &&
                           intColumn(row->second, "activity_sort_ms") == write.sortMs;
    if (knownChanged || !unchanged) writes.push_back(std::move(write));
  }
  if (writes.empty()) return revision();

  // The projects the rows came from need a refresh too: when a session moves from /a to /b, /a may
  // fall back to an older time or lose its row.
  std::set<std::string> projects{projectPath};
  for (const auto& [key, row] : stored) projects.insert(textColumn(row, "project_path"));
  std::int64_t stamped = 0;
  transaction([&] {
    stamped = nextRevision();
    for (const auto& write : writes) {
      connection_->execute(
          "INSERT INTO sessions (agent, session_id, project_path, ref_json, mtime_ms, size, activity_sort_ms, revision, "
          "deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT(agent, session_id) DO UPDATE SET "
          "project_path = excluded.project_path, ref_json = excluded.ref_json, mtime_ms = excluded.mtime_ms, "
          "size = excluded.size, activity_sort_ms = excluded.activity_sort_ms, revision = excluded.revision, deleted = 0",
          {std::string(enumName(write.entry.ref.agent)), catalogSessionId(write.entry.ref), projectPath, write.refJson,
           write.entry.mtimeMs, write.entry.size, write.sortMs, stamped});
    }
    refreshProjectActivity(projects);
  });
  return stamped;
}

// Returns one agent's files that differ from their rows, in key order. The rows of changed files
// are left alone here, so the same files are reported again until upsertProjectEntries has stored
// them.
std::vector<ListedFile> HostSessionCatalogStore::diffProjectListing(const std::string& projectPath, AgentKind agent,
                                                                    const std::vector<ListedFile>& files,
                                                                    bool complete) {
  std::map<std::string, ListedFile> listed;
  for (const auto& file : files) {
    if (file.agent == agent) listed.insert_or_assign(file.key(), file);
  }
  std::unordered_map<std::string, ResultRow> rows;
  for (auto& row : connection_->select(
           "SELECT agent, session_id, project_path, ref_json, mtime_ms, size, deleted FROM sessions "
           "WHERE project_path = ? AND agent = ?",
           {projectPath, std::string(enumName(agent))})) {
    rows.emplace(rowKey(row), std::move(row));
  }

  std::vector<ListedFile> changed;
  std::unordered_set<std::string> listedRowKeys;
  for (const auto& [key, file] : listed) {
    // Rows are found by catalog id, not by file.key(). For Pi that id carries the flavour: abc of
    // flavour omp is sought as pi:omp:abc.
    const auto rowKeyOfFile = std::string(enumName(agent)) + ":" + catalogSessionIdFor(agent, file.piFlavor, file.id);
    listedRowKeys.insert(rowKeyOfFile);
    const auto row = rows.find(rowKeyOfFile);
    bool unchanged = row != rows.end() && intColumn(row->second, "deleted") == 0 &&
                     textColumn(row->second, "project_path") == projectPath &&
                     intColumn(row->second, "mtime_ms") == file.mtimeMs && intColumn(row->second, "size") == file.size;
    if (unchanged) {
      try {
        const auto ref = decodeRef(textColumn(row->second, "ref_json"));
        unchanged = ref.filePath == file.path;
        // These two can differ while time, size and path are equal, so they are compared as well.
        // A listed file without a title leaves the stored title unquestioned.
        if (agent == AgentKind::codex) {
          unchanged = unchanged && ref.spawnedByAgent == file.spawnedByAgent && (!file.title || ref.title == file.title);
        }
      } catch (const AppError& error) {
        logLine("session catalog: a stored ref that does not decode counts as changed: " + std::string(error.what()));
        unchanged = false;
      }
    }
    if (!unchanged) changed.push_back(file);
  }
  // A partial listing proves nothing about the files it lacks. A complete one without files of
  // this agent tombstones the project's live sessions of that agent.
  if (!complete) return changed;

  std::vector<std::string> gone;
  for (const auto& [key, row] : rows) {
    if (intColumn(row, "deleted") == 0 && !listedRowKeys.contains(key)) gone.push_back(key);
  }
  if (!gone.empty()) {
    std::sort(gone.begin(), gone.end());
    transaction([&] {
      tombstoneKeys(gone, nextRevision());
      refreshProjectActivity({projectPath});
    });
  }
  return changed;
}

// Marks rows instead of removing them, so that delta can report the removal. The caller must hold
// the transaction and refresh project activity afterwards. Scan state is keyed by path, which is
// why the stored ref is decoded first.
void HostSessionCatalogStore::tombstoneKeys(const std::vector<std::string>& keys, std::int64_t stamped) {
  std::vector<std::string> filePaths;
  for (const auto& key : keys) {
    // Splits at the first colon because a Pi session id contains one itself: pi:omp:abc gives
    // agent pi and session omp:abc.
    const auto colon = key.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    const auto agent = key.substr(0, colon);
    const auto sessionId = key.substr(colon + 1);
    const auto rows =
        connection_->select("SELECT ref_json FROM sessions WHERE agent = ? AND session_id = ?", {agent, sessionId});
    if (!rows.empty()) {
      try {
        filePaths.push_back(decodeRef(textColumn(rows.front(), "ref_json")).filePath);
      } catch (const AppError& error) {
        logLine("session catalog: tombstoning a row whose ref does not decode: " + std::string(error.what()));
      }
    }
    // The deleted = 0 condition leaves an older tombstone at its first revision, so delta does not
    // report the same removal anew.
    connection_->execute("UPDATE sessions SET deleted = 1, revision = ? WHERE agent = ? AND session_id = ? AND deleted = 0",
                         {stamped, agent, sessionId});
  }
  for (const auto& path : filePaths) connection_->execute("DELETE FROM exchange_scan WHERE path = ?", {path});
}

// MAX over no matching rows yields one row holding NULL, which becomes 0 here.
std::int64_t HostSessionCatalogStore::projectHighWaterMs(const std::string& projectPath, AgentKind agent) const {
  const auto rows = connection_->select(
      "SELECT MAX(mtime_ms) AS high FROM sessions WHERE project_path = ? AND agent = ? AND deleted = 0",
      {projectPath, std::string(enumName(agent))});
  return rows.empty() ? 0 : optionalIntColumn(rows.front(), "high").value_or(0);
}

std::optional<ExchangeScanState> HostSessionCatalogStore::exchangeScanStateFor(const std::string& path) const {
  const auto rows = connection_->select("SELECT * FROM exchange_scan WHERE path = ?", {path});
  if (rows.empty()) return std::nullopt;
  const auto& row = rows.front();
  const auto agent = agentKindByName(textColumn(row, "agent"));
  if (!agent) return std::nullopt;
  ExchangeScanState state;
  state.agent = *agent;
  state.path = textColumn(row, "path");
  state.devIno = optionalTextColumn(row, "dev_ino");
  state.scannedSize = intColumn(row, "scanned_size");
  state.offset = intColumn(row, "offset");
  state.carry = optionalTextColumn(row, "carry").value_or("");
  if (const auto ms = optionalIntColumn(row, "last_prompt_ms")) state.lastPromptAt = Instant::fromMillisecondsSinceEpoch(*ms);
  if (const auto ms = optionalIntColumn(row, "last_reply_ms")) state.lastReplyAt = Instant::fromMillisecondsSinceEpoch(*ms);
  return state;
}

// Saving a path again replaces its whole state, and an absent time or dev_ino overwrites the
// earlier value with NULL.
void HostSessionCatalogStore::saveExchangeScanState(const ExchangeScanState& state) {
  const auto millis = [](const std::optional<Instant>& at) -> SqlValue {
    if (!at) return std::monostate{};
    return at->millisecondsSinceEpoch();
  };
  connection_->execute(
      "INSERT INTO exchange_scan (agent, path, dev_ino, scanned_size, offset, carry, last_prompt_ms, last_reply_ms) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET agent = excluded.agent, "
      "dev_ino = excluded.dev_ino, scanned_size = excluded.scanned_size, offset = excluded.offset, "
      "carry = excluded.carry, last_prompt_ms = excluded.last_prompt_ms, last_reply_ms = excluded.last_reply_ms",
      {std::string(enumName(state.agent)), state.path,
       state.devIno ? SqlValue(*state.devIno) : SqlValue(std::monostate{}), state.scannedSize, state.offset, state.carry,
       millis(state.lastPromptAt), millis(state.lastReplyAt)});
}

// Moves a live session up the list by its prompt time alone. mtime_ms and size stay as stored, so
// diffProjectListing still notices when the file itself changes.
std::optional<SessionCatalogEntry> HostSessionCatalogStore::touchPrompt(AgentKind agent, Instant promptAt,
                                                                        std::optional<PiFlavor> piFlavor,
                                                                        const std::string& projectPath,
                                                                        const std::string& sessionId) {
  const auto rows = connection_->select(
      "SELECT * FROM sessions WHERE project_path = ? AND agent = ? AND session_id = ? AND deleted = 0",
      {projectPath, std::string(enumName(agent)), catalogSessionIdFor(agent, piFlavor, sessionId)});
  if (rows.empty()) return std::nullopt;
  const auto& row = rows.front();
  const auto ref = decodeRef(textColumn(row, "ref_json"));
  // The prompt time moves forward only: with 5000 ms stored, a touch at 5000 or 4000 returns the
  // row as it is and takes no revision.
  if (ref.lastPromptAt && !(promptAt > *ref.lastPromptAt)) return entryFromRow(row);

  const auto touched = ref.withPromptTouch(promptAt);
  const auto mtime = intColumn(row, "mtime_ms");
  std::int64_t stamped = 0;
  transaction([&] {
    stamped = nextRevision();
    connection_->execute(
        "UPDATE sessions SET ref_json = ?, activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
        {refJsonText(touched), sortKey(touched, mtime), stamped, textColumn(row, "agent"), textColumn(row, "session_id")});
    refreshProjectActivity({projectPath});
  });
  return SessionCatalogEntry{projectPath, touched, mtime, intColumn(row, "size"), stamped, false};
}

// Continues from a position in the sort order, not from an offset, so rows added ahead of the
// cursor do not shift the next page. A session touched between pages can jump ahead of the cursor;
// delta from the first page's revision finds it.
SessionCatalogPage HostSessionCatalogStore::page(const std::optional<SessionCatalogCursor>& cursor,
                                                 std::int64_t limit, const std::string& projectPath) const {
  const auto kept = clampLimit(limit, 1000);
  std::string sql = "SELECT * FROM sessions WHERE project_path = ? AND deleted = 0 AND agent IN (" + knownAgentSql() + ")";
  std::vector<SqlValue> params{projectPath};
  // The branches must mirror the ORDER BY. After the cursor (900, codex, x) come ids above x at
  // 900 and codex, then later agent names at 900, then times below 900.
  if (cursor) {
    sql += " AND (activity_sort_ms < ? OR (activity_sort_ms = ? AND agent > ?) OR "
           "(activity_sort_ms = ? AND agent = ? AND session_id > ?))";
    const std::string agent(enumName(cursor->agent));
    params.insert(params.end(), {cursor->at, cursor->at, agent, cursor->at, agent, cursor->id});
  }
  sql += " ORDER BY activity_sort_ms DESC, agent ASC, session_id ASC LIMIT ?";
  // The extra row shows whether more follow. For a limit of 50, a 51st row is dropped and the
  // cursor names the 50th; otherwise next stays empty.
  params.emplace_back(kept + 1);
  auto rows = connection_->select(sql, params);
  SessionCatalogPage result;
  if (static_cast<std::int64_t>(rows.size()) > kept) {
    rows.resize(static_cast<std::size_t>(kept));
    const auto& last = rows.back();
    result.next = SessionCatalogCursor{intColumn(last, "activity_sort_ms"),
                                       agentKindByName(textColumn(last, "agent")).value_or(AgentKind::claude),
                                       textColumn(last, "session_id")};
  }
  result.entries = decodeEntries(rows);
  result.revision = revision();
  return result;
}

// Includes tombstones, and ignores afterRevision when a cursor is given. result.revision is the
// catalog's current one even while next is set, so a reader must follow next to its end before
// using that number as a new starting point.
SessionCatalogDelta HostSessionCatalogStore::delta(const std::optional<SessionCatalogDeltaCursor>& cursor,
                                                   std::int64_t afterRevision, std::int64_t limit) const {
  const auto kept = clampLimit(limit, 2000);
  std::string sql = "SELECT * FROM sessions WHERE ";
  std::vector<SqlValue> params;
  // One write can stamp more rows than a page holds. If revision 7 covers 3000 rows and the limit
  // is 2000, agent and id lead to the remaining 1000, which a plain revision > 7 would skip.
  if (cursor) {
    sql += "(revision > ? OR (revision = ? AND agent > ?) OR (revision = ? AND agent = ? AND session_id > ?))";
    const std::string agent(enumName(cursor->agent));
    params = {cursor->revision, cursor->revision, agent, cursor->revision, agent, cursor->id};
  } else {
    sql += "revision > ?";
    params = {afterRevision};
  }
  sql += " AND agent IN (" + knownAgentSql() + ") ORDER BY revision ASC, agent ASC, session_id ASC LIMIT ?";
  params.emplace_back(kept + 1);
  auto rows = connection_->select(sql, params);
  SessionCatalogDelta result;
  if (static_cast<std::int64_t>(rows.size()) > kept) {
    rows.resize(static_cast<std::size_t>(kept));
    const auto& last = rows.back();
    result.next = SessionCatalogDeltaCursor{intColumn(last, "revision"),
                                            agentKindByName(textColumn(last, "agent")).value_or(AgentKind::claude),
                                            textColumn(last, "session_id")};
  }
  result.entries = decodeEntries(rows);
  result.revision = revision();
  return result;
}

// Empty and repeated ids do not count towards the 200, and ids beyond that are ignored. Results
// follow page's order, not that of the ids.
std::vector<SessionCatalogEntry> HostSessionCatalogStore::lookup(const std::string& projectPath,
                                                                 const std::vector<std::string>& sessionIds) const {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& id : sessionIds) {
    if (kept.size() == kLookupIds) break;
    if (!id.empty() && seen.insert(id).second) kept.push_back(id);
  }
  if (kept.empty()) return {};
  std::vector<SqlValue> params{projectPath};
  std::string placeholders;
  for (const auto& id : kept) {
    // The id comes without its agent, so abc is tried as abc, pi:abc and omp:abc and may yield
    // several entries. The prefixes must stay in step with catalogSessionIdFor.
    for (const char* prefix : {"", "pi:", "omp:"}) {
      params.emplace_back(prefix + id);
      placeholders += placeholders.empty() ? "?" : ", ?";
    }
  }
  return decodeEntries(connection_->select(
      "SELECT * FROM sessions WHERE project_path = ? AND deleted = 0 AND agent IN (" + knownAgentSql() +
          ") AND session_id IN (" + placeholders + ") ORDER BY activity_sort_ms DESC, agent ASC, session_id ASC",
      params));
}

ProjectCatalogSnapshot HostSessionCatalogStore::projectActivities() const {
  ProjectCatalogSnapshot snapshot;
  snapshot.revision = revision();
  for (const auto& row : connection_->select(
           "SELECT project_path, last_activity_ms FROM project_activity "
           "ORDER BY last_activity_ms DESC, project_path ASC",
           {})) {
    snapshot.projects.push_back({textColumn(row, "project_path"), intColumn(row, "last_activity_ms")});
  }
  return snapshot;
}

}  // namespace vessa
