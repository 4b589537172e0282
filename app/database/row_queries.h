#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/event_loop.h"
#include "core/instant.h"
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
