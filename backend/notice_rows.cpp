/*
 * Builds a one-row SELECT from a table's description, runs it with the key values bound, and
 * renders the found row as a JSON object with one member per requested column.
 */
#include "backend/notice_rows.h"

#include "backend/backend.h"
#include "backend/rest_query.h"
#include "backend/rest_tables.h"
#include "core/base/errors.h"

namespace vessa::backend {

Json noticeRow(Backend& backend, std::string_view tableName, std::initializer_list<std::string_view> columns,
               const std::vector<SqlValue>& keyValues) {
  const RestTable* table = findRestTable(tableName);
  // Each key column gets one placeholder below, so the counts must match: a two-column key needs
  // two values.
  if (table == nullptr || table->keyColumns.size() != keyValues.size()) {
    throw StateError("no notice row for table " + std::string(tableName));
  }
  std::string sql = "SELECT ";
  bool first = true;
  for (const std::string_view column : columns) {
    // SQL cannot bind names as parameters, so they enter the text quoted.
    sql += (first ? "" : ", ") + quotedName(requireColumn(*table, column).name);
    first = false;
  }
  sql += " FROM " + quotedName(table->name) + " WHERE ";
  first = true;
  for (const std::string_view key : table->keyColumns) {
    sql += (first ? "" : " AND ") + quotedName(key) + " = ?";
    first = false;
  }
  const auto row = backend.store().selectOne(sql, keyValues);
  if (!row) return nullptr;
  Json object = Json::object();
  for (const std::string_view column : columns) {
    object[std::string(column)] = renderValue(*table->column(column), valueOf(*row, column));
  }
  return object;
}

}  // namespace vessa::backend
