#pragma once

// The backend's storage behind one small interface, so that a deployment
// with a database server can replace the embedded file. Not thread-safe: the
// store thread is the only one that calls it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api.h"
#include "database/sql/sql_connection.h"

namespace vessa::backend {

// A request ran past its time: what it wrote is undone, as a database
// server's statement timeout does.
class StatementTimeout : public ApiError {
 public:
  StatementTimeout() : ApiError(500, "57014", "canceling statement due to statement timeout") {}
};

class BackendStore {
 public:
  virtual ~BackendStore() = default;
  virtual ExecuteResult execute(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
  virtual std::vector<ResultRow> select(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
  // Requests run in batches, one transaction each, committed once for the
  // whole batch; inside it every request has a savepoint of its own, so all
  // of its writes land or none.
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void savepoint() = 0;
  virtual void releaseSavepoint() = 0;
  virtual void rollbackToSavepoint() = 0;
  // The request being run must be done by then: a statement it starts
  // later, or a read still running then, throws StatementTimeout. None: no
  // bound.
  virtual void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;

  std::optional<ResultRow> selectOne(const std::string& sql, const std::vector<SqlValue>& params = {});
};

enum class StoreAccess { readWrite, readOnly };

// The embedded default: one SQLite file, created with the schema on first
// open by the writer. A read-only store is a reader's own connection to it.
class SqliteBackendStore final : public BackendStore {
 public:
  explicit SqliteBackendStore(const std::filesystem::path& file, StoreAccess access = StoreAccess::readWrite);
  ExecuteResult execute(const std::string& sql, const std::vector<SqlValue>& params = {}) override;
  std::vector<ResultRow> select(const std::string& sql, const std::vector<SqlValue>& params = {}) override;
  void begin() override;
  void commit() override;
  void rollback() override;
  void savepoint() override;
  void releaseSavepoint() override;
  void rollbackToSavepoint() override;
  void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

 private:
  SqlConnection connection_;
  StoreAccess access_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Typed reads of a result row; NULL and absent give none.
std::optional<std::string> textOf(const ResultRow& row, std::string_view column);
std::optional<std::int64_t> integerOf(const ResultRow& row, std::string_view column);
std::optional<double> realOf(const ResultRow& row, std::string_view column);
SqlValue valueOf(const ResultRow& row, std::string_view column);

SqlValue nullable(const std::optional<std::string>& text);
SqlValue nullable(const std::optional<std::int64_t>& number);

// The tables and indexes, created when missing.
extern const char* const kBackendSchema;

}  // namespace vessa::backend
