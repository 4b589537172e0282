#pragma once

#include <functional>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Set by any part that wants the frame to offer the recent-projects import;
// the frame sets it back to false when it starts the import.
class RecentProjectsImportRequest : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void request() { setState(true); }
  void clear() { setState(false); }
};
inline const NotifierProvider<RecentProjectsImportRequest> recentProjectsImportRequestProvider(
    "recentProjectsImportRequest");

// The import of project folders found in this computer's agent histories.
// The scan does not exist yet, so nothing is ever found and the user goes
// straight on to adding a folder by hand, without a "none found" notice.
Task<void> runRecentProjectsImport(ProviderContainer& container, bool announceEmpty,
                                   std::function<void()> addByHand);

}  // namespace vessa
