#include "state/files/pinned_paths_remote_sync.h"

namespace vessa {

const Provider<PinnedPathsRemoteSync> pinnedPathsRemoteSyncProvider(
    "pinnedPathsRemoteSync", [](Ref) { return std::make_shared<PinnedPathsRemoteSync>(); });

}  // namespace vessa
