/*
 * Keeps raised limits per window and reads them through one lookup, so that reading and raising
 * start from the same default for a missing key.
 */
#include "state/session_catalog/session_catalog_window_limit.h"

namespace vessa {

void SessionCatalogWindowLimit::loadMore(const SessionCatalogWindowKey& key) {
  auto next = state();
  // The first request stores 400, since a missing key reads as 200; the next stores 600.
  next[key] = sessionCatalogWindowLimitFor(next, key) + kStep;
  setState(std::move(next));
}

std::int64_t sessionCatalogWindowLimitFor(const SessionCatalogWindowLimits& limits,
                                          const SessionCatalogWindowKey& key) {
  auto found = limits.find(key);
  return found == limits.end() ? SessionCatalogWindowLimit::kStep : found->second;
}

const NotifierProvider<SessionCatalogWindowLimit> sessionCatalogWindowLimitProvider(
    "sessionCatalogWindowLimit");

}  // namespace vessa
