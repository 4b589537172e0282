#pragma once

// The stored row a change notice carries, so that a device merges it without
// fetching: the named columns of the row with the given key, rendered as the
// REST select renders them (times as text, JSON as values, NULL as null).

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "database/sql/sql_value.h"

namespace vessa::backend {

class Backend;

// `keyValues` in the table's key column order. Null when the row is gone.
Json noticeRow(Backend& backend, std::string_view table, std::initializer_list<std::string_view> columns,
               const std::vector<SqlValue>& keyValues);

}  // namespace vessa::backend
