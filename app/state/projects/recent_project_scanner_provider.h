#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/projects/recent_project_rules.h"

namespace vessa {

// The scan of this computer's agent histories, as a value so that a test or
// another front end can put its own in.
using RecentProjectScanner =
    std::function<Task<std::vector<RecentProjectCandidate>>(std::set<std::string> existingPaths)>;

std::shared_ptr<const RecentProjectScanner> localRecentProjectScanner();

extern const Provider<const RecentProjectScanner> recentProjectScannerProvider;

}  // namespace vessa
