/*
 * Reads the `threads` table of an outside SQLite file whose columns may differ from one file to
 * the next. It first asks the file which columns it has, then builds one SELECT from those found.
 * Any failure on the way returns nullopt, while a readable table without threads returns an empty
 * list.
 */
#include "database/projects/codex_thread_rows.h"

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include <sqlite3.h>

#include "core/memory/c_handle.h"
#include "database/sql/sqlite_owned.h"

namespace vessa {

namespace {

SqliteStatementPtr prepare(sqlite3* database, const std::string& sql) {
  SqliteStatementPtr statement;
  if (sqlite3_prepare_v2(database, sql.c_str(), -1, outPtr(statement), nullptr) != SQLITE_OK) statement.reset();
  return statement;
}

// NULL, numbers and blobs give nullopt, not converted text. The byte count sets the length, so a
// zero byte inside the text does not cut it.
std::optional<std::string> textColumn(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::optional<double> numberColumn(sqlite3_stmt* statement, int column) {
  const int type = sqlite3_column_type(statement, column);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
  return sqlite3_column_double(statement, column);
}

}  // namespace

std::optional<std::vector<CodexThreadRow>> readCodexThreadRows(const std::filesystem::path& file) {
  // Only a regular file: opening a FIFO of that name would block the reader.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  SqliteDatabasePtr database;
  const int opened =
      sqlite3_open_v2(file.c_str(), outPtr(database), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3* const raw = database.get();
  // Waits up to 200 ms when another connection holds a lock, then the step fails and so does the
  // read.
  sqlite3_busy_timeout(raw, 200);

  std::set<std::string> columns;
  {
    // Opening does not read the file yet, so content that is no database first fails here. A
    // missing table just lists no columns.
    auto info = prepare(raw, "PRAGMA table_info(threads)");
    if (!info) return std::nullopt;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(info.get())) == SQLITE_ROW) {
      if (auto name = textColumn(info.get(), 1)) columns.insert(*name);
    }
    if (stepped != SQLITE_DONE) return std::nullopt;
  }
  if (!columns.contains("cwd") || !columns.contains("id")) return std::nullopt;
  std::string activity;
  int activityColumns = 0;
  // The order is the preference: with only `updated_at` and `created_at` present, the result is
  // COALESCE(updated_at, created_at), so the second counts only where the first is NULL. Values
  // are passed on unconverted.
  for (const char* column : {"recency_at_ms", "recency_at", "updated_at_ms", "updated_at", "created_at_ms", "created_at"}) {
    if (!columns.contains(column)) continue;
    if (!activity.empty()) activity += ", ";
    activity += column;
    ++activityColumns;
  }
  if (activityColumns == 0) return std::nullopt;
  // COALESCE wants two arguments at least; one column stands alone.
  if (activityColumns > 1) activity = "COALESCE(" + activity + ")";

  // Only names from the fixed list above reach the text of the query.
  const std::string sql = std::string("SELECT cwd, id, ") + (columns.contains("source") ? "source" : "''") +
                          " AS source, " + activity + " AS activity FROM threads";
  auto query = prepare(raw, sql);
  if (!query) return std::nullopt;
  std::vector<CodexThreadRow> rows;
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(query.get())) == SQLITE_ROW) {
    rows.push_back(CodexThreadRow{textColumn(query.get(), 0), textColumn(query.get(), 1), textColumn(query.get(), 2),
                                  numberColumn(query.get(), 3)});
  }
  // Rows read before an error are dropped, so a partial list never looks complete.
  if (stepped != SQLITE_DONE) return std::nullopt;
  return rows;
}

}  // namespace vessa
