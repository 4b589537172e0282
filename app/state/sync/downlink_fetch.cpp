/*
 * Builds the query for one page of a paged pull and reads it, pairing the rows with the facts from
 * which the pull plans its next step.
 */
#include "state/sync/downlink_fetch.h"

#include <utility>

namespace vessa {

TableSelect downlinkPageSelect(TableSelect base, const std::vector<std::string>& keyColumns,
                               const std::optional<std::string>& filter, const std::optional<Instant>& serverTime) {
  if (filter) base.filters.emplace_back("or", "(" + *filter + ")");
  if (serverTime) base.filters.emplace_back("updated_at", "lte." + serverTime->toUtc().toIso8601());
  // An order left in `base` would sort ahead of updated_at and break the keyset paging.
  base.order.clear();
  base.order.push_back("updated_at.asc.nullslast");
  for (const auto& column : keyColumns) base.order.push_back(column + ".asc.nullslast");
  base.limit = kDownlinkPageSize;
  return base;
}

Task<DownlinkPage<Json>> fetchDownlinkPage(std::shared_ptr<BackendClient> client, TableSelect select,
                                           std::vector<std::string> keyColumns) {
  Json rows = co_await client->selectRows(std::move(select));
  // Taken before the rows are moved into the page.
  DownlinkPageFacts facts = downlinkPageFactsOf(rows, keyColumns);
  co_return DownlinkPage<Json>{std::move(rows), std::move(facts)};
}

}  // namespace vessa
