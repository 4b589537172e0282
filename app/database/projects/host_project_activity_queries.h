#pragma once

#include <vector>

#include "core/stream.h"
#include "database/tables/host_project_activities.h"

namespace vessa {

class AppDatabase;

// The latest agent activity the hosts' catalogs reported per (host, project
// path), all hosts; emits again on every change of the table.
Stream<std::vector<HostProjectActivityRow>> watchHostProjectActivities(AppDatabase& database);

}  // namespace vessa
