#pragma once

// Mirrors the backend's release catalogue into the local app_releases table,
// one downlink stage among the account's others.

#include <variant>
#include <vector>

#include "core/providers/providers.h"
#include "core/text/json.h"
#include "database/tables/app_releases.h"

namespace vessa {

// The rows of one backend page as the local table takes them, in order. A
// missing required key or a value of another type than its column's is a
// FormatError for the whole page.
std::vector<AppReleasesCompanion> appReleasesFromBackendRows(const Json& rows);

// While alive, the stage "appReleases" is registered with the downlink sync.
extern const Provider<const std::monostate> appReleaseSyncProvider;

}  // namespace vessa
