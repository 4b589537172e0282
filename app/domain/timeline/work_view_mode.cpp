/*
 * Builds view modes through named factories that fill only the fields their kind uses, so
 * comparing all fields is enough to compare two modes. Equality and hash both rely on preferred
 * ids being kept in one fixed order.
 */
#include "domain/timeline/work_view_mode.h"

#include <algorithm>
#include <utility>

#include "core/text/hashing.h"

namespace vessa {

WorkViewMode::WorkViewMode(WorkViewKind kind, std::optional<std::string> soloCategory,
                           std::vector<std::string> categories)
    : kind_(kind), soloCategory_(std::move(soloCategory)), categories_(std::move(categories)) {}

WorkViewMode WorkViewMode::all() { return WorkViewMode(WorkViewKind::all, std::nullopt, {}); }

WorkViewMode WorkViewMode::collapsed() { return WorkViewMode(WorkViewKind::collapsed, std::nullopt, {}); }

WorkViewMode WorkViewMode::solo(std::string categoryId) {
  return WorkViewMode(WorkViewKind::solo, std::move(categoryId), {});
}

WorkViewMode WorkViewMode::preferred(std::vector<std::string> categoryIds) {
  // Sorting must come first, as unique removes only adjacent repeats: {"read", "edit", "read"}
  // becomes {"edit", "read"}.
  std::sort(categoryIds.begin(), categoryIds.end());
  categoryIds.erase(std::unique(categoryIds.begin(), categoryIds.end()), categoryIds.end());
  return WorkViewMode(WorkViewKind::preferred, std::nullopt, std::move(categoryIds));
}

bool WorkViewMode::selects(std::string_view categoryId) const {
  if (kind_ == WorkViewKind::solo && soloCategory_ == categoryId) return true;
  // The list is empty for the other kinds, so all and collapsed select nothing.
  return std::find(categories_.begin(), categories_.end(), categoryId) != categories_.end();
}

std::size_t WorkViewMode::hash() const {
  std::size_t seed = hashValues(static_cast<int>(kind_), soloCategory_);
  // The ids are mixed in by position, which works because preferred has sorted them.
  for (const std::string& category : categories_) hashCombine(seed, std::hash<std::string>{}(category));
  return seed;
}

}  // namespace vessa
