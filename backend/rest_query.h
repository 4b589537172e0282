#pragma once

// The query dialect of the REST routes, and its translation into SQL whose
// every value is a parameter: column and table names come only from the
// table descriptions.
//
//   ?select=a,b&a=eq.1&or=(b.gt."x,y",and(b.eq."x",c.lt.3))&order=b.desc.nullslast&limit=10&offset=20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/rest_tables.h"
#include "database/sql/sql_value.h"

namespace vessa::backend {

enum class FilterOperator { eq, neq, gt, gte, lt, lte, is, in, like, ilike };

// `column.operator.value`, or `column.not.operator.value`; `in` holds a
// list, `is` one of null, true, false; `like` and `ilike` a pattern where
// "*" (or "%") stands for any text and "_" for one character.
struct FilterCondition {
  std::string column;
  FilterOperator op = FilterOperator::eq;
  std::vector<std::string> values;
  bool negated = false;

  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

struct FilterNode {
  enum class Kind { condition, allOf, anyOf };
  Kind kind = Kind::allOf;
  // For a condition only.
  FilterCondition condition;
  // For allOf and anyOf; an empty allOf matches every row.
  std::vector<FilterNode> children;

  static FilterNode of(FilterCondition condition) { return {Kind::condition, std::move(condition), {}}; }
  friend bool operator==(const FilterNode&, const FilterNode&) = default;
};

// Parsers of the parameter texts; a syntax error is an ApiError 400
// (PGRST100). Column names are checked later, against the table.
// The "op.value" of a parameter named after a column. The value is taken
// as it stands, quotes included, except inside an in.(...) list.
FilterCondition parseFilterParameter(std::string column, std::string_view text);
// The "(item,item,...)" of an or= or and= parameter. An item is a
// condition or a nested and(...)/or(...); a value is double-quoted (with
// \\ and \" escapes) or runs to the next "," or ")". Groups nest at most
// eight deep and a list holds at most 1000 values.
FilterNode parseLogicTree(FilterNode::Kind kind, std::string_view text);

struct OrderTerm {
  std::string column;
  bool descending = false;
  // None: NULLs sort as if larger than every value.
  std::optional<bool> nullsFirst;

  friend bool operator==(const OrderTerm&, const OrderTerm&) = default;
};
std::vector<OrderTerm> parseOrder(std::string_view text);

// What a request's query asks of one table, every column name checked.
struct RestQuery {
  // In the select order; "*" (or no select) is every column.
  std::vector<const RestColumn*> columns;
  // The column filters and or=/and= trees, all of which must hold.
  FilterNode filter;
  std::vector<OrderTerm> order;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;
  // The columns of on_conflict=, when given.
  std::vector<std::string> onConflict;
  // The columns= of an insert: only these keys of each row are written.
  std::optional<std::vector<std::string>> insertColumns;
};

// Answers at most this many rows, whatever the limit.
inline constexpr std::int64_t kMaxRestRows = 1000;
// Writes at most this many rows in one request, sent or matched; more is
// refused whole, so that one request cannot hold the store for long.
inline constexpr std::int64_t kMaxWrittenRows = 10000;

// At most 200 conditions and 1000 values in all, and 100 order terms; a
// later term on a column already ordered by is dropped.
RestQuery parseRestQuery(const RestTable& table, const std::vector<std::pair<std::string, std::string>>& parameters);
// The columns of a select= text of at most 100 items, checked against the
// table, each once, where first named.
std::vector<const RestColumn*> parseSelect(const RestTable& table, std::string_view text);

struct SqlText {
  std::string sql;
  std::vector<SqlValue> params;
};

// A table or column name of the descriptions, quoted for SQL.
std::string quotedName(std::string_view name);
// The filter as an SQL condition; literals become parameters typed by
// their column, so times compare as instants and text byte-wise.
SqlText filterSql(const RestTable& table, const FilterNode& filter);
// SELECT COUNT(*) AS total of the rows the query's filter matches, whatever
// its limit and offset.
SqlText countSql(const RestTable& table, const RestQuery& query);
// SELECT of the query's columns and rows, ordered (by the key when the
// query names no order) and limited.
SqlText selectSql(const RestTable& table, const RestQuery& query);

}  // namespace vessa::backend
