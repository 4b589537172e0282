#include "state/browser/pinned_links_remote_sync.h"

namespace vessa {

const Provider<PinnedLinksRemoteSync> pinnedLinksRemoteSyncProvider(
    "pinnedLinksRemoteSync", [](Ref) { return std::make_shared<PinnedLinksRemoteSync>(); });

}  // namespace vessa
