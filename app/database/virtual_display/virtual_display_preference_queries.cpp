/*
 * Saves and watches one preference row per host. A save replaces the row's values as a whole
 * through an insert-or-update, and a watch filters on the host id and narrows the resulting rows
 * to a single optional one.
 */
#include "database/virtual_display/virtual_display_preference_queries.h"

#include <utility>

#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {

AppDatabase& VirtualDisplayPreferenceQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<void> VirtualDisplayPreferenceQueries::setVirtualDisplayPreference(std::string hostId, std::string mode,
                                                                        std::optional<std::int64_t> displayId,
                                                                        std::optional<std::string> bundleId,
                                                                        std::string virtualAspect) {
  co_await database().ready();
  VirtualDisplayPreferencesCompanion optional;
  // All four slots are set even when an argument is nullopt. A present nullopt writes NULL and
  // clears an earlier display or bundle, whereas an absent slot would leave the stored value in
  // place.
  optional.mode = std::move(mode);
  optional.displayId = displayId;
  optional.bundleId = std::move(bundleId);
  optional.virtualAspect = std::move(virtualAspect);
  auto row = VirtualDisplayPreferencesCompanion::insert(std::move(hostId), std::move(optional));
  co_await database().store().insert(database().virtualDisplayPreferences(), row, InsertMode::insertOrUpdate);
}

Stream<std::optional<VirtualDisplayPreference>> VirtualDisplayPreferenceQueries::watchVirtualDisplayPreference(
    std::string hostId) {
  // A host without a saved row is reported as nullopt, not as an error.
  return database()
      .store()
      .watch(database().virtualDisplayPreferences(), matching("host_id = ?", {SqlValue(std::move(hostId))}))
      .map(firstRow<VirtualDisplayPreference>);
}

}  // namespace vessa
