#include "backend/store.h"

#include <sqlite3.h>

#include <variant>

namespace vessa::backend {

std::optional<ResultRow> BackendStore::selectOne(const std::string& sql, const std::vector<SqlValue>& params) {
  auto rows = select(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

SqliteBackendStore::SqliteBackendStore(const std::filesystem::path& file, StoreAccess access) : access_(access) {
  connection_.open(file);
  // Writers wait for each other instead of failing; WAL keeps readers (the
  // server's own reader threads, a backup, an inspection) out of the way.
  connection_.executeScript("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;");
  if (access_ == StoreAccess::readOnly) {
    // The writer made the schema; a write here is a fault, refused loudly.
    connection_.executeScript("PRAGMA query_only=ON;");
    return;
  }
  connection_.executeScript(kBackendSchema);
}

// A write is checked before it starts and then runs to its end: SQLite
// undoes the whole transaction, the batch's other requests too, when it
// stops a write midway. Each write touches a row or a few; the reads are
// what can run long, and they are stopped where they are.
ExecuteResult SqliteBackendStore::execute(const std::string& sql, const std::vector<SqlValue>& params) {
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) throw StatementTimeout();
  return connection_.execute(sql, params);
}

std::vector<ResultRow> SqliteBackendStore::select(const std::string& sql, const std::vector<SqlValue>& params) {
  if (!deadline_) return connection_.select(sql, params);
  connection_.setStopCheck([deadline = *deadline_] { return std::chrono::steady_clock::now() >= deadline; });
  struct Clear {
    SqlConnection& connection;
    ~Clear() { connection.setStopCheck({}); }
  } clear{connection_};
  try {
    return connection_.select(sql, params);
  } catch (const SqlError& error) {
    if (error.resultCode() == SQLITE_INTERRUPT) throw StatementTimeout();
    throw;
  }
}

void SqliteBackendStore::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  deadline_ = deadline;
}

// A reader's transaction takes no write lock: it reads one committed state.
void SqliteBackendStore::begin() {
  connection_.executeScript(access_ == StoreAccess::readOnly ? "BEGIN" : "BEGIN IMMEDIATE");
}
void SqliteBackendStore::commit() { connection_.executeScript("COMMIT"); }
void SqliteBackendStore::rollback() { connection_.rollback(); }
void SqliteBackendStore::savepoint() { connection_.executeScript("SAVEPOINT request"); }
void SqliteBackendStore::releaseSavepoint() { connection_.executeScript("RELEASE request"); }
void SqliteBackendStore::rollbackToSavepoint() { connection_.executeScript("ROLLBACK TO request; RELEASE request"); }

std::optional<std::string> textOf(const ResultRow& row, std::string_view column) {
  const auto found = row.find(std::string(column));
  if (found == row.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return std::to_string(*number);
  return std::nullopt;
}

std::optional<std::int64_t> integerOf(const ResultRow& row, std::string_view column) {
  const auto found = row.find(std::string(column));
  if (found == row.end()) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return *number;
  if (const auto* real = std::get_if<double>(&found->second)) return static_cast<std::int64_t>(*real);
  return std::nullopt;
}

std::optional<double> realOf(const ResultRow& row, std::string_view column) {
  const auto found = row.find(std::string(column));
  if (found == row.end()) return std::nullopt;
  if (const auto* real = std::get_if<double>(&found->second)) return *real;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return static_cast<double>(*number);
  return std::nullopt;
}

SqlValue valueOf(const ResultRow& row, std::string_view column) {
  const auto found = row.find(std::string(column));
  return found == row.end() ? SqlValue{} : found->second;
}

SqlValue nullable(const std::optional<std::string>& text) { return text ? SqlValue(*text) : SqlValue{}; }
SqlValue nullable(const std::optional<std::int64_t>& number) { return number ? SqlValue(*number) : SqlValue{}; }

}  // namespace vessa::backend
