#pragma once

// The tables the REST routes expose: their columns as clients see them,
// who owns a row, and which writes a client may make.

#include <span>
#include <string_view>

#include "core/text/json.h"
#include "database/sql/sql_value.h"

namespace vessa::backend {

// How a column is stored and how it travels: times are integer
// microseconds rendered as timestamp text, JSON is stored as its text,
// flags as 0/1.
enum class ColumnType { text, integer, real, flag, json, time };

// Values the server writes itself, whatever the client sent.
enum class ManagedBy {
  client,
  // The caller's user id.
  owner,
  // The write stamp, on insert and update.
  stamp,
  // 1 on insert, one more on every update.
  counter,
  // The clock's time on every update.
  clock,
};

struct RestColumn {
  std::string_view name;
  ColumnType type;
  ManagedBy managedBy = ManagedBy::client;
};

enum class RestWrites { none, patch, upsert };

struct RestTable {
  std::string_view name;
  // In schema order: what "select=*" answers.
  std::span<const RestColumn> columns;
  std::span<const std::string_view> keyColumns;
  // Empty for a global table every signed-in caller reads.
  std::string_view ownerColumn;
  RestWrites writes = RestWrites::none;

  const RestColumn* column(std::string_view name) const;
  bool isKey(std::string_view name) const;
};

// None for a name that is not a REST table.
const RestTable* findRestTable(std::string_view name);

// The column of the table; an ApiError 400 (42703) when it has none.
const RestColumn& requireColumn(const RestTable& table, std::string_view name);

// Conversions between the wire and the store. Each refuses a value the
// column cannot hold with an ApiError 400 (SQLSTATE 22P02, 22007 for
// times).
// A literal of a query filter, e.g. the "2026-01-01T00:00:00Z" of
// "updated_at=gt.2026-01-01T00:00:00Z".
SqlValue literalValue(const RestColumn& column, std::string_view literal);
// A value of a JSON request body; JSON null is NULL.
SqlValue bodyValue(const RestColumn& column, const Json& value);
// A stored value as the JSON of a row; NULL is null.
Json renderValue(const RestColumn& column, const SqlValue& value);
// The database type name errors speak of.
std::string_view typeName(ColumnType type);

}  // namespace vessa::backend
