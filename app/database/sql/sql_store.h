#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/task_local.h"
#include "database/sql/sql_connection.h"
#include "database/sql/sql_value.h"
#include "database/sql/table_descriptor.h"

namespace vessa {

class SqlStore;
class SqlBatch;

// What an insert does when a row with the same key or unique value exists.
enum class InsertMode {
  insert,           // fails with a constraint error
  insertOrReplace,  // deletes the old row, inserts the new one
  insertOrIgnore,   // keeps the old row, inserts nothing
  insertOrUpdate,   // writes the present columns into the row with the same primary key
};

// The caller's part of a statement. `where` and `orderBy` are SQL fragments
// written in code; every value in them is a "?" bound from `params`, in order.
// g++ 12 destroys an aggregate built inside a co_await expression twice: name
// the Query first.
struct Query {
  std::string where;
  std::vector<SqlValue> params;
  std::string orderBy;
  std::optional<std::int64_t> limit;
};

// Run while the store opens, before any other statement. onCreate runs for a
// new file, onUpgrade(from, to) for an older schema version, each inside one
// transaction that also records the new version; beforeOpen runs last, outside
// a transaction. An empty hook does nothing. A file of a newer version is
// refused unless onNewerFile is set; then that runs instead, outside a
// transaction, and the file keeps its version, so the newer build does not
// repeat its own upgrade on it.
struct MigrationStrategy {
  std::function<Task<void>(SqlStore&)> onCreate;
  std::function<Task<void>(SqlStore&, int from, int to)> onUpgrade;
  std::function<Task<void>(SqlStore&)> beforeOpen;
  std::function<Task<void>(SqlStore&, int from, int to)> onNewerFile;
};

namespace detail {
struct SqlStoreState;
struct SqlSection;
struct SqlSectionLink;

template <class T>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
  using type = T;
};
}  // namespace detail

// One SQLite file, used from the main loop. Every statement runs on the
// store's own worker thread, in the order the calls started; a transaction or
// the opening holds the connection for its whole length and everything else
// waits behind it. Statements issued inside a transaction body (also from
// tasks the body starts) join it instead of waiting.
//
// Table descriptors passed to the typed calls must outlive the returned tasks
// and streams; the generated ones are constants.
class SqlStore {
 public:
  // Returns at once; the file is opened and migrated on the worker, and
  // statements issued meanwhile run after that. When opening fails, opened()
  // and every statement fail with the error (PlatformError
  // "database_open_failed" when SQLite cannot open or read the file).
  SqlStore(std::filesystem::path file, int schemaVersion, MigrationStrategy strategy);
  // Queued statements still run to completion; watch streams end.
  ~SqlStore();
  SqlStore(const SqlStore&) = delete;
  SqlStore& operator=(const SqlStore&) = delete;

  Future<void> opened() const;
  // Runs after the work already queued, closes the file and ends the watch
  // streams; statements issued later fail with StateError.
  Task<void> close();

  // BEGIN IMMEDIATE, `body()` (which returns a Task), COMMIT; an error from
  // the body rolls everything back and is rethrown. Inside another
  // transaction of this store the body simply runs as part of it.
  template <class F>
  auto transaction(F body) -> Task<typename detail::TaskValue<std::invoke_result_t<F&>>::type> {
    return runTransaction(state_, std::move(body));
  }

  // One statement. Watches reading `touchedTables` re-run when it changed a
  // row (after the transaction commits, inside one).
  Task<ExecuteResult> customStatement(std::string sql, std::vector<SqlValue> params = {},
                                      std::vector<std::string> touchedTables = {});
  Task<std::vector<ResultRow>> customSelect(std::string sql, std::vector<SqlValue> params = {});
  // Several statements, no parameters; marks no table as changed.
  Task<void> executeScript(std::string sql);

  // The query's rows when listened to, then again after every committed
  // change to one of `readTables`. Changes arriving while a re-run is in
  // flight cause one more re-run. With `distinct` a result equal to the last
  // one emitted is dropped. A failing query is an error event; the watch goes
  // on. Listen once.
  Stream<std::vector<ResultRow>> watchCustomSelect(std::string sql, std::vector<SqlValue> params,
                                                   std::vector<std::string> readTables, bool distinct = false);

  // Overloads rather than a default Query: g++ 12 also breaks a defaulted
  // aggregate argument when the call is inside a co_await expression.
  template <class Table>
  Task<std::vector<typename Table::Row>> select(const Table& table, Query query);
  template <class Table>
  Task<std::vector<typename Table::Row>> select(const Table& table) {
    return select(table, Query());
  }
  // Fails with StateError unless exactly one row matches.
  template <class Table>
  Task<typename Table::Row> selectSingle(const Table& table, Query query);
  template <class Table>
  Task<typename Table::Row> selectSingle(const Table& table) {
    return selectSingle(table, Query());
  }
  // Fails with StateError when more than one row matches.
  template <class Table>
  Task<std::optional<typename Table::Row>> selectOptional(const Table& table, Query query);
  template <class Table>
  Task<std::optional<typename Table::Row>> selectOptional(const Table& table) {
    return selectOptional(table, Query());
  }
  template <class Table>
  Stream<std::vector<typename Table::Row>> watch(const Table& table, Query query, bool distinct = false);
  template <class Table>
  Stream<std::vector<typename Table::Row>> watch(const Table& table) {
    return watch(table, Query());
  }

  // Writes the present columns of a row record or companion, after checking
  // them against the table (InvalidDataError, nothing written). Returns the
  // row id SQLite reports for the insert.
  template <class Table, class Insertable>
  Task<std::int64_t> insert(const Table& table, const Insertable& insertable, InsertMode mode = InsertMode::insert);
  // Writes the present columns into the rows `where` matches (all rows when
  // it is empty); returns how many changed. No present column: nothing is
  // written and the result is 0.
  template <class Table, class Insertable>
  Task<std::int64_t> update(const Table& table, const Insertable& insertable, Query where);
  // Deletes the rows `where` matches (all rows when it is empty).
  Task<std::int64_t> deleteWhere(const TableDescriptor& table, Query where);
  // The batch's writes in one trip to the worker and one transaction: the
  // caller's when inside one, else its own, so a failing write undoes the
  // others. A batch holding a refused insertable writes nothing.
  Task<void> batch(SqlBatch batch);

  Task<void> createTable(const TableDescriptor& table);
  Task<void> addColumn(const TableDescriptor& table, const ColumnDescriptor& column);
  // All of them in one transaction, in the order given.
  Task<void> createAll(std::vector<const TableDescriptor*> tables);

 private:
  struct Statement {
    std::string sql;
    std::vector<SqlValue> params;
  };
  using SectionChain = std::shared_ptr<const detail::SqlSectionLink>;

  static Statement selectStatement(const TableDescriptor& table, const Query& query);
  // Throws ArgumentError for an insert-or-update into a table without a key.
  static Statement insertStatement(const TableDescriptor& table, ColumnMap columns, InsertMode mode);
  Task<std::int64_t> insertColumns(const TableDescriptor& table, ColumnMap columns, InsertMode mode,
                                   std::exception_ptr invalid);
  Task<std::int64_t> updateColumns(const TableDescriptor& table, ColumnMap columns, Query where,
                                   std::exception_ptr invalid);

  // The check's error, if any; the insertable's text is built only for it.
  template <class Insertable>
  static std::exception_ptr verification(const TableDescriptor& table, const ColumnMap& columns, bool isInserting,
                                         const Insertable& insertable) {
    if (table.validateColumns(columns, isInserting).isValid()) return nullptr;
    try {
      table.verify(columns, isInserting, insertable.toString());
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  template <class Table>
  static std::vector<typename Table::Row> mapRows(const Table& table, const std::vector<ResultRow>& rows) {
    std::vector<typename Table::Row> mapped;
    mapped.reserve(rows.size());
    for (const auto& row : rows) mapped.push_back(table.map(row));
    return mapped;
  }
  template <class Table>
  static Task<std::vector<typename Table::Row>> mapped(const Table& table, Task<std::vector<ResultRow>> rows) {
    co_return mapRows(table, co_await std::move(rows));
  }
  template <class Row>
  static Task<Row> onlyRow(std::string tableName, Task<std::vector<Row>> rows);
  template <class Row>
  static Task<std::optional<Row>> atMostOneRow(std::string tableName, Task<std::vector<Row>> rows);

  static Task<void> runBatch(std::shared_ptr<detail::SqlStoreState> state,
                             std::shared_ptr<const std::vector<Statement>> statements,
                             std::vector<std::string> touchedTables);

  template <class F>
  static auto runTransaction(std::shared_ptr<detail::SqlStoreState> state, F body)
      -> Task<typename detail::TaskValue<std::invoke_result_t<F&>>::type>;
  static bool isInsideTransaction(const detail::SqlStoreState& state);
  static Task<std::shared_ptr<detail::SqlSection>> beginTransaction(std::shared_ptr<detail::SqlStoreState> state);
  // Commits, or rolls back and rethrows `failure`.
  static Task<void> endTransaction(std::shared_ptr<detail::SqlStoreState> state,
                                   std::shared_ptr<detail::SqlSection> section, std::exception_ptr failure);
  // The sections of every store the current task runs inside, innermost first.
  static const TaskLocal<SectionChain>& enclosingSections();
  static SectionChain chainInside(std::shared_ptr<detail::SqlSection> section);
  // Calls `body` so that the task it returns runs inside `section`.
  template <class F>
  static auto startInside(std::shared_ptr<detail::SqlSection> section, F& body) {
    return enclosingSections().run(chainInside(std::move(section)), [&body] { return body(); });
  }

  std::shared_ptr<detail::SqlStoreState> state_;

  friend class SqlBatch;
};

// Writes gathered for SqlStore::batch, checked as they are added.
class SqlBatch {
 public:
  template <class Table, class Insertable>
  void insert(const Table& table, const Insertable& insertable, InsertMode mode = InsertMode::insert) {
    auto columns = insertable.toColumns();
    auto invalid = SqlStore::verification(table, columns, true, insertable);
    addInsert(table, std::move(columns), mode, std::move(invalid));
  }

 private:
  friend class SqlStore;
  void addInsert(const TableDescriptor& table, ColumnMap columns, InsertMode mode, std::exception_ptr invalid);

  std::vector<SqlStore::Statement> statements_;
  std::vector<std::string> touchedTables_;
  // The first refusal; the batch then fails as a whole.
  std::exception_ptr refused_;
};

template <class F>
auto SqlStore::runTransaction(std::shared_ptr<detail::SqlStoreState> state, F body)
    -> Task<typename detail::TaskValue<std::invoke_result_t<F&>>::type> {
  using R = typename detail::TaskValue<std::invoke_result_t<F&>>::type;
  // Nested: no savepoint, the outer transaction decides.
  if (isInsideTransaction(*state)) co_return co_await body();
  auto section = co_await beginTransaction(state);
  std::exception_ptr failure;
  std::optional<detail::StoredT<R>> result;
  try {
    auto task = startInside(section, body);
    if constexpr (std::is_void_v<R>) {
      co_await std::move(task);
      result.emplace();
    } else {
      result.emplace(co_await std::move(task));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await endTransaction(std::move(state), std::move(section), failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

template <class Row>
Task<Row> SqlStore::onlyRow(std::string tableName, Task<std::vector<Row>> rows) {
  auto found = co_await std::move(rows);
  if (found.size() != 1) {
    throw StateError("expected exactly one row from " + tableName + ", found " + std::to_string(found.size()));
  }
  co_return std::move(found.front());
}

template <class Row>
Task<std::optional<Row>> SqlStore::atMostOneRow(std::string tableName, Task<std::vector<Row>> rows) {
  auto found = co_await std::move(rows);
  if (found.size() > 1) {
    throw StateError("expected at most one row from " + tableName + ", found " + std::to_string(found.size()));
  }
  if (found.empty()) co_return std::nullopt;
  co_return std::optional<Row>(std::move(found.front()));
}

template <class Table>
Task<std::vector<typename Table::Row>> SqlStore::select(const Table& table, Query query) {
  auto statement = selectStatement(table, query);
  return mapped(table, customSelect(std::move(statement.sql), std::move(statement.params)));
}

template <class Table>
Task<typename Table::Row> SqlStore::selectSingle(const Table& table, Query query) {
  return onlyRow(table.entityName(), select(table, std::move(query)));
}

template <class Table>
Task<std::optional<typename Table::Row>> SqlStore::selectOptional(const Table& table, Query query) {
  return atMostOneRow(table.entityName(), select(table, std::move(query)));
}

template <class Table>
Stream<std::vector<typename Table::Row>> SqlStore::watch(const Table& table, Query query, bool distinct) {
  auto statement = selectStatement(table, query);
  const Table* source = &table;
  return watchCustomSelect(std::move(statement.sql), std::move(statement.params), {table.entityName()}, distinct)
      .map([source](const std::vector<ResultRow>& rows) { return mapRows(*source, rows); });
}

template <class Table, class Insertable>
Task<std::int64_t> SqlStore::insert(const Table& table, const Insertable& insertable, InsertMode mode) {
  auto columns = insertable.toColumns();
  auto invalid = verification(table, columns, true, insertable);
  return insertColumns(table, std::move(columns), mode, std::move(invalid));
}

template <class Table, class Insertable>
Task<std::int64_t> SqlStore::update(const Table& table, const Insertable& insertable, Query where) {
  auto columns = insertable.toColumns();
  auto invalid = verification(table, columns, false, insertable);
  return updateColumns(table, std::move(columns), std::move(where), std::move(invalid));
}

}  // namespace vessa
