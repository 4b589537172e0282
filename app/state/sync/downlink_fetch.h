#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/async/task.h"
#include "domain/sync/downlink_pages.h"

namespace vessa {

// `base` (the table, its columns, the profile's own filters) as one page of
// a paged stage's read: the keyset filter, when there is one, as the "or"
// filter; rows at or before the round's server time; ordered by updated_at
// and then the key columns, ascending with nulls last; one page of rows.
TableSelect downlinkPageSelect(TableSelect base, const std::vector<std::string>& keyColumns,
                               const std::optional<std::string>& filter, const std::optional<Instant>& serverTime);

// Reads one page with the signed-in user's token; the rows are the JSON
// array the backend answered.
Task<DownlinkPage<Json>> fetchDownlinkPage(std::shared_ptr<BackendClient> client, TableSelect select,
                                           std::vector<std::string> keyColumns);

}  // namespace vessa
