#pragma once

// Owners of SQLite handles. They are declared without sqlite3.h, so that a
// header may hold one.

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace vessa {

struct SqliteRelease {
  // Closes once the database's last statement is finalized, in any order.
  void operator()(sqlite3* database) const noexcept;
  void operator()(sqlite3_stmt* statement) const noexcept;
};
using SqliteDatabasePtr = std::unique_ptr<sqlite3, SqliteRelease>;
using SqliteStatementPtr = std::unique_ptr<sqlite3_stmt, SqliteRelease>;

// A string SQLite allocated for the caller (sqlite3_exec's error message).
struct SqliteStringRelease {
  void operator()(char* text) const noexcept;
};
using SqliteStringPtr = std::unique_ptr<char, SqliteStringRelease>;

}  // namespace vessa
