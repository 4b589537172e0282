/*
 * Opens the catalog file, brings its schema up to date and supplies the primitives that the reads
 * and writes build on. open runs the steps in a fixed order: connect, initialise, raise the
 * revision to the earlier catalog's, then restrict file modes. The single catalog_meta row holds
 * the schema version and the revision that nextRevision advances inside a transaction.
 * project_activity is derived from the live session rows, so code that changes those must call
 * refreshProjectActivity in the same transaction.
 */
#include "database/session_catalog/host_session_catalog_store.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <cerrno>
#include <functional>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/session_catalog/host_catalog_rows.h"
#include "database/sql/sql_connection.h"

namespace vessa {
namespace {

using namespace host_catalog;

// The primary key lets a session belong to one project at a time. The first index follows the
// filter and order of page, the second the order of delta; a change to either query's order needs
// its index changed too.
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS sessions (agent TEXT NOT NULL, session_id TEXT NOT NULL, project_path TEXT NOT NULL, "
    "ref_json TEXT NOT NULL, mtime_ms INTEGER NOT NULL, size INTEGER NOT NULL, activity_sort_ms INTEGER NOT NULL, "
    "revision INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (agent, session_id))",
    "CREATE INDEX IF NOT EXISTS sessions_project_activity ON sessions "
    "(project_path, deleted, activity_sort_ms DESC, agent, session_id)",
    "CREATE INDEX IF NOT EXISTS sessions_revision ON sessions (revision, agent, session_id)",
    "CREATE TABLE IF NOT EXISTS project_activity (project_path TEXT PRIMARY KEY, last_activity_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS project_activity_sort ON project_activity (last_activity_ms DESC, project_path ASC)",
};

constexpr const char* kCreateExchangeScan =
    "CREATE TABLE IF NOT EXISTS exchange_scan (agent TEXT NOT NULL, path TEXT PRIMARY KEY, dev_ino TEXT, "
    "scanned_size INTEGER NOT NULL, offset INTEGER NOT NULL, carry TEXT, last_prompt_ms INTEGER, last_reply_ms INTEGER)";

// Throws on JSON that is not an object. In an upgrade step that error goes uncaught, so it rolls
// the entire upgrade back.
Json jsonObject(const std::string& text) {
  Json json = parseJson(text);
  if (!json.is_object()) throw FormatError("a catalog ref is not a JSON object");
  return json;
}

std::optional<std::int64_t> isoMillis(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto at = Instant::parseIso8601(found->get<std::string>());
  if (!at) return std::nullopt;
  return at->millisecondsSinceEpoch();
}

void writeSchemaVersion(SqlConnection& connection, int version) {
  connection.execute("UPDATE catalog_meta SET schema_version = ? WHERE id = 1", {std::int64_t{version}});
}

// Modes are set through the system call: no program has to be found on PATH.
void makePrivate(const std::filesystem::path& path, mode_t mode) {
  // A missing file is no error, since the -wal and -shm files need not exist. Other failures are
  // logged and do not stop the open.
  if (::chmod(path.c_str(), mode) != 0 && errno != ENOENT) {
    logLine("session catalog: cannot restrict the mode of " + path.string());
  }
}

std::optional<std::int64_t> readEarlierRevision(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must be closed, so it gets
  // its owner before the result is checked. The statement is declared later and is therefore
  // finalised before the close.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> earlier(raw, &sqlite3_close);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(raw, "SELECT revision FROM catalog_meta WHERE id = 1", -1, &rawStatement, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, &sqlite3_finalize);
  const int stepped = sqlite3_step(rawStatement);
  // A readable catalog without a meta row counts as revision 0, which raises nothing; an empty
  // result means it could not be read.
  if (stepped == SQLITE_DONE) return 0;
  if (stepped != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(rawStatement, 0);
}

}  // namespace

HostSessionCatalogStore::HostSessionCatalogStore(std::unique_ptr<SqlConnection> connection)
    : connection_(std::move(connection)) {}

HostSessionCatalogStore::~HostSessionCatalogStore() { close(); }

// The modes come last because the WAL files appear only once the database has been used.
// raiseRevisionFloor needs the meta row that initialise creates.
std::unique_ptr<HostSessionCatalogStore> HostSessionCatalogStore::open(const std::filesystem::path& databasePath,
                                                                       const std::filesystem::path& earlierCatalogPath) {
  // The connection creates missing folders 0700 and the file 0600.
  auto connection = std::make_unique<SqlConnection>();
  connection->open(databasePath);
  std::unique_ptr<HostSessionCatalogStore> store(new HostSessionCatalogStore(std::move(connection)));
  store->initialise();
  store->raiseRevisionFloor(earlierCatalogPath);
  makePrivate(databasePath.parent_path(), 0700);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    makePrivate(std::filesystem::path(databasePath.string() + suffix), 0600);
  }
  return store;
}

void HostSessionCatalogStore::close() {
  if (connection_) connection_->close();
}

// Serves both as the read filter of page, delta and lookup and as the keep list of
// upgradeKnownAgents. An agent kind left out here can be stored, yet its rows stay invisible to
// those reads.
const std::string& HostSessionCatalogStore::knownAgentSql() {
  static const std::string fragment = [] {
    std::string joined;
    for (auto agent : {AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::pi, AgentKind::antigravity}) {
      if (!joined.empty()) joined += ",";
      joined += "'" + std::string(enumName(agent)) + "'";
    }
    return joined;
  }();
  return fragment;
}

// A Pi id without a flavour is filed under pi, so abc becomes pi:abc. Other agents keep their ids
// unchanged.
std::string HostSessionCatalogStore::catalogSessionIdFor(AgentKind agent, std::optional<PiFlavor> piFlavor,
                                                         const std::string& id) {
  if (agent != AgentKind::pi) return id;
  return std::string(enumName(piFlavor.value_or(PiFlavor::pi))) + ":" + id;
}

std::string HostSessionCatalogStore::catalogSessionId(const AgentSessionRef& ref) {
  return catalogSessionIdFor(ref.agent, ref.piFlavor, ref.id);
}

void HostSessionCatalogStore::initialise() {
  auto& db = *connection_;
  // SQLite cannot switch to WAL inside a transaction, so this runs before it begins.
  db.executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  // One transaction from the first table to the last step: an upgrade that
  // fails anywhere leaves the file as the older build wrote it, never half
  // upgraded, and the next open starts again from that version.
  transaction([&] {
    db.execute(
        "CREATE TABLE IF NOT EXISTS catalog_meta (id INTEGER PRIMARY KEY CHECK (id = 1), schema_version INTEGER NOT "
        "NULL, revision INTEGER NOT NULL, last_reconcile_ms INTEGER NOT NULL)",
        {});
    // A new file starts at the current version and skips the upgrade steps below. In an existing
    // file the row is already there and keeps its version and revision.
    db.execute(
        "INSERT OR IGNORE INTO catalog_meta (id, schema_version, revision, last_reconcile_ms) VALUES (1, ?, 0, 0)",
        {std::int64_t{kSchemaVersion}});
    for (const char* statement : kCreateTables) db.execute(statement, {});
    db.execute(kCreateExchangeScan, {});
    // Read once, so the steps run cumulatively in order: a file at version 3 passes through 4, 6,
    // 7 and 8. No step writes 5; files at 4 or 5 go straight to 6.
    const auto version = intColumn(db.select("SELECT schema_version FROM catalog_meta WHERE id = 1", {}).at(0),
                                   "schema_version");
    if (version < 2) upgradeActivitySort();
    if (version < 3) upgradeProjectActivity();
    if (version < 4) upgradeSemanticActivityTime();
    if (version < 6) upgradeListSortTime();
    if (version < 7) upgradeExchangeScan();
    if (version < 8) upgradeKnownAgents();
  });
}

// Keeps revisions rising across the change of catalog file. If a reader saw revision 120 in the
// earlier file and this one stands at 3, it is raised to 120 and the next write gets 121; a write
// stamped 4 would be hidden from that reader's delta.
void HostSessionCatalogStore::raiseRevisionFloor(const std::filesystem::path& earlierCatalogPath) {
  std::error_code missing;
  if (!std::filesystem::exists(earlierCatalogPath, missing)) return;
  // Only ever read: the earlier build may still be running against it.
  const auto floor = readEarlierRevision(earlierCatalogPath);
  if (!floor) {
    logLine("session catalog: the earlier catalog gives no revision: " + earlierCatalogPath.string());
    return;
  }
  if (revision() < *floor) {
    connection_->execute("UPDATE catalog_meta SET revision = ? WHERE id = 1", {*floor});
  }
}

// IMMEDIATE takes the write lock at once, so the revision read inside cannot be overtaken by
// another writer. SQLite does not nest BEGIN, so a step must not call a method that opens its own
// transaction.
void HostSessionCatalogStore::transaction(const std::function<void()>& step) {
  connection_->execute("BEGIN IMMEDIATE", {});
  try {
    step();
    connection_->execute("COMMIT", {});
  } catch (...) {
    connection_->rollback();
    throw;
  }
}

std::int64_t HostSessionCatalogStore::revision() const {
  return intColumn(connection_->select("SELECT revision FROM catalog_meta WHERE id = 1", {}).at(0), "revision");
}

// Reads and then writes, so it belongs inside a transaction. Call it once per change and share the
// result among the rows.
std::int64_t HostSessionCatalogStore::nextRevision() {
  const auto next = revision() + 1;
  connection_->execute("UPDATE catalog_meta SET revision = ? WHERE id = 1", {next});
  return next;
}

// Recomputes from the live rows instead of comparing with the old value, so the time can also go
// down. A project without live sessions yields NULL and loses its row.
void HostSessionCatalogStore::refreshProjectActivity(const std::set<std::string>& projectPaths) {
  for (const auto& path : projectPaths) {
    const auto rows = connection_->select(
        "SELECT MAX(activity_sort_ms) AS latest FROM sessions WHERE project_path = ? AND deleted = 0", {path});
    const auto latest = rows.empty() ? std::nullopt : optionalIntColumn(rows.front(), "latest");
    if (!latest) {
      connection_->execute("DELETE FROM project_activity WHERE project_path = ?", {path});
    } else {
      connection_->execute(
          "INSERT INTO project_activity (project_path, last_activity_ms) VALUES (?, ?) "
          "ON CONFLICT(project_path) DO UPDATE SET last_activity_ms = excluded.last_activity_ms",
          {path, *latest});
    }
  }
}

// Raises sort keys that lie below the file time: a key of 1000 with mtime 5000 becomes 5000, and
// activityAt follows. project_activity is left to upgradeProjectActivity, which runs next and
// rebuilds it.
void HostSessionCatalogStore::upgradeActivitySort() {
  const auto rows = connection_->select(
      "SELECT agent, session_id, ref_json, mtime_ms FROM sessions WHERE deleted = 0 AND activity_sort_ms < mtime_ms",
      {});
  if (!rows.empty()) {
    const auto stamped = nextRevision();
    for (const auto& row : rows) {
      Json ref = jsonObject(textColumn(row, "ref_json"));
      const auto mtime = intColumn(row, "mtime_ms");
      ref["activityAt"] = Instant::fromMillisecondsSinceEpoch(mtime, true).toIso8601();
      connection_->execute(
          "UPDATE sessions SET ref_json = ?, activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
          {toJsonText(ref), mtime, stamped, textColumn(row, "agent"), textColumn(row, "session_id")});
    }
  }
  writeSchemaVersion(*connection_, 2);
}

void HostSessionCatalogStore::upgradeProjectActivity() {
  connection_->execute("DELETE FROM project_activity", {});
  connection_->execute(
      "INSERT INTO project_activity (project_path, last_activity_ms) SELECT project_path, MAX(activity_sort_ms) "
      "FROM sessions WHERE deleted = 0 GROUP BY project_path",
      {});
  writeSchemaVersion(*connection_, 3);
}

// Takes back activity times that merely repeat the file time when updatedAt is earlier. With mtime
// and activityAt at 5000 ms and updatedAt at 3000, both activityAt and the sort key become 3000.
// Rows lacking either time are left alone.
void HostSessionCatalogStore::upgradeSemanticActivityTime() {
  struct Rewrite {
    std::string agent, sessionId, refJson;
    std::int64_t sortMs;
  };
  std::vector<Rewrite> rewrites;
  std::set<std::string> projects;
  for (const auto& row : connection_->select(
           "SELECT agent, session_id, project_path, ref_json, mtime_ms FROM sessions "
           "WHERE deleted = 0 AND activity_sort_ms = mtime_ms",
           {})) {
    Json ref = jsonObject(textColumn(row, "ref_json"));
    const auto activityMs = isoMillis(ref, "activityAt");
    const auto updatedMs = isoMillis(ref, "updatedAt");
    if (!activityMs || !updatedMs) continue;
    const auto activityAt = Instant::parseIso8601(ref["activityAt"].get<std::string>());
    const auto updatedAt = Instant::parseIso8601(ref["updatedAt"].get<std::string>());
    if (*activityMs != intColumn(row, "mtime_ms") || !(*updatedAt < *activityAt)) continue;
    ref["activityAt"] = ref["updatedAt"];
    rewrites.push_back({textColumn(row, "agent"), textColumn(row, "session_id"), toJsonText(ref), *updatedMs});
    projects.insert(textColumn(row, "project_path"));
  }
  if (!rewrites.empty()) {
    const auto stamped = nextRevision();
    for (const auto& rewrite : rewrites) {
      connection_->execute(
          "UPDATE sessions SET ref_json = ?, activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
          {rewrite.refJson, rewrite.sortMs, stamped, rewrite.agent, rewrite.sessionId});
    }
    refreshProjectActivity(projects);
  }
  writeSchemaVersion(*connection_, 4);
}

// Recomputes the keys with the current sortKey rule and leaves ref_json untouched. Rows whose key
// already agrees keep their revision, so delta reports just the moved ones.
void HostSessionCatalogStore::upgradeListSortTime() {
  struct Rewrite {
    std::string agent, sessionId;
    std::int64_t sortMs;
  };
  std::vector<Rewrite> rewrites;
  std::set<std::string> projects;
  for (const auto& row : connection_->select(
           "SELECT agent, session_id, project_path, ref_json, mtime_ms, activity_sort_ms FROM sessions WHERE deleted = 0",
           {})) {
    std::optional<AgentSessionRef> ref;
    // Here a ref that does not decode costs one row its new key, not the whole upgrade.
    try {
      ref = decodeRef(textColumn(row, "ref_json"));
    } catch (const AppError& error) {
      logLine("session catalog: upgrade skips a row that does not decode: " + std::string(error.what()));
      continue;
    }
    const auto key = sortKey(*ref, intColumn(row, "mtime_ms"));
    if (key == intColumn(row, "activity_sort_ms")) continue;
    rewrites.push_back({textColumn(row, "agent"), textColumn(row, "session_id"), key});
    projects.insert(textColumn(row, "project_path"));
  }
  if (!rewrites.empty()) {
    const auto stamped = nextRevision();
    for (const auto& rewrite : rewrites) {
      connection_->execute("UPDATE sessions SET activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
                           {rewrite.sortMs, stamped, rewrite.agent, rewrite.sessionId});
    }
    refreshProjectActivity(projects);
  }
  writeSchemaVersion(*connection_, 6);
}

void HostSessionCatalogStore::upgradeExchangeScan() {
  connection_->execute(kCreateExchangeScan, {});
  writeSchemaVersion(*connection_, 7);
}

// Removes rows outright, without tombstones or a new revision: delta filters by the same agent
// list and would not return them anyway.
void HostSessionCatalogStore::upgradeKnownAgents() {
  connection_->execute("DELETE FROM sessions WHERE agent NOT IN (" + knownAgentSql() + ")", {});
  connection_->execute("DELETE FROM exchange_scan WHERE agent NOT IN (" + knownAgentSql() + ")", {});
  writeSchemaVersion(*connection_, 8);
}

}  // namespace vessa
