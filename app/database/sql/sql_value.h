#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vessa {

using Blob = std::vector<std::uint8_t>;

// One value as SQLite stores it: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

inline bool isNull(const SqlValue& value) { return std::holds_alternative<std::monostate>(value); }

// Column name to value, in column order: what a row record or a companion
// writes.
using ColumnMap = std::vector<std::pair<std::string, SqlValue>>;

// One result row: result column name (or "prefix.column" in joins) to value.
using ResultRow = std::unordered_map<std::string, SqlValue>;

// Human-readable form for messages and toString; never throws.
std::string describeSqlValue(const SqlValue& value);

}  // namespace vessa
