#include "state/browser/browser_navigation_sync.h"

namespace vessa {

const Provider<BrowserNavigationSync> browserNavigationSyncProvider(
    "browserNavigationSync", [](Ref) { return std::make_shared<BrowserNavigationSync>(); });

}  // namespace vessa
