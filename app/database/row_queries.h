#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/instant.h"
#include "database/sql/sql_store.h"

namespace vessa {

// Small pieces the table groups' queries share.

// Writers take the current time in UTC.
inline Instant utcNow() { return EventLoop::current().clock().now().toUtc(); }

inline Query matching(std::string condition, std::vector<SqlValue> params) {
  Query query;
  query.where = std::move(condition);
  query.params = std::move(params);
  return query;
}

template <class Row>
std::optional<Row> firstRow(std::vector<Row> rows) {
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Reads the row `key` selects and runs `decide` on it (absent or not) in one
// transaction with the writes it makes, so a write landing between the read
// and the decision cannot be overwritten or slip past it. In a generic
// `decide`, g++ 12 cannot parse `(co_await x).member`: name the result first.
template <class Table, class Decide>
auto decideOnRow(SqlStore& store, const Table& table, Query key, Decide decide)
    -> std::invoke_result_t<Decide&, std::optional<typename Table::Row>> {
  using Result = std::invoke_result_t<Decide&, std::optional<typename Table::Row>>;
  auto body = [&]() -> Result {
    co_return co_await decide(firstRow(co_await store.select(table, std::move(key))));
  };
  co_return co_await store.transaction(std::move(body));
}

inline SqlValue sqlText(const std::optional<std::string>& text) { return text ? SqlValue(*text) : SqlValue(); }

// Stored instants are whole seconds (rounded toward the past), so two instants
// of one second count as the same; two absent ones too.
inline bool sameStoredInstant(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  if (!a || !b) return !a && !b;
  return a->secondsSinceEpoch() == b->secondsSinceEpoch();
}

// Whether `stored` lies in an earlier whole second than `other`: an instant
// later only within the stored second is no later than the stored one, which
// may be that very instant cut to the second.
inline bool earlierStoredInstant(const Instant& stored, const Instant& other) {
  return stored.secondsSinceEpoch() < other.secondsSinceEpoch();
}

}  // namespace vessa
