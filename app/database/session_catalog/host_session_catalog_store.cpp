#include "database/session_catalog/host_session_catalog_store.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <cerrno>
#include <type_traits>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "database/sql/sql_connection.h"

namespace vessa {
namespace {

constexpr std::size_t kUpsertBatch = 300;
constexpr std::size_t kLookupIds = 200;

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

std::int64_t intColumn(const ResultRow& row, const std::string& column) {
  const auto& value = row.at(column);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  throw FormatError("catalog column " + column + " is not an integer: " + describeSqlValue(value));
}

std::optional<std::int64_t> optionalIntColumn(const ResultRow& row, const std::string& column) {
  const auto found = row.find(column);
  if (found == row.end()) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return *number;
  return std::nullopt;
}

std::string textColumn(const ResultRow& row, const std::string& column) {
  const auto& value = row.at(column);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw FormatError("catalog column " + column + " is not text: " + describeSqlValue(value));
}

std::optional<std::string> optionalTextColumn(const ResultRow& row, const std::string& column) {
  const auto found = row.find(column);
  if (found == row.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

std::string rowKey(const ResultRow& row) { return textColumn(row, "agent") + ":" + textColumn(row, "session_id"); }

AgentSessionRef decodeRef(const std::string& text) { return AgentSessionRef::fromJson(parseJson(text)); }

std::string refJsonText(const AgentSessionRef& ref) { return toJsonText(ref.toJson()); }

std::int64_t sortKey(const AgentSessionRef& ref, std::int64_t mtimeMs) {
  const auto at = sessionCatalogSortTime(ref);
  return at ? at->millisecondsSinceEpoch() : mtimeMs;
}

Json jsonObject(const std::string& text) {
  Json json = parseJson(text);
  if (!json.is_object()) throw FormatError("a catalog ref is not a JSON object");
  return json;
}

SessionCatalogEntry entryFromRow(const ResultRow& row) {
  SessionCatalogEntry entry;
  entry.ref = decodeRef(textColumn(row, "ref_json"));
  entry.projectPath = textColumn(row, "project_path");
  entry.mtimeMs = intColumn(row, "mtime_ms");
  entry.size = intColumn(row, "size");
  entry.revision = intColumn(row, "revision");
  entry.deleted = intColumn(row, "deleted") != 0;
  return entry;
}

std::optional<SessionCatalogEntry> tryEntryFromRow(const ResultRow& row) {
  try {
    return entryFromRow(row);
  } catch (const AppError& error) {
    logLine("session catalog: leaving out a row that does not decode: " + std::string(error.what()));
    return std::nullopt;
  }
}

std::vector<SessionCatalogEntry> decodeEntries(const std::vector<ResultRow>& rows) {
  std::vector<SessionCatalogEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto entry = tryEntryFromRow(row)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::int64_t clampLimit(std::int64_t limit, std::int64_t most) { return std::clamp<std::int64_t>(limit, 1, most); }

std::optional<std::int64_t> isoMillis(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto at = Instant::parseIso8601(found->get<std::string>());
  if (!at) return std::nullopt;
  return at->millisecondsSinceEpoch();
}

// A step that stopped part way leaves its version unwritten, so the next
// open resumes at the first unfinished step.
void writeSchemaVersion(SqlConnection& connection, int version) {
  connection.execute("UPDATE catalog_meta SET schema_version = ? WHERE id = 1", {std::int64_t{version}});
}

// Modes are set through the system call: no program has to be found on PATH.
void makePrivate(const std::filesystem::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0 && errno != ENOENT) {
    logLine("session catalog: cannot restrict the mode of " + path.string());
  }
}

std::optional<std::int64_t> readEarlierRevision(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> earlier(raw, &sqlite3_close);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(raw, "SELECT revision FROM catalog_meta WHERE id = 1", -1, &rawStatement, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, &sqlite3_finalize);
  const int stepped = sqlite3_step(rawStatement);
  if (stepped == SQLITE_DONE) return 0;
  if (stepped != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(rawStatement, 0);
}

}  // namespace

HostSessionCatalogStore::HostSessionCatalogStore(std::unique_ptr<SqlConnection> connection)
    : connection_(std::move(connection)) {}

HostSessionCatalogStore::~HostSessionCatalogStore() { close(); }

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
  db.executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  db.execute(
      "CREATE TABLE IF NOT EXISTS catalog_meta (id INTEGER PRIMARY KEY CHECK (id = 1), schema_version INTEGER NOT NULL, "
      "revision INTEGER NOT NULL, last_reconcile_ms INTEGER NOT NULL)",
      {});
  db.execute("INSERT OR IGNORE INTO catalog_meta (id, schema_version, revision, last_reconcile_ms) VALUES (1, ?, 0, 0)",
             {std::int64_t{kSchemaVersion}});
  for (const char* statement : kCreateTables) db.execute(statement, {});
  db.execute(kCreateExchangeScan, {});
  const auto version = intColumn(db.select("SELECT schema_version FROM catalog_meta WHERE id = 1", {}).at(0),
                                 "schema_version");
  if (version < 2) upgradeActivitySort();
  if (version < 3) upgradeProjectActivity();
  if (version < 4) upgradeSemanticActivityTime();
  if (version < 6) upgradeListSortTime();
  if (version < 7) upgradeExchangeScan();
  if (version < 8) upgradeKnownAgents();
}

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

template <typename Step>
auto HostSessionCatalogStore::transaction(Step&& step) -> decltype(step()) {
  connection_->execute("BEGIN IMMEDIATE", {});
  try {
    if constexpr (std::is_void_v<decltype(step())>) {
      step();
      connection_->execute("COMMIT", {});
    } else {
      auto result = step();
      connection_->execute("COMMIT", {});
      return result;
    }
  } catch (...) {
    connection_->rollback();
    throw;
  }
}

std::int64_t HostSessionCatalogStore::revision() const {
  return intColumn(connection_->select("SELECT revision FROM catalog_meta WHERE id = 1", {}).at(0), "revision");
}

std::int64_t HostSessionCatalogStore::nextRevision() {
  const auto next = revision() + 1;
  connection_->execute("UPDATE catalog_meta SET revision = ? WHERE id = 1", {next});
  return next;
}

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

void HostSessionCatalogStore::upgradeActivitySort() {
  const auto rows = connection_->select(
      "SELECT agent, session_id, ref_json, mtime_ms FROM sessions WHERE deleted = 0 AND activity_sort_ms < mtime_ms",
      {});
  transaction([&] {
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
  });
}

void HostSessionCatalogStore::upgradeProjectActivity() {
  transaction([&] {
    connection_->execute("DELETE FROM project_activity", {});
    connection_->execute(
        "INSERT INTO project_activity (project_path, last_activity_ms) SELECT project_path, MAX(activity_sort_ms) "
        "FROM sessions WHERE deleted = 0 GROUP BY project_path",
        {});
    writeSchemaVersion(*connection_, 3);
  });
}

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
  transaction([&] {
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
  });
}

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
  transaction([&] {
    if (!rewrites.empty()) {
      const auto stamped = nextRevision();
      for (const auto& rewrite : rewrites) {
        connection_->execute(
            "UPDATE sessions SET activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
            {rewrite.sortMs, stamped, rewrite.agent, rewrite.sessionId});
      }
      refreshProjectActivity(projects);
    }
    writeSchemaVersion(*connection_, 6);
  });
}

void HostSessionCatalogStore::upgradeExchangeScan() {
  transaction([&] {
    connection_->execute(kCreateExchangeScan, {});
    writeSchemaVersion(*connection_, 7);
  });
}

void HostSessionCatalogStore::upgradeKnownAgents() {
  transaction([&] {
    connection_->execute("DELETE FROM sessions WHERE agent NOT IN (" + knownAgentSql() + ")", {});
    connection_->execute("DELETE FROM exchange_scan WHERE agent NOT IN (" + knownAgentSql() + ")", {});
    writeSchemaVersion(*connection_, 8);
  });
}

std::int64_t HostSessionCatalogStore::upsertProjectEntries(const std::string& projectPath,
                                                           const std::vector<SessionIndexEntry>& entries,
                                                           bool knownChanged) {
  std::unordered_map<std::string, ResultRow> stored;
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
    const bool unchanged = row != stored.end() && intColumn(row->second, "deleted") == 0 &&
                           textColumn(row->second, "project_path") == projectPath &&
                           textColumn(row->second, "ref_json") == write.refJson &&
                           intColumn(row->second, "mtime_ms") == merged.mtimeMs &&
                           intColumn(row->second, "size") == merged.size &&
                           intColumn(row->second, "activity_sort_ms") == write.sortMs;
    if (knownChanged || !unchanged) writes.push_back(std::move(write));
  }
  if (writes.empty()) return revision();

  std::set<std::string> projects{projectPath};
  for (const auto& [key, row] : stored) projects.insert(textColumn(row, "project_path"));
  return transaction([&] {
    const auto stamped = nextRevision();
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
    return stamped;
  });
}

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

void HostSessionCatalogStore::tombstoneKeys(const std::vector<std::string>& keys, std::int64_t stamped) {
  std::vector<std::string> filePaths;
  for (const auto& key : keys) {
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
    connection_->execute("UPDATE sessions SET deleted = 1, revision = ? WHERE agent = ? AND session_id = ? AND deleted = 0",
                         {stamped, agent, sessionId});
  }
  for (const auto& path : filePaths) connection_->execute("DELETE FROM exchange_scan WHERE path = ?", {path});
}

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
  if (ref.lastPromptAt && !(promptAt > *ref.lastPromptAt)) return entryFromRow(row);

  const auto touched = ref.withPromptTouch(promptAt);
  const auto mtime = intColumn(row, "mtime_ms");
  const auto stamped = transaction([&] {
    const auto next = nextRevision();
    connection_->execute(
        "UPDATE sessions SET ref_json = ?, activity_sort_ms = ?, revision = ? WHERE agent = ? AND session_id = ?",
        {refJsonText(touched), sortKey(touched, mtime), next, textColumn(row, "agent"), textColumn(row, "session_id")});
    refreshProjectActivity({projectPath});
    return next;
  });
  return SessionCatalogEntry{projectPath, touched, mtime, intColumn(row, "size"), stamped, false};
}

SessionCatalogPage HostSessionCatalogStore::page(const std::optional<SessionCatalogCursor>& cursor,
                                                 std::int64_t limit, const std::string& projectPath) const {
  const auto kept = clampLimit(limit, 1000);
  std::string sql = "SELECT * FROM sessions WHERE project_path = ? AND deleted = 0 AND agent IN (" + knownAgentSql() + ")";
  std::vector<SqlValue> params{projectPath};
  if (cursor) {
    sql += " AND (activity_sort_ms < ? OR (activity_sort_ms = ? AND agent > ?) OR "
           "(activity_sort_ms = ? AND agent = ? AND session_id > ?))";
    const std::string agent(enumName(cursor->agent));
    params.insert(params.end(), {cursor->at, cursor->at, agent, cursor->at, agent, cursor->id});
  }
  sql += " ORDER BY activity_sort_ms DESC, agent ASC, session_id ASC LIMIT ?";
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

SessionCatalogDelta HostSessionCatalogStore::delta(const std::optional<SessionCatalogDeltaCursor>& cursor,
                                                   std::int64_t afterRevision, std::int64_t limit) const {
  const auto kept = clampLimit(limit, 2000);
  std::string sql = "SELECT * FROM sessions WHERE ";
  std::vector<SqlValue> params;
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
