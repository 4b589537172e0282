#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/host_project_activities.h"
#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

class AppDatabase;

// Each host's projects with their last activity, as its catalog answers.
// They share the host's catalog revision: an answer older than the last
// applied refresh is ignored. Every operation waits for readiness.
class HostProjectActivityQueries {
 public:
  // Replaces the host's rows as a set; false when nothing changed or the
  // answer is stale. A path listed twice keeps its later time.
  Task<bool> replaceHostProjectActivities(std::vector<ProjectCatalogActivity> activities, std::string hostId,
                                          std::int64_t revision);
  // Every host's projects, most recent first, then by host and path.
  Stream<std::vector<HostProjectActivityRow>> watchHostProjectActivities();
  Stream<std::optional<HostProjectActivityRow>> watchHostProjectActivity(std::string hostId, std::string projectPath);

 private:
  friend class AppDatabase;  // the only class that derives from this
  HostProjectActivityQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
