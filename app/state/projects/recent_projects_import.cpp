#include "state/projects/recent_projects_import.h"

namespace vessa {

Task<void> runRecentProjectsImport(ProviderContainer&, bool, std::function<void()> addByHand) {
  if (addByHand) addByHand();
  co_return;
}

}  // namespace vessa
