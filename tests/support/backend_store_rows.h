#pragma once

// The first column of a query on the local backend program's own store,
// read the way an operator would: what reached the backend, not what the
// client believes it sent.

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/backend_process.h"

namespace vessa::test {

inline std::vector<std::string> backendColumn(const BackendProcess& backend, const std::string& sql) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  const std::filesystem::path file = std::filesystem::path(backend.dataDir()) / "backend.sqlite3";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return values;
}

}  // namespace vessa::test
