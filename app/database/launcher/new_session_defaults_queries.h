#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/json.h"
#include "core/async/task.h"
#include "database/tables/new_session_defaults.h"

namespace vessa {

class AppDatabase;

// The new-session launcher's remembered defaults: one JSON payload per user,
// stamped with an ISO-8601 `updated_at` that decides between this device and
// the server. Every operation waits for readiness.
class NewSessionDefaultsQueries {
 public:
  Task<std::optional<NewSessionDefaultsRow>> newSessionDefaultsRow(std::string userId);
  Task<std::optional<NewSessionDefaultsRow>> pendingNewSessionDefaults(std::string userId);
  // A local write, queued for upload; with `seed` only when the user has no
  // row yet. The row as stored afterwards.
  Task<NewSessionDefaultsRow> writeLocalNewSessionDefaults(std::string userId, std::string payload,
                                                           std::string updatedAt, bool seed = false);
  // Clears the pending mark only while the row still holds the version and
  // stamp that were uploaded.
  Task<void> acknowledgeNewSessionDefaults(std::string userId, std::int64_t version, std::string uploadedUpdatedAt,
                                           std::string storedUpdatedAt);
  // Takes the server's row when it is well formed, for this user and stamped
  // strictly later than the local one; the row as stored, or nothing.
  Task<std::optional<NewSessionDefaultsRow>> mergeCloudNewSessionDefaults(std::string userId, Json serverRow);
  // The user's row and its download cursor, so the next round pulls it anew.
  Task<void> clearNewSessionDefaults(std::string userId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  NewSessionDefaultsQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
