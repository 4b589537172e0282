#pragma once

#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/app_releases.h"

namespace vessa {

class AppDatabase;

// The release catalogue mirrored from the backend: one release per platform
// and channel.
class AppReleaseQueries {
 public:
  // In list order, each stored and the other releases of its platform and
  // channel removed; the last of a pair wins. Stops at the first failure,
  // keeping the releases before it. Does not wait for readiness.
  Task<void> upsertAppReleases(std::vector<AppReleasesCompanion> releases);
  // By platform, then channel.
  Stream<std::vector<AppReleaseRow>> watchAppReleases();

 private:
  friend class AppDatabase;  // the only class that derives from this
  AppReleaseQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
