#pragma once

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "database/app_database.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa::test {

inline std::string textOf(const SqlValue& value) {
  if (isNull(value)) return "NULL";
  return column_codec::readText(value);
}

// Runs one query to completion.
using Select = std::function<std::vector<ResultRow>(std::string sql, std::vector<SqlValue> params)>;

// Tables with their columns (type, NOT NULL, default, key position) and the
// indexes with their SQL: what the upgrade must bring an old file to. Column
// order is left out: added columns land at the end of a table.
inline std::map<std::string, std::string> schemaOf(const Select& select) {
  std::map<std::string, std::string> schema;
  auto entries =
      select("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name", {});
  for (const auto& entry : entries) {
    const std::string name = textOf(entry.at("name"));
    if (textOf(entry.at("type")) == "index") {
      schema["index " + name] = textOf(entry.at("tbl_name")) + ": " + textOf(entry.at("sql"));
      continue;
    }
    std::vector<SqlValue> table = {SqlValue(name)};
    auto columns =
        select("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY name", table);
    std::string description;
    for (const auto& column : columns) {
      description += textOf(column.at("name")) + " " + textOf(column.at("type")) + " notnull=" +
                     textOf(column.at("notnull")) + " default=" + textOf(column.at("dflt_value")) +
                     " pk=" + textOf(column.at("pk")) + "\n";
    }
    schema["table " + name] = description;
  }
  return schema;
}

// Entries that differ between two schemas, each named with both versions.
inline std::vector<std::string> differences(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected) {
  std::vector<std::string> found;
  for (const auto& [name, want] : expected) {
    auto have = actual.find(name);
    if (have == actual.end()) {
      found.push_back("missing " + name);
    } else if (have->second != want) {
      found.push_back(name + "\n  is:\n" + have->second + "\n  should be:\n" + want);
    }
  }
  for (const auto& [name, have] : actual) {
    if (!expected.contains(name)) found.push_back("extra " + name);
  }
  return found;
}

// Every table's rows and the schema version, for "nothing changed".
inline std::string contentsOf(const Select& select) {
  std::ostringstream dump;
  for (const auto& row : select("PRAGMA user_version", {})) dump << textOf(row.begin()->second);
  auto tables = select("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name", {});
  for (const auto& table : tables) {
    dump << "\n" << textOf(table.at("sql"));
    if (textOf(table.at("sql")).starts_with("CREATE INDEX")) continue;
    for (const auto& row : select("SELECT * FROM \"" + textOf(table.at("name")) + "\"", {})) {
      dump << "\n ";
      for (const auto& [column, value] : row) dump << column << "=" << textOf(value) << " ";
    }
  }
  return dump.str();
}

// The preference store's legacy drafts, held in memory.
struct LegacyPreferences {
  std::map<std::string, std::string> values;

  LegacyPreferenceAccess access() {
    LegacyPreferenceAccess access;
    access.read = [this](std::string key) -> Task<std::optional<std::string>> {
      auto found = values.find(key);
      if (found == values.end()) co_return std::nullopt;
      co_return found->second;
    };
    access.remove = [this](std::string key) -> Task<void> {
      values.erase(key);
      co_return;
    };
    return access;
  }
};

// A database file in a private directory, opened with legacy preferences
// held in memory.
class SchemaFileTest : public LoopTest {
 protected:
  std::filesystem::path file() const { return directory_ / AppDatabase::fileName; }

  std::unique_ptr<AppDatabase> open() { return open(file()); }
  std::unique_ptr<AppDatabase> open(const std::filesystem::path& path) {
    auto database = std::make_unique<AppDatabase>(path, HostIdentityFileAccess{}, preferences_.access());
    await(database->ready());
    return database;
  }

  Select selectOn(SqlStore& store) {
    return [this, &store](std::string sql, std::vector<SqlValue> params) {
      return run(store.customSelect(std::move(sql), std::move(params)));
    };
  }

  // The tables and indexes a new file gets.
  std::map<std::string, std::string> currentSchema() {
    TempDir fresh;
    AppDatabase database(fresh / AppDatabase::fileName);
    await(database.ready());
    auto schema = schemaOf(selectOn(database.store()));
    run(database.close());
    return schema;
  }

  std::vector<std::string> column(AppDatabase& database, const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : run(database.store().customSelect(sql))) values.push_back(textOf(row.begin()->second));
    return values;
  }

  TempDir directory_;
  LegacyPreferences preferences_;
};

}  // namespace vessa::test
