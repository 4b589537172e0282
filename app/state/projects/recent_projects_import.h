#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

class AppLocalizations;
class RecentProjectsSheetSurface;
struct HostConfig;

// Set by any part that wants the frame to offer the recent-projects import;
// the frame sets it back to false when it starts the import.
class RecentProjectsImportRequest : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void request() { setState(true); }
  void clear() { setState(false); }
};
extern const NotifierProvider<RecentProjectsImportRequest> recentProjectsImportRequestProvider;

// The host id this computer's projects are stored under: "local", else this
// installation's, else the first host's; none without hosts.
std::optional<std::string> localProjectHostId(const std::vector<HostConfig>& hosts,
                                              const std::optional<std::string>& installationId);

// Scans this computer's agent histories and offers the folders found as
// projects. With nothing to offer (or on "Choose folder…") the user goes on
// to adding a folder by hand; `announceEmpty` first says that none was found.
Task<void> runRecentProjectsImport(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                   bool announceEmpty, std::function<void()> addByHand,
                                   std::shared_ptr<RecentProjectsSheetSurface> surface);

// Adds each path as a project of the host unless it is one already, then
// says how many were added or could not be.
Task<void> importRecentProjects(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                std::shared_ptr<RecentProjectsSheetSurface> surface, std::string hostId,
                                std::vector<std::string> paths);

}  // namespace vessa
