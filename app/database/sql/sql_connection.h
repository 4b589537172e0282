#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/errors.h"
#include "database/sql/sql_value.h"
#include "database/sql/sqlite_owned.h"

namespace vessa {

// What a statement that returns no rows did.
struct ExecuteResult {
  // Rows the statement itself inserted, updated or deleted (0 for DDL and
  // for statements that matched nothing).
  std::int64_t changes = 0;
  // As SQLite reports it: a statement that inserted no row leaves it at the
  // connection's previous insert.
  std::int64_t lastInsertRowId = 0;

  friend bool operator==(const ExecuteResult&, const ExecuteResult&) = default;
};

// A statement SQLite refused or failed. code() is "sqlite_error", message()
// SQLite's own message, details() the SQL text.
class SqlError : public PlatformError {
 public:
  SqlError(int resultCode, std::string message, std::string sql);
  // The extended result code, e.g. SQLITE_CONSTRAINT_PRIMARYKEY (1555).
  int resultCode() const noexcept { return resultCode_; }

 private:
  int resultCode_;
};

// What the file held when it was opened.
struct OpenedFile {
  int userVersion = 0;
  bool hasTables = false;
};

// The raw SQLite handle. Not thread-safe: the store's worker is the only
// thread that calls it. Prepared statements are kept per SQL text.
class SqlConnection {
 public:
  SqlConnection() = default;
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Creates the file (mode 0600) and missing parent directories (mode 0700),
  // opens it and reads its schema version. Throws PlatformError
  // "database_open_failed" when the file cannot be opened or read as a
  // database.
  OpenedFile open(const std::filesystem::path& file);
  bool isOpen() const { return handle_ != nullptr; }

  // One statement with "?" parameters, one value per parameter.
  ExecuteResult execute(const std::string& sql, const std::vector<SqlValue>& params);
  std::vector<ResultRow> select(const std::string& sql, const std::vector<SqlValue>& params);
  // Several statements without parameters.
  void executeScript(const std::string& sql);
  // Ends the open transaction, unless SQLite already rolled it back after
  // an error.
  void rollback();
  void close();
  // While set, a statement started when `stopNow` says so, or running when
  // it says so (asked every thousand steps), stops with SQLITE_INTERRUPT.
  // SQLite undoes the whole open transaction when it stops a write that
  // way, so callers set it around reads. An empty function clears it.
  void setStopCheck(std::function<bool()> stopNow);

 private:
  // A cached statement reset and cleared when the use ends.
  class Use;
  sqlite3_stmt* prepare(const std::string& sql);
  void bindAll(sqlite3_stmt* statement, const std::string& sql, const std::vector<SqlValue>& params);
  [[noreturn]] void fail(int resultCode, const std::string& sql) const;
  void failWhenStopped(const std::string& sql) const;

  SqliteDatabasePtr handle_;
  std::function<bool()> stopNow_;
  std::unordered_map<std::string, SqliteStatementPtr> statements_;
};

}  // namespace vessa
