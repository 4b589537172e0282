#pragma once

#include <optional>
#include <string>

#include "core/async/task.h"
#include "database/tables/downlink_cursors.h"

namespace vessa {

class AppDatabase;

// How far each profile's datasets have been pulled. None of these waits for
// readiness: the pulls wait for the installation id first.
class DownlinkCursorQueries {
 public:
  Task<std::optional<DownlinkCursorRow>> downlinkCursor(std::string dataset, std::string profileId);
  // Overwrites the whole cursor; it may move backwards when given an older
  // time.
  Task<void> advanceDownlinkCursor(std::string dataset, std::string profileId, std::string rowKeyJson,
                                   std::string updatedAt);
  // The next pull of the dataset starts from the beginning.
  Task<void> clearDownlinkCursor(std::string dataset, std::string profileId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  DownlinkCursorQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
