/*
 * Supplies the scan of recent projects as a shared callable that forwards to scanRecentProjects,
 * so that whoever reads the provider can await it without knowing the service.
 */
#include "state/projects/recent_project_scanner_provider.h"

#include "services/projects/recent_project_scan.h"

namespace vessa {

std::shared_ptr<const RecentProjectScanner> localRecentProjectScanner() {
  return std::make_shared<const RecentProjectScanner>(
      [](std::set<std::string> existingPaths) { return scanRecentProjects(std::move(existingPaths)); });
}

const Provider<const RecentProjectScanner> recentProjectScannerProvider(
    "recentProjectScanner", [](Ref) { return localRecentProjectScanner(); });

}  // namespace vessa
